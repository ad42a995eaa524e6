#include "calc/BackPay.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calc/CalcDM1.h"
#include "calc/CalcErrors.h"
#include "calc/ChangeList.h"
#include "calc/MonthlyList.h"
#include "calc/SelfPaymentList.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "store/Db.h"
#include "store/SalaRecord.h"

namespace wm {
namespace {

// The self-payment case rows of a month, in the order they are merged.
constexpr const char* kCaseLines =
    "SELECT CIDNO,CNAME,CKIND,CUPDK,CLEVK2,CLEVE2,CLEVM,CREAL,CSMON,COMON FROM NUR_CLIST ORDER BY CUPDK,CLEVM "
    "DESC,CLEVK2,CIDNO";
// The roster row behind a whole-month payer and a change-list row.
constexpr const char* kPerson = "SELECT pname,pbird,plevk FROM perc where pidno = :pidno";
constexpr const char* kProgressCaption = "本月資料計算中";
// The parameter names have lengths of their own: a name is looked up by
// comparing it with each name of its length, and back pay inserts a row for
// every payer of every month.
constexpr const char* kInsertDiff =
    "INSERT INTO DIFF (DLEVE, DIDNO, DNAME, DPRDT, DKIND, DLEVK, DLEVM, DDKIND, DRMONY, DSMONY, DDMONY, ORMONY, "
    "OSMONY, ODMONY) VALUES (:DLEVE, :DIDNO_, :DNAME__, :DPRDT___, :DKIND____, :DLEVK_____, :DLEVM______, "
    ":DDKIND______, :DRMONY_______, :DSMONY________, :DDMONY_________, :ORMONY__________, :OSMONY___________, "
    ":ODMONY____________)";
constexpr const char* kDiffRange = "SELECT MIN(DPRDT),MAX(DPRDT) FROM DIFF";
constexpr const char* kDiffSums =
    "SELECT COUNT(*),SUM(DRMONY-ORMONY), SUM(DSMONY-OSMONY), SUM(DDMONY-ODMONY)\nFROM DIFF\nWHERE DKIND = :KIND";

constexpr const char* kWholeMonthLine = "0";
const char* const kCategories[] = {"1", "2", "3"};

// One DIFF row being built: the old amounts from salaORI, the new from Sala
// (empty until a line of the new computation reaches it).
struct DiffRow {
  std::string DLEVE, DIDNO, DNAME, DKIND, DLEVK, DDKIND;
  int64_t DLEVM = 0;
  Amounts old;
  std::optional<Amounts> now;
};

void WriteDiff(Stmt& insert, const WorkMonth& month, const DiffRow& r) {
  insert.Bind(":DLEVE", r.DLEVE)
      .Bind(":DIDNO_", r.DIDNO)
      .Bind(":DNAME__", r.DNAME)
      .Bind(":DPRDT___", month)
      .Bind(":DKIND____", r.DKIND)
      .Bind(":DLEVK_____", r.DLEVK)
      .Bind(":DLEVM______", r.DLEVM)
      .Bind(":DDKIND______", r.DDKIND)
      .Bind(":ORMONY__________", r.old.total)
      .Bind(":OSMONY___________", r.old.employee)
      .Bind(":ODMONY____________", r.old.government);
  if (r.now)
    insert.Bind(":DRMONY_______", r.now->total)
        .Bind(":DSMONY________", r.now->employee)
        .Bind(":DDMONY_________", r.now->government);
  else
    insert.Bind(":DRMONY_______", Value(nullptr))
        .Bind(":DSMONY________", Value(nullptr))
        .Bind(":DDMONY_________", Value(nullptr));
  insert.Run();
  insert.Reset();
}

// The roster row of a person (found false when there is none).
struct RosterPerson {
  bool found = false;
  NameAndBirth nameAndBirth;
  std::string levk;
};

// One whole-month payer line of a person as MONTHLYD joined with MONTHLY
// gives it: the person's row counted in MNOWS and a MONTHLY row of the same
// category and amount key.
struct PayerLine {
  const MonthlyDRow* detail;
  const MonthlyRow* row;
};

// The whole-month payer lines of the person last fed to work, highest amount
// key first.
void PersonPayers(const MonthlyList& list, std::vector<PayerLine>& out) {
  out.clear();
  for (const MonthlyDRow& d : list.PersonDetails()) {
    if (!d.MNOWS) continue;
    if (const std::vector<size_t>* rows = list.RowsAt(d.MKIND, d.MLEVM))
      for (size_t i : *rows) out.push_back({&d, &list.rows()[i]});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const PayerLine& a, const PayerLine& b) { return a.detail->MLEVM > b.detail->MLEVM; });
}

// (DIDNO, DLEVE, DDKIND) of a line's row; the month is the same for all.
std::string LineKey(const std::string& idno, const std::string& leve, const std::string& kind) {
  std::string k;
  k.reserve(idno.size() + leve.size() + kind.size() + 2);
  k.append(idno).push_back('\x1f');
  k.append(leve).push_back('\x1f');
  k.append(kind);
  return k;
}

// The order in which the change-list lines are merged: change kind, amount
// key descending, point kind, person.
bool ClistBefore(const ClistRow& a, const ClistRow& b) {
  if (a.CUPDK != b.CUPDK) return a.CUPDK < b.CUPDK;
  if (a.CLEVM != b.CLEVM) return a.CLEVM > b.CLEVM;
  if (a.CLEVK2 != b.CLEVK2) return a.CLEVK2 < b.CLEVK2;
  return a.CIDNO < b.CIDNO;
}
// The same order of the rows made from their first lines.
bool LineRowBefore(const DiffRow& a, const DiffRow& b) {
  if (a.DDKIND != b.DDKIND) return a.DDKIND < b.DDKIND;
  if (a.DLEVM != b.DLEVM) return a.DLEVM > b.DLEVM;
  if (a.DLEVK != b.DLEVK) return a.DLEVK < b.DLEVK;
  return a.DIDNO < b.DIDNO;
}

DiffRow LineRow(const std::string& idno, const std::string& name, const std::string& kind, const std::string& updk,
                const std::string& levk2, const std::string& leve2, int64_t levm, const Amounts& amounts) {
  DiffRow r;
  r.DIDNO = idno;
  r.DNAME = name;
  r.DKIND = kind;
  r.DDKIND = updk;
  r.DLEVK = levk2;
  r.DLEVE = leve2;
  r.DLEVM = levm;
  r.old = amounts;
  return r;
}

DiffRow LineRow(const ClistRow& c) {
  return LineRow(c.CIDNO, c.CNAME, c.CKIND, c.CUPDK, c.CLEVK2, c.CLEVE2, c.CLEVM, {c.CREAL, c.CSMON, c.CDMON});
}

void AddNew(DiffRow& r, const Amounts& a) {
  if (r.now)
    *r.now += a;
  else
    r.now = a;
}

// One month of the range computed with both tables.
struct BackPayMonth {
  WorkMonth month;
  std::unique_ptr<MonthComputation> old, now;  // salaORI, Sala
  // The rows of the change-list lines, person by person: a person's lines of
  // one point and change kind share a row, whose amounts are their sums.
  std::vector<DiffRow> lines;
  // Sala lines without a salaORI line of their person (amounts in old): a
  // case line may still have their row.
  std::vector<DiffRow> unmatched;
};

// The rows of one person's change-list lines of one month: the salaORI lines
// become rows (in the order they are merged), the Sala lines are added to them.
void AddPersonLines(BackPayMonth& m, std::vector<ClistRow>& scratch) {
  const size_t start = m.lines.size();
  auto find = [&](const std::string& idno, const std::string& leve, const std::string& kind) -> DiffRow* {
    for (size_t i = start; i < m.lines.size(); ++i) {
      DiffRow& r = m.lines[i];
      if (r.DIDNO == idno && r.DLEVE == leve && r.DDKIND == kind) return &r;
    }
    return nullptr;
  };
  scratch.clear();
  m.old->TakePersonChangeRows(scratch);
  std::stable_sort(scratch.begin(), scratch.end(), ClistBefore);
  for (const ClistRow& c : scratch) {
    if (DiffRow* r = find(c.CIDNO, c.CLEVE2, c.CUPDK))
      r->old += Amounts{c.CREAL, c.CSMON, c.CDMON};
    else
      m.lines.push_back(LineRow(c));
  }
  scratch.clear();
  m.now->TakePersonChangeRows(scratch);
  for (const ClistRow& c : scratch) {
    if (DiffRow* r = find(c.CIDNO, c.CLEVE2, c.CUPDK))
      AddNew(*r, {c.CREAL, c.CSMON, c.CDMON});
    else
      m.unmatched.push_back(LineRow(c));
  }
}

// Calls add with each case line of the month just written to NUR_CLIST, in
// the order they are merged.
template <class Add>
void ForEachCaseLine(Db& db, Add add) {
  Stmt st = db.Prepare(kCaseLines);
  while (st.Step())
    add(LineRow(st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5), st.Int(6),
                {st.Int(7), st.Int(8), st.Int(9)}));
}

}  // namespace

