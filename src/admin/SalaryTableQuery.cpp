/*
 * Builds the salary-point table for a date and an identity kind from the sala database, turns its
 * lines into header and cell strings, and supplies the texts of salary-point kinds.
 * QuerySalaryTable reads the main rows and the kind-2 rows through Rows. It pairs each main row
 * with the first kind-2 row of equal slevm and labels the kinds through a LevkText callback, such
 * as the one LevkTextsFrom builds from KEYN C8. SalaryTableHeaders and SalaryTableCells must get
 * the same kind so that the columns line up.
 */
#include "admin/SalaryTableQuery.h"

#include <cstdio>
#include <map>
#include <memory>

#include "store/Db.h"
#include "store/SalaRecord.h"

namespace wm {

namespace {

std::vector<SalaRow> Rows(Db& sala, const std::string& date, const std::string& kind, const std::string& levk) {
  std::vector<SalaRow> rows;
  Stmt st = sala.Prepare(std::string("select * from sala where ") + sql::kSalaInForce +
                         " and skind = :skind and slevk = :slevk");
  // The in-force fragment takes :sdate, which is bound to the query date here.
  st.Bind(":sdate", date).Bind(":skind", kind).Bind(":slevk", levk);
  const SalaColumns cols(st, "sala");
  while (st.Step()) rows.push_back(cols.Read(st));
  return rows;
}

std::string Number(double v) {
  char buf[32];
  // %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5" and 12.0 gives "12".
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

SalaryTableView QuerySalaryTable(Db& sala, const std::string& date, const std::string& kind, const LevkText& text) {
  SalaryTableView v;
  v.date = date;
  v.kind = kind;
  // Kind "3" reads salary-point kind 3 rows; every other kind reads kind 1.
  const std::string levk = kind == "3" ? "3" : "1";
  const std::vector<SalaRow> main = Rows(sala, date, kind, levk);
  const std::vector<SalaRow> second = Rows(sala, date, kind, "2");
  std::map<std::string, std::string> texts;
  // Caches each kind's text, so the callback runs once per distinct kind; with no callback every
  // text is "".
  auto textOf = [&](const std::string& k) {
    auto it = texts.find(k);
    if (it == texts.end()) it = texts.emplace(k, text ? text(k) : std::string()).first;
    return it->second;
  };
  for (const SalaRow& r : main) {
    SalaryTableLine line;
    line.row = r;
    line.kindText = textOf(r.slevk);
    // Linear search where the first kind-2 row of equal base salary wins; with no match the kind-2
    // fields stay empty.
    for (const SalaRow& s : second) {
      if (s.slevm == r.slevm) {
        line.kind2Text = textOf(s.slevk);
        line.kind2Point = s.sleve;
        break;
      }
    }
    v.lines.push_back(std::move(line));
  }
  // The validity dates come from the first main row only; with no rows they stay "".
  if (!main.empty()) {
    v.validFrom = main.front().ssdat;
    v.validTo = main.front().sedat;
  }
  return v;
}

std::vector<std::string> SalaryTableHeaders(const std::string& kind) {
  std::vector<std::string> h = {"俸點類別1", "俸點1"};
  // The military list drops two columns, 9 headers against 11; SalaryTableCells tests the same
  // condition, so the cell count matches.
  if (kind != "3") {
    h.push_back("俸點類別2");
    h.push_back("俸點2");
  }
  for (const char* c : {"本俸額", "費率", "自繳比率", "公繳比率", "自繳金額", "政府撥繳", "提撥總額"}) h.push_back(c);
  return h;
}

std::vector<std::string> SalaryTableCells(const SalaryTableLine& line, const std::string& kind) {
  const SalaRow& r = line.row;
  std::vector<std::string> c = {line.kindText, r.sleve};
  if (kind != "3") {
    c.push_back(line.kind2Text);
    c.push_back(line.kind2Point);
  }
  // The last seven cells follow the order of the seven header names.
  c.push_back(std::to_string(r.slevm));
  c.push_back(Number(r.srate));
  c.push_back(std::to_string(r.ssrat));
  c.push_back(std::to_string(r.sorat));
  c.push_back(std::to_string(r.ssmon));
  c.push_back(std::to_string(r.somon));
  c.push_back(std::to_string(r.sreal));
  return c;
}

std::string IdentityKindTitle(const std::string& kind) {
  if (kind == "1") return "公務人員";
  if (kind == "2") return "教育人員";
  if (kind == "3") return "軍職人員";
  // Any other kind gives an empty title.
  return {};
}

LevkText LevkTextsFrom(Db& main) {
  // Held by shared_ptr so the returned lambda, and every copy of it, keeps the map alive after
  // this function returns.
  auto texts = std::make_shared<std::map<std::string, std::string>>();
  Stmt st = main.Prepare("select * from keyn where kcde_1 = 'C8'");
  while (st.Step()) (*texts)[st.Text("KCDE_2")] = st.Text("KCNT");
  return [texts](const std::string& levk) {
    auto it = texts->find(levk);
    // An unknown kind gives "".
    return it == texts->end() ? std::string() : it->second;
  };
}

}  // namespace wm
