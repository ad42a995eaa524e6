// Back pay computes every month of its range in one pass over the history.
// Its DIFF rows, its messages and the case lines it leaves must be those of
// the months computed one after another, each with salaORI and then with
// Sala, and the DIFF rows built from the result tables of each computation
// (the reference below, written from the result tables alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "CalcTestSupport.h"
#include "calc/BackPay.h"
#include "common/RocDate.h"
#include "personnel/Posting.h"
#include "store/Schema.h"

using namespace wm;
using calctest::AddSalaOri;
using calctest::Agency;

namespace {

using Strings = std::vector<std::string>;

void SelfPaymentCase(Agency& a, const std::string& sn, const std::string& idno, const std::string& addk,
                     const std::string& date, const std::string& prdt, int hno) {
  if (hno == 1)
    a.db().Exec("insert into NUR_MAIN (SN, IDNO, NAME, KIND, LEVK, LEVE) values (:sn, :id, '林育嬰', '1', '1', '0200')",
                {{":sn", sn}, {":id", idno}});
  CaseEvent e;
  e.SN = sn;
  e.HNO = hno;
  e.HIDNO = idno;
  e.HKIND = "1";
  e.HLEVK = "1";
  e.HLEVE = "0200";
  e.HUPDK = "C";
  e.HADDK = addk;
  e.HADK1 = "1";
  e.HDATE = date;
  e.HPRDT = prdt;
  PostCaseEvent(a.db(), e);
}

std::string AmountsText(const Amounts& a) {
  return std::to_string(a.total) + "/" + std::to_string(a.employee) + "/" + std::to_string(a.government);
}

struct RefRow {
  std::string leve, idno, name, kind, levk, ddkind;
  int64_t levm = 0;
  Amounts old;
  std::optional<Amounts> now;
};

// The DIFF rows of the months from first to last as the result tables of
// each month's two computations give them.
Strings ReferenceDiff(Agency& a, const std::string& first, const std::string& last) {
  const char* payers =
      "SELECT a.MIDNO,a.MLEVE,PNAME,PLEVK,a.MKIND,a.MLEVM,c.MREAL,c.MSMON,c.MDMON FROM MONTHLYD a,PERC b,MONTHLY c "
      "WHERE a.MKIND = c.MKIND AND a.MNOWS = 'Y' AND MIDNO=PIDNO AND a.MLEVM = c.MLEVM ORDER BY a.MLEVM DESC,MIDNO";
  const char* lineQueries[] = {
      "SELECT CIDNO,CNAME,CKIND,CUPDK,CLEVK2,CLEVE2,CLEVM,CREAL,CSMON,CDMON FROM CLIST ORDER BY CUPDK,CLEVM "
      "DESC,CLEVK2,CIDNO",
      "SELECT CIDNO,CNAME,CKIND,CUPDK,CLEVK2,CLEVE2,CLEVM,CREAL,CSMON,COMON FROM NUR_CLIST ORDER BY CUPDK,CLEVM "
      "DESC,CLEVK2,CIDNO"};
  Strings out;
  for (std::string m = first; m <= last; m = NextWorkMonth(m)) {
    std::vector<RefRow> rows;
    std::map<std::string, std::vector<size_t>> whole;
    std::map<std::string, size_t> lines;
    a.calc().SetWorkingTable(SalaTableName::SalaOri);
    a.calc().ComputeMonth(WorkMonth::Of(m), a.prompter, a.progress);
    for (Stmt st = a.db().Prepare(payers); st.Step();) {
      whole[st.Text(0)].push_back(rows.size());
      rows.push_back({st.Text(1), st.Text(0), st.Text(2), st.Text(4), st.Text(3), "0", st.Int(5),
                      Amounts{st.Int(6), st.Int(7), st.Int(8)}, std::nullopt});
    }
    for (const char* sql : lineQueries)
      for (Stmt st = a.db().Prepare(sql); st.Step();) {
        const Amounts amounts{st.Int(7), st.Int(8), st.Int(9)};
        auto [it, added] = lines.try_emplace(st.Text(0) + "|" + st.Text(5) + "|" + st.Text(3), rows.size());
        if (added)
          rows.push_back({st.Text(5), st.Text(0), st.Text(1), st.Text(2), st.Text(4), st.Text(3), st.Int(6), amounts,
                          std::nullopt});
        else
          rows[it->second].old += amounts;
      }
    a.calc().SetWorkingTable(SalaTableName::Sala);
    a.calc().ComputeMonth(WorkMonth::Of(m), a.prompter, a.progress);
    std::map<std::string, size_t> taken;
    for (Stmt st = a.db().Prepare(payers); st.Step();) {
      const std::vector<size_t>& mine = whole[st.Text(0)];
      size_t& next = taken[st.Text(0)];
      if (next >= mine.size()) throw BackPayDataError();
      rows[mine[next++]].now = Amounts{st.Int(6), st.Int(7), st.Int(8)};
    }
    for (const char* sql : lineQueries)
      for (Stmt st = a.db().Prepare(sql); st.Step();) {
        auto it = lines.find(st.Text(0) + "|" + st.Text(5) + "|" + st.Text(3));
        if (it == lines.end()) throw BackPayDataError();
        const Amounts amounts{st.Int(7), st.Int(8), st.Int(9)};
        std::optional<Amounts>& now = rows[it->second].now;
        if (now)
          *now += amounts;
        else
          now = amounts;
      }
    for (const RefRow& r : rows)
      out.push_back(m + " " + r.idno + " " + r.ddkind + " " + r.leve + " " + r.name + " " + r.kind + " " + r.levk +
                    " " + std::to_string(r.levm) + " " + AmountsText(r.old) + " " +
                    (r.now ? AmountsText(*r.now) : "-"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

Strings Diff(Agency& a) {
  Strings out;
  for (Stmt st = a.db().Prepare("select * from diff"); st.Step();) {
    auto amounts = [&](const char* t, const char* s, const char* d) {
      return st.IsNull(t) ? std::string("-") : AmountsText({st.Int(t), st.Int(s), st.Int(d)});
    };
    out.push_back(st.Text("DPRDT") + " " + st.Text("DIDNO") + " " + st.Text("DDKIND") + " " + st.Text("DLEVE") + " " +
                  st.Text("DNAME") + " " + st.Text("DKIND") + " " + st.Text("DLEVK") + " " +
                  std::to_string(st.Int("DLEVM")) + " " + amounts("ORMONY", "OSMONY", "ODMONY") + " " +
                  amounts("DRMONY", "DSMONY", "DDMONY"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every row of a table, columns joined, sorted.
Strings Rows(Db& db, const std::string& table) {
  Strings out;
  for (Stmt st = db.Prepare("select * from " + table); st.Step();) {
    std::string row;
    for (int i = 0; i < st.ColumnCount(); ++i) row += (st.IsNull(i) ? std::string("NULL") : st.Text(i)) + "|";
    out.push_back(row);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Persons whose rows differ from month to month of the range 11301-11304:
// joiners and leavers inside it, a retroactive point change entered inside
// it, a change entered after it, every category and point kind, the old
// and the new self-payment schemes, a history without a roster row and
// rows the computation cannot work (reported each month by each table).
void FillAgency(Agency& a) {
  auto person = [&](const std::string& idno, const std::string& kind, const std::string& levk, const std::string& leve,
                    const std::string& date = "1120101", const std::string& prdt = "11201") {
    a.Person(idno, "人員" + idno.substr(8));
    a.Join(idno, prdt, date, leve, "C", kind, levk);
  };
  person("A100000001", "1", "1", "0200");
  person("A100000002", "1", "1", "0190", "1130216", "11302");  // joins inside the range
  person("A100000003", "1", "1", "0220");
  a.Leave("A100000003", "11303", "1130315", "E");  // leaves inside the range
  person("A100000004", "1", "1", "0200");
  a.ChangePoint("A100000004", "11303", "1130201", "0220");  // retroactive, entered in 11303
  person("A100000005", "1", "2", "0160");
  a.ChangePoint("A100000005", "11305", "1130501", "0150", "A", "1", "2");  // after the range
  person("B100000006", "2", "1", "0220");
  person("B100000007", "2", "2", "0150", "1130110", "11301");
  person("C100000008", "3", "3", "0200");
  person("C100000009", "3", "3", "0220", "1130305", "11304");  // joined in March, entered in April
  a.Join("D100000010", "11201", "1120101", "0200");            // no roster row
  person("E100000011", "1", "1", "0999");                      // a point no table has
  person("E100000012", "1", "1", "0200");
  a.ChangePoint("E100000012", "11302", "1130201", "0999");
  // Old self-payment scheme: self paid since 1121001, the point changed
  // retroactively from 1130201 (entered in 11303).
  person("F100000013", "1", "1", "0200");
  calctest::Change start;
  start.prdt = "11210";
  start.updk = "A";
  start.addk = "2";
  start.date = "1121001";
  start.leve = "0200";
  a.Post("F100000013", start);
  calctest::Change change = start;
  change.prdt = "11303";
  change.addk = "1";
  change.date = "1130201";
  change.leve = "0220";
  change.olek = "1";
  change.olev = "0200";
  a.Post("F100000013", change);
  // Cases of the new scheme: one paying through the range, one ending in it.
  SelfPaymentCase(a, "S1", "G200000014", "2", "1121001", "11210", 1);
  SelfPaymentCase(a, "S2", "G200000015", "2", "1121101", "11211", 1);
  SelfPaymentCase(a, "S2", "G200000015", "3", "1130220", "11302", 2);
  SelfPaymentCase(a, "S3", "G200000016", "2", "1130301", "11303", 1);
}

TEST(BackPayPass, GivesTheRowsMessagesAndCaseLinesOfTheMonthsComputedOneAfterAnother) {
  Agency a;
  AddSalaOri(a);
  FillAgency(a);

  const Strings expected = ReferenceDiff(a, "11301", "11304");
  const Strings expectedMessages = a.prompter.messages;
  const Strings expectedCases = Rows(a.db(), "NUR_CLIST");
  const Strings expectedStatus = Rows(a.db(), "NUR_MAIN");
  // The fixture reaches what it is meant to: every kind of row, and problems.
  auto has = [&](const std::string& part) {
    return std::any_of(expected.begin(), expected.end(),
                       [&](const std::string& r) { return r.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("11302 A100000002 2 "));  // the joiner's change line
  EXPECT_TRUE(has("11303 A100000003 3 "));  // the leaving
  EXPECT_TRUE(has("11303 A100000004 1 "));  // the retroactive change
  EXPECT_TRUE(has("11303 F100000013 A "));  // old self-payment lines
  EXPECT_TRUE(has("11301 G200000014 C "));  // a case line
  EXPECT_TRUE(has(" 2 2 "));                // an educator at a kind-2 point
  EXPECT_FALSE(has("D100000010 0 "));       // no roster row: no whole-month row
  EXPECT_GE(expectedMessages.size(), 8u);   // each month reports the bad points, by each table
  a.prompter.messages.clear();

  // Stale result tables and DIFF rows of an earlier run are of no account.
  a.db().Exec(
      "insert into DIFF (DLEVE, DIDNO, DNAME, DPRDT, DKIND, DLEVK, DLEVM, DDKIND) values "
      "('0200', 'Z100000000', 'x', '11212', '1', '1', 1, '0')");
  a.db().Exec("delete from NUR_CLIST");
  a.calc().ComputeBackPay("11301", "11304", a.prompter, a.progress);

  EXPECT_EQ(Diff(a), expected);
  EXPECT_EQ(a.prompter.messages, expectedMessages);
  EXPECT_EQ(Rows(a.db(), "NUR_CLIST"), expectedCases);
  EXPECT_EQ(Rows(a.db(), "NUR_MAIN"), expectedStatus);
  EXPECT_EQ(a.calc().WorkingTable(), SalaTableName::Sala);
  // One pass: one progress window over the history up to the last month.
  EXPECT_EQ(a.progress.starts, 8 + 1);
  EXPECT_EQ(a.progress.finishes, a.progress.starts);
  EXPECT_EQ(a.progress.total, a.Count("select count(*) from hist where hprdt <= '11304'"));
  EXPECT_EQ(a.progress.steps, a.progress.total);

  // Inside the caller's transaction: rolled back with it.
  {
    Transaction tx(a.db());
    a.calc().ComputeBackPay("11302", "11302", a.prompter, a.progress);
    EXPECT_EQ(a.Count("select count(*) from diff where dprdt <> '11302'"), 0);
  }
  EXPECT_EQ(Diff(a), expected);
}

}  // namespace