// ---------------------------------------------------------------- offer and texts

BackPayOffer GetBackPayOffer(TCalcDM1& calc, const Clock& clock) {
  BackPayOffer offer;
  try {
    const std::optional<SalaRow> newest = NewestSalaRow(calc.SalaDb());
    if (!newest) return offer;
    offer.adjustmentDate = newest->ssdat;
    const std::string& sedat = newest->sedat;
    offer.adjustmentMonth = WorkMonth::Parse(offer.adjustmentDate);
    const std::string today = RocToday(clock);
    offer.offered = offer.adjustmentMonth && offer.adjustmentDate <= today && today <= sedat && calc.HasSalaOri();
  } catch (const std::exception&) {
    offer.offered = false;  // no readable salary-point file: nothing to offer
  }
  return offer;
}

std::string BackPayMonthWords(std::string_view month) {
  if (month.size() != 5) return std::string(month);
  return std::string(month.substr(0, 3)) + "年" + std::string(month.substr(3, 2));
}

std::string BackPayRangeWords(std::string_view first, std::string_view last) {
  std::string text = BackPayMonthWords(first);
  if (last != first) text += "月至" + BackPayMonthWords(last);
  return text;
}

BackPayPeriod BackPayBounds(const WorkMonth& adjustmentMonth, const WorkMonth& workMonth) {
  return {adjustmentMonth, workMonth.Previous()};
}

