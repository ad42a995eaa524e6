/*
 * Rebuilds the change-list explanation for one person and work month by rerunning the monthly
 * computation over the person's history with an ExplainSink attached. The recorded entries are
 * then reordered: the whole-month entry first, then change records, then other changes. The
 * back-pay explanation runs this twice, first with the pre-adjustment salary table and then with
 * the current one, and pairs the amounts by change kind and salary point. Both results then become
 * text lines that put the recorded entries and the computation's messages together.
 */
#include "calc/ExplainMonth.h"

#include <algorithm>
#include <tuple>

#include "calc/CalcDM1.h"
#include "calc/CalcErrors.h"
#include "common/RocDate.h"
#include "store/Db.h"
#include "store/HistRecord.h"

namespace wm {
namespace {

// The person's whole-month payment in the list just counted: the MONTHLY row
// of their MNOWS detail row (first by row order at that amount key).
bool WholeMonth(const MonthComputation& work, Amounts& amounts, int64_t& levm, std::string& leve) {
  // Takes the first detail row with MNOWS set that has a monthly row at its kind and amount key.
  // On false, the outputs are left untouched.
  for (const MonthlyDRow& d : work.list().PersonDetails()) {
    if (!d.MNOWS) continue;
    const std::vector<size_t>* at = work.list().RowsAt(d.MKIND, d.MLEVM);
    if (!at || at->empty()) continue;
    const MonthlyRow& m = work.list().rows()[at->front()];
    amounts = {m.MREAL, m.MSMON, m.MDMON};
    levm = d.MLEVM;
    leve = d.MLEVE;
    return true;
  }
  return false;
}

PersonExplanation Explain(TCalcDM1& calc, const WorkMonth& month, const std::string& idno, Amounts* whole,
                          int64_t* wholeLevm, std::string* wholeLeve) {
  PersonExplanation x;
  x.month = month.text();
  x.idno = idno;
  Db& db = calc.MainDb();
  NameAndBirth person;
  {
    Stmt st = db.Prepare("SELECT pname,pbird FROM perc where pidno = :pidno");
    st.Bind(":pidno", idno);
    // When the person is missing, the name stays empty; the lambda gives the same person for any
    // id it is asked about.
    if (st.Step()) person = {st.Text(0), st.Text(1)};
  }
  x.name = person.name;
  const std::vector<HistRow> rows = PersonHistory(calc, month, idno);
  CodeTexts codes;
  codes.Load(db);
  ExplainSink sink;
  MonthComputation work(calc.Salary(), codes, month, [&](const std::string&) { return person; });
  work.SetExplain(&sink);
  // An empty history records no entries, and the text then reports that there are no changes.
  if (!rows.empty()) work.AddPerson(rows);
  x.messages = work.Messages();
  if (whole) {
    // wholeLevm and wholeLeve must be non-null whenever whole is. When no whole-month row is
    // found, only the amounts are reset.
    if (!WholeMonth(work, *whole, *wholeLevm, *wholeLeve)) *whole = {};
  }
  // The records that wrote rows, in the order the rows are written.
  std::vector<ExplainEntry>& all = sink.entries();
  // Pass 0 takes WholeMonth entries, pass 2 takes OtherChange, and pass 1 takes the rest. Entries
  // without rows are dropped except in pass 1. For example, [Joining (no rows), WholeMonth (1
  // row), OtherChange (no rows)] becomes [WholeMonth, Joining].
  for (int pass = 0; pass < 3; ++pass)
    for (ExplainEntry& e : all) {
      const int step = e.handler == ChangeHandler::WholeMonth ? 0 : e.handler == ChangeHandler::OtherChange ? 2 : 1;
      if (step == pass && (!e.rows.empty() || step == 1)) x.entries.push_back(e);
    }
  x.listCurrent = calc.IsMonthCurrent(month);
  return x;
}

std::string Money(const Amounts& a) {
  return "提撥 " + Grouped(a.total) + "　自繳 " + Grouped(a.employee) + "　政府撥繳 " + Grouped(a.government);
}

}  // namespace

std::vector<HistRow> PersonHistory(TCalcDM1& calc, const WorkMonth& month, const std::string& idno) {
  // Every record produced up to the work month, newest HNO first, so the first match in a scan is
  // the newest record.
  Stmt st = calc.MainDb().Prepare("SELECT * FROM HIST WHERE HIDNO = :IDNO AND HPRDT <= :PRDT ORDER BY HNO DESC");
  st.Bind(":IDNO", idno).Bind(":PRDT", month);
  std::vector<HistRow> rows;
  const HistColumns cols(st);
  while (st.Step()) rows.push_back(cols.Read(st));
  return rows;
}

PersonExplanation ExplainPersonMonth(TCalcDM1& calc, const WorkMonth& month, const std::string& idno) {
  return Explain(calc, month, idno, nullptr, nullptr, nullptr);
}

BackPayExplanation ExplainPersonBackPay(TCalcDM1& calc, const WorkMonth& month, const std::string& idno) {
  BackPayExplanation x;
  int64_t levmOld = 0, levmNew = 0;
  std::string leveOld, leveNew;
  // The destructor puts the working table back to Sala even if an Explain call throws.
  struct Restore {
    TCalcDM1& calc;
    ~Restore() { calc.SetWorkingTable(SalaTableName::Sala); }
  } restore{calc};
  calc.SetWorkingTable(SalaTableName::SalaOri);
  x.old = Explain(calc, month, idno, &x.wholeOld, &levmOld, &leveOld);
  calc.SetWorkingTable(SalaTableName::Sala);
  x.now = Explain(calc, month, idno, &x.wholeNew, &levmNew, &leveNew);
  x.old.listCurrent = x.now.listCurrent = false;  // back pay keeps no change list of its months

  const std::vector<HistRow> rows = PersonHistory(calc, month, idno);
  // The whole-month line exists only when the pre-adjustment side had a whole-month row. Its point
  // comes from the newest record with that HLEVE; when none matches, only leve is filled in.
  if (!leveOld.empty()) {
    for (const HistRow& r : rows)
      if (r.HLEVE == leveOld) {
        x.wholeMonthPoint = PointOf(r);
        break;
      }
    if (x.wholeMonthPoint.leve.empty()) x.wholeMonthPoint.leve = leveOld;
    BackPayExplainLine line;
    // The kind "0" marks the whole-month line, and BackPayExplanationLines prints it as "整月".
    line.ddkind = "0";
    line.dleve = leveOld;
    line.wholeMonthLevm = levmOld;
    line.oldAmounts = x.wholeOld;
    line.newAmounts = x.wholeNew;
    x.lines.push_back(line);
  }
  // Change rows: one line per (point, change kind), old amounts first.
  auto add = [&](const PersonExplanation& side, bool isNew) {
    for (const ExplainEntry& e : side.entries)
      for (const ExplainRow& r : e.rows) {
        const ExplainSums s = SumsOf(r);
        auto it = std::find_if(x.lines.begin(), x.lines.end(), [&](const BackPayExplainLine& l) {
          return l.ddkind == r.row.CUPDK && l.dleve == r.row.CLEVE2;
        });
        if (it == x.lines.end()) {
          BackPayExplainLine l;
          l.ddkind = r.row.CUPDK;
          l.dleve = r.row.CLEVE2;
          x.lines.push_back(l);
          it = x.lines.end() - 1;
        }
        (isNew ? it->newAmounts : it->oldAmounts) += s.amounts;
      }
  };
  // The old side is added first, so lines its keys create come before lines found only on the new
  // side.
  add(x.old, false);
  add(x.now, true);
  return x;
}

std::vector<std::string> ExplanationLines(const PersonExplanation& x) {
  std::vector<std::string> out;
  out.push_back(x.idno + " " + x.name + "　" + MonthLabel(x.month) + " 異動清單金額說明");
  if (!x.listCurrent) out.push_back("(注意：本月異動清單尚未依目前經歷重新計算，以下為依目前經歷計算之結果)");
  if (x.entries.empty()) out.push_back("本月無異動資料");
  for (const ExplainEntry& e : x.entries) {
    out.push_back("");
    std::vector<std::string> lines = ExplainEntryLines(e);
    out.insert(out.end(), lines.begin(), lines.end());
  }
  for (const std::string& m : x.messages) out.push_back("計算訊息：" + m);
  return out;
}

std::vector<std::string> BackPayExplanationLines(const BackPayExplanation& x) {
  std::vector<std::string> out;
  out.push_back(x.now.idno + " " + x.now.name + "　" + MonthLabel(x.now.month) + " 待遇調整補差額說明");
  // Both sides use the same layout. The whole-month point from the old side heads each side, with
  // that side's own whole-month amounts.
  for (const auto& [side, title, whole] : {std::tuple{&x.old, "【調整前俸額表(salaORI)】", x.wholeOld},
                                           std::tuple{&x.now, "【調整後俸額表】", x.wholeNew}}) {
    out.push_back("");
    out.push_back(title);
    if (!x.wholeMonthPoint.leve.empty())
      out.push_back("整月：" + PointWords(x.wholeMonthPoint) + " 整月繳費 " + Money(whole));
    for (const ExplainEntry& e : side->entries) {
      std::vector<std::string> lines = ExplainEntryLines(e);
      out.insert(out.end(), lines.begin(), lines.end());
    }
    for (const std::string& m : side->messages) out.push_back("計算訊息：" + m);
  }
  out.push_back("");
  out.push_back("【差額(調整後 − 調整前)】");
  for (const BackPayExplainLine& l : x.lines) {
    Amounts d = l.newAmounts;
    // Each difference is new minus old. For example, 13,344 − 13,000 = 344, and the employee and
    // government parts are subtracted the same way.
    d += l.oldAmounts.Negated();
    out.push_back((l.ddkind == "0" ? std::string("整月") : "異動類別" + l.ddkind) + " 俸點" + l.dleve + "：" +
                  Grouped(l.newAmounts.total) + " − " + Grouped(l.oldAmounts.total) + " = " + Grouped(d.total) +
                  "(自繳 " + Grouped(d.employee) + "　政府撥繳 " + Grouped(d.government) + ")");
  }
  return out;
}

}  // namespace wm