std::string BackPayMonthError(const BackPayPeriod& bounds, std::string_view typed) {
  const std::optional<WorkMonth> month = typed.size() == 5 ? WorkMonth::Parse(typed) : std::nullopt;
  if (month && *month >= bounds.first && *month <= bounds.last) return {};
  return "待遇調整區間須介於" + BackPayMonthWords(bounds.first.text()) + "月至" +
         BackPayMonthWords(bounds.last.text()) + "間";
}

std::string BackPayPeriodError(const BackPayPeriod& bounds, const BackPayPeriod& chosen) {
  for (const WorkMonth* m : {&chosen.first, &chosen.last})
    if (std::string e = BackPayMonthError(bounds, m->text()); !e.empty()) return e;
  if (chosen.first > chosen.last) return backpay_msg::kStartAfterEnd;
  return {};
}

std::string BackPayWorkMonthError(const WorkMonth& adjustmentMonth, const WorkMonth& workMonth) {
  const WorkMonth firstMonth = adjustmentMonth.Next();
  if (workMonth >= firstMonth) return {};
  return "作業月份小於" + BackPayMonthWords(firstMonth.text()) + "月,無法進行待遇調整差額計算";
}

// ---------------------------------------------------------------- computation

void TCalcDM1::ComputeBackPay(const WorkMonth& first, const WorkMonth& last, Prompter& prompter, Progress& progress) {
  if (first > last) throw UserError(backpay_msg::kStartAfterEnd);
  Db& db = MainDb();
  TransactionIfNone tx(db);  // inside the caller's transaction, or one of its own
  db.Exec("DELETE FROM Diff");

  // Both tables are read once and kept in memory for the whole range; the
  // working table is Sala again however the run ends.
  struct BackToSala {
    TCalcDM1& calc;
    ~BackToSala() { calc.SetWorkingTable(SalaTableName::Sala); }
  } backToSala{*this};
  SetWorkingTable(SalaTableName::SalaOri);
  ReloadSalaryTable();
  SetWorkingTable(SalaTableName::Sala);
  ReloadSalaryTable();
  const SalaryTable& oldTable = spare_;  // nothing switches the tables until the end
  const SalaryTable& newTable = salary_;

  CodeTexts codes;
  codes.Load(db);
  Stmt perc = db.Prepare(kPerson);
  RosterPerson cached;
  std::string cachedIdno;
  bool anyCached = false;
  auto roster = [&](const std::string& idno) -> const RosterPerson& {
    if (!anyCached || idno != cachedIdno) {
      cached = {};
      perc.Reset();
      perc.Bind(":pidno", idno);
      if (perc.Step()) cached = {true, {perc.Text(0), perc.Text(1)}, perc.Text(2)};
      perc.Reset();
      cachedIdno = idno;
      anyCached = true;
    }
    return cached;
  };
  auto nameAndBirth = [&](const std::string& idno) { return roster(idno).nameAndBirth; };

  std::vector<BackPayMonth> months;
  for (WorkMonth month = first; month <= last; month = month.Next())
    months.push_back({month, std::make_unique<MonthComputation>(oldTable, codes, month, nameAndBirth),
                      std::make_unique<MonthComputation>(newTable, codes, month, nameAndBirth)});

  // One pass over the history up to the last month: each person's rows up to
  // each month go to that month's two computations, and the person's
  // whole-month payer lines become DIFF rows at once. A month whose Sala
  // computation has a payer line without its salaORI line fails once its
  // messages are shown, as if the months were computed one after another.
  Stmt insert = db.Prepare(kInsertDiff);
  std::optional<size_t> failedMonth;
  {
    progress.Start(kProgressCaption, HistoryRowCount(last));
    struct ProgressScope {  // finishes the progress window however the pass ends
      Progress& p;
      ~ProgressScope() {
        try {
          p.Finish();
        } catch (...) {
        }
      }
    } progressScope{progress};

    std::vector<HistRow> upTo;
    std::vector<PayerLine> oldPayers, newPayers;
    std::vector<ClistRow> clist;
    ForEachPersonHistory(last, progress, [&](const std::vector<HistRow>& rows) {
      std::string newest;
      for (const HistRow& r : rows) newest = std::max(newest, r.HPRDT);
      for (size_t i = 0; i < months.size(); ++i) {
        BackPayMonth& m = months[i];
        const std::vector<HistRow>* these = &rows;
        if (newest > m.month) {  // the rows the month's own computation would read
          upTo.clear();
          for (const HistRow& r : rows)
            if (r.HPRDT <= m.month) upTo.push_back(r);
          if (upTo.empty()) continue;
          these = &upTo;
        }
        m.old->AddPerson(*these);
        m.now->AddPerson(*these);
        AddPersonLines(m, clist);
        PersonPayers(m.old->list(), oldPayers);
        PersonPayers(m.now->list(), newPayers);
        m.old->list().ForgetPersonDetails();
        m.now->list().ForgetPersonDetails();
        if (oldPayers.empty() && newPayers.empty()) continue;
        if (failedMonth && *failedMonth <= i) continue;
        if (!roster(rows.front().HIDNO).found) continue;  // the payers are joined with the roster
        if (newPayers.size() > oldPayers.size()) {
          failedMonth = i;
          continue;
        }
        // The person's payer lines are matched in the order they come.
        for (size_t k = 0; k < oldPayers.size(); ++k) {
          const PayerLine& o = oldPayers[k];
          DiffRow r;
          r.DIDNO = o.detail->MIDNO;
          r.DLEVE = o.detail->MLEVE;
          r.DKIND = o.detail->MKIND;
          r.DLEVM = o.detail->MLEVM;
          r.DDKIND = kWholeMonthLine;
          const RosterPerson& p = roster(r.DIDNO);
          r.DNAME = p.nameAndBirth.name;
          r.DLEVK = p.levk;
          r.old = {o.row->MREAL, o.row->MSMON, o.row->MDMON};
          if (k < newPayers.size())
            r.now = Amounts{newPayers[k].row->MREAL, newPayers[k].row->MSMON, newPayers[k].row->MDMON};
          WriteDiff(insert, m.month, r);
        }
      }
    });
  }

  // Month by month, as each month's two computations would end: the messages
  // and the case lines of salaORI, then of Sala, then the lines' DIFF rows.
  for (size_t i = 0; i < months.size(); ++i) {
    BackPayMonth& m = months[i];
    const std::vector<std::string> cases = CaseNumbersUpTo(db, m.month);
    std::vector<DiffRow>& rows = m.lines;
    std::stable_sort(rows.begin(), rows.end(), LineRowBefore);
    std::unordered_map<std::string, size_t> index;
    for (size_t k = 0; k < rows.size(); ++k) index.emplace(LineKey(rows[k].DIDNO, rows[k].DLEVE, rows[k].DDKIND), k);
    auto caseLines = [&](const SalaryTable& table, MonthComputation& work) {
      for (const std::string& text : work.Messages()) prompter.ShowMessage(text);
      db.Exec("DELETE FROM NUR_CLIST");
      SelfPaymentList(db, table, m.month, prompter).Run(cases);
    };

    caseLines(oldTable, *m.old);
    ForEachCaseLine(db, [&](DiffRow line) {
      auto [it, added] = index.try_emplace(LineKey(line.DIDNO, line.DLEVE, line.DDKIND), rows.size());
      if (added)
        rows.push_back(std::move(line));
      else
        rows[it->second].old += line.old;
    });
    caseLines(newTable, *m.now);
    if (failedMonth == i) throw BackPayDataError();
    auto addNew = [&](const DiffRow& line) {
      auto it = index.find(LineKey(line.DIDNO, line.DLEVE, line.DDKIND));
      if (it == index.end()) throw BackPayDataError();
      AddNew(rows[it->second], line.old);
    };
    for (const DiffRow& line : m.unmatched) addNew(line);
    ForEachCaseLine(db, addNew);

    for (const DiffRow& r : rows) WriteDiff(insert, m.month, r);
    m.old.reset();  // the month's memory goes before the next month's lines
    m.now.reset();
    m.lines = {};
    m.unmatched = {};
  }
  tx.Commit();
}

void TCalcDM1::FillBackPayMoney(const WorkMonth& first, const WorkMonth& last, const WorkMonth& month) {
  Db& db = MainDb();
  TransactionIfNone tx(db);
  for (const char* kind : kCategories) {
    int64_t count = 0, total = 0, employee = 0, government = 0;
    {
      Stmt st = db.Prepare(kDiffSums);
      st.Bind(":KIND", kind);
      if (st.Step()) {
        count = st.Int(0);
        total = st.Int(1);
        employee = st.Int(2);
        government = st.Int(3);
      }
    }
    if (count <= 0) continue;
    const std::optional<MoneyRow> before = ReadMoney(month, kind);
    if (!before) throw UserError(calc_msg::kRunReportsFirst);
    SetCarryOver(month, kind, employee, government, before->MLNOTE);
    const std::optional<MoneyRow> after = ReadMoney(month, kind);
    if (after && after->MMRMONY != 0 && after->MSRMONY != 0)
      SetCarryOver(
          month, kind, employee, government,
          "補繳" + BackPayRangeWords(first.text(), last.text()) + "月待遇調整差額計" + std::to_string(total) + "元");
  }
  tx.Commit();
}

// ---------------------------------------------------------------- flow

BackPayOutcome RunBackPay(TCalcDM1& calc, const BackPayOffer& offer, const WorkMonth& month, Prompter& prompter,
                          Progress& progress, const BackPayPeriodChooser& choose) {
  if (!offer.offered) throw std::logic_error("back pay is not offered");
  const WorkMonth& adjustment = *offer.adjustmentMonth;
  if (std::string e = BackPayWorkMonthError(adjustment, month); !e.empty()) throw UserError(e);
  if (calc.IsMonthCurrent(month)) {
    Stmt st = calc.MainDb().Prepare(kDiffRange);
    if (st.Step() && !st.IsNull(0)) {
      const std::string from = st.Text(0), to = st.Text(1);
      if (to >= adjustment &&
          !prompter.AskYesNo("前已計算" + BackPayRangeWords(from, to) + "月待遇調整差額,是否重新計算?"))
        return BackPayOutcome::Kept;
    }
  }
  const BackPayPeriod bounds = BackPayBounds(adjustment, month);
  BackPayPeriod period = bounds;
  if (bounds.first != bounds.last && choose) {
    std::optional<BackPayPeriod> chosen = choose(bounds);
    if (!chosen) return BackPayOutcome::Cancelled;
    period = *chosen;
  }
  RunBackPay(calc, offer, month, period, prompter, progress);
  return BackPayOutcome::Computed;
}

void RunBackPay(TCalcDM1& calc, const BackPayOffer& offer, const WorkMonth& month, const BackPayPeriod& period,
                Prompter& prompter, Progress& progress) {
  if (!offer.offered) throw std::logic_error("back pay is not offered");
  if (std::string e = BackPayWorkMonthError(*offer.adjustmentMonth, month); !e.empty()) throw UserError(e);
  if (std::string e = BackPayPeriodError(BackPayBounds(*offer.adjustmentMonth, month), period); !e.empty())
    throw UserError(e);
  Db& db = calc.MainDb();
  try {
    Transaction tx(db);
    calc.ComputeBackPay(period.first, period.last, prompter, progress);
    calc.SetWorkingTable(SalaTableName::Sala);
    calc.ComputeMonth(month, prompter, progress);
    calc.FillMoney(month);
    calc.FillBackPayMoney(period.first, period.last, month);
    calc.MarkMonthCurrent(month);
    tx.Commit();
  } catch (const BackPayDataError& e) {
    prompter.ShowMessage(e.what());
    std::throw_with_nested(UserError(backpay_msg::kCalcFailed));
  } catch (const std::exception&) {
    std::throw_with_nested(UserError(backpay_msg::kCalcFailed));
  }
}

}  // namespace wm
