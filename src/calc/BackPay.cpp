#include "calc/BackPay.h"

#include <exception>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calc/CalcDM1.h"
#include "calc/CalcErrors.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "store/Db.h"

namespace wm {
namespace {

// The whole-month payers of the computed month with their amounts.
constexpr const char* kWholeMonthPayers =
    "SELECT a.MIDNO,a.MLEVE,PNAME,PLEVK,\na.MKIND,a.MLEVM,c.MREAL,c.MSMON,c.MDMON\nFROM MONTHLYD a,PERC b,MONTHLY c "
    "\nWHERE\na.MKIND =  c.MKIND\nAND a.MNOWS = 'Y'\nAND MIDNO=PIDNO\nAND a.MLEVM = c.MLEVM\nORDER BY a.MLEVM "
    "DESC,MIDNO";
// The change-list rows and the self-payment case rows, in the order they are merged.
constexpr const char* kChangeLines =
    "SELECT CIDNO,CNAME,CKIND,CUPDK,CLEVK2,CLEVE2,CLEVM,CREAL,CSMON,CDMON FROM CLIST ORDER BY CUPDK,CLEVM "
    "DESC,CLEVK2,CIDNO";
constexpr const char* kCaseLines =
    "SELECT CIDNO,CNAME,CKIND,CUPDK,CLEVK2,CLEVE2,CLEVM,CREAL,CSMON,COMON FROM NUR_CLIST ORDER BY CUPDK,CLEVM "
    "DESC,CLEVK2,CIDNO";
constexpr const char* kInsertDiff =
    "INSERT INTO DIFF (DLEVE, DIDNO, DNAME, DPRDT, DKIND, DLEVK, DLEVM, DDKIND, DRMONY, DSMONY, DDMONY, ORMONY, "
    "OSMONY, ODMONY) VALUES (:DLEVE, :DIDNO, :DNAME, :DPRDT, :DKIND, :DLEVK, :DLEVM, :DDKIND, :DRMONY, :DSMONY, "
    ":DDMONY, :ORMONY, :OSMONY, :ODMONY)";
constexpr const char* kDiffRange = "SELECT MIN(DPRDT),MAX(DPRDT) FROM DIFF";
constexpr const char* kDiffSums =
    "SELECT COUNT(*),SUM(DRMONY-ORMONY), SUM(DSMONY-OSMONY), SUM(DDMONY-ODMONY)\nFROM DIFF\nWHERE DKIND = :KIND";

constexpr const char* kWholeMonthLine = "0";
const char* const kCategories[] = {"1", "2", "3"};

void CheckWorkMonth(const std::string& month) {
  if (month.size() != 5 || FirstOfMonth(month).empty()) throw UserError("日期格式錯誤: " + month);
}

// One DIFF row being built: the old amounts from salaORI, the new from Sala
// (empty until a line of the new computation reaches it).
struct DiffRow {
  std::string DLEVE, DIDNO, DNAME, DKIND, DLEVK, DDKIND;
  int64_t DLEVM = 0;
  Amounts old;
  std::optional<Amounts> now;
};

// The DIFF rows of one month, matched in memory between the two computations.
class DiffMonth {
 public:
  explicit DiffMonth(std::string month) : month_(std::move(month)) {}

  // After the month was computed with salaORI.
  void ReadOld(Db& db) {
    {
      Stmt st = db.Prepare(kWholeMonthPayers);
      while (st.Step()) {
        DiffRow r;
        r.DIDNO = st.Text(0);
        r.DLEVE = st.Text(1);
        r.DNAME = st.Text(2);
        r.DLEVK = st.Text(3);
        r.DKIND = st.Text(4);
        r.DLEVM = st.Int(5);
        r.DDKIND = kWholeMonthLine;
        r.old = {st.Int(6), st.Int(7), st.Int(8)};
        wholeMonth_[r.DIDNO].push_back(rows_.size());
        rows_.push_back(std::move(r));
      }
    }
    for (const char* sql : {kChangeLines, kCaseLines}) {
      Stmt st = db.Prepare(sql);
      while (st.Step()) {
        const std::string key = LineKey(st.Text(0), st.Text(5), st.Text(3));
        const Amounts a{st.Int(7), st.Int(8), st.Int(9)};
        auto [it, added] = lines_.try_emplace(key, rows_.size());
        if (!added) {
          rows_[it->second].old += a;
          continue;
        }
        DiffRow r;
        r.DIDNO = st.Text(0);
        r.DNAME = st.Text(1);
        r.DKIND = st.Text(2);
        r.DDKIND = st.Text(3);
        r.DLEVK = st.Text(4);
        r.DLEVE = st.Text(5);
        r.DLEVM = st.Int(6);
        r.old = a;
        rows_.push_back(std::move(r));
      }
    }
  }

  // After the month was computed with Sala. A payer or line without its row
  // from salaORI throws BackPayDataError.
  void ReadNew(Db& db) {
    {
      // A person's whole-month rows are matched in the order they come.
      std::unordered_map<std::string, size_t> taken;
      Stmt st = db.Prepare(kWholeMonthPayers);
      while (st.Step()) {
        const std::string idno = st.Text(0);
        auto it = wholeMonth_.find(idno);
        size_t& next = taken[idno];
        if (it == wholeMonth_.end() || next >= it->second.size()) throw BackPayDataError();
        rows_[it->second[next++]].now = Amounts{st.Int(6), st.Int(7), st.Int(8)};
      }
    }
    for (const char* sql : {kChangeLines, kCaseLines}) {
      Stmt st = db.Prepare(sql);
      while (st.Step()) {
        auto it = lines_.find(LineKey(st.Text(0), st.Text(5), st.Text(3)));
        if (it == lines_.end()) throw BackPayDataError();
        const Amounts a{st.Int(7), st.Int(8), st.Int(9)};
        std::optional<Amounts>& now = rows_[it->second].now;
        if (now)
          *now += a;
        else
          now = a;
      }
    }
  }

  void Write(Stmt& insert) const {
    for (const DiffRow& r : rows_) {
      insert.Bind(":DLEVE", r.DLEVE)
          .Bind(":DIDNO", r.DIDNO)
          .Bind(":DNAME", r.DNAME)
          .Bind(":DPRDT", month_)
          .Bind(":DKIND", r.DKIND)
          .Bind(":DLEVK", r.DLEVK)
          .Bind(":DLEVM", r.DLEVM)
          .Bind(":DDKIND", r.DDKIND)
          .Bind(":ORMONY", r.old.total)
          .Bind(":OSMONY", r.old.employee)
          .Bind(":ODMONY", r.old.government);
      if (r.now)
        insert.Bind(":DRMONY", r.now->total).Bind(":DSMONY", r.now->employee).Bind(":DDMONY", r.now->government);
      else
        insert.Bind(":DRMONY", Value(nullptr)).Bind(":DSMONY", Value(nullptr)).Bind(":DDMONY", Value(nullptr));
      insert.Run();
      insert.Reset();
    }
  }

 private:
  // (DIDNO, DLEVE, DDKIND) of a line; the month is the DiffMonth's.
  static std::string LineKey(const std::string& idno, const std::string& leve, const std::string& kind) {
    std::string k;
    k.reserve(idno.size() + leve.size() + kind.size() + 2);
    k.append(idno).push_back('\x1f');
    k.append(leve).push_back('\x1f');
    k.append(kind);
    return k;
  }

  std::string month_;
  std::vector<DiffRow> rows_;
  std::unordered_map<std::string, std::vector<size_t>> wholeMonth_;  // DIDNO -> its whole-month rows
  std::unordered_map<std::string, size_t> lines_;                    // line key -> row
};

}  // namespace

// ---------------------------------------------------------------- offer and texts

BackPayOffer GetBackPayOffer(TCalcDM1& calc, const Clock& clock) {
  BackPayOffer offer;
  try {
    Stmt st = calc.SalaDb().Prepare("SELECT SSDAT,SEDAT FROM SALA ORDER BY SSDAT DESC,SEDAT DESC LIMIT 1");
    if (!st.Step()) return offer;
    offer.adjustmentDate = st.Text(0);
    const std::string sedat = st.Text(1);
    offer.adjustmentMonth = offer.adjustmentDate.substr(0, 5);
    const std::string today = RocToday(clock);
    offer.offered = !FirstOfMonth(offer.adjustmentMonth).empty() && offer.adjustmentDate <= today && today <= sedat &&
                    calc.HasSalaOri();
  } catch (const std::exception&) {
    offer.offered = false;  // no readable salary-point file: nothing to offer
  }
  return offer;
}

std::string BackPayMonthWords(const std::string& month) {
  return month.size() == 5 ? month.substr(0, 3) + "年" + month.substr(3, 2) : month;
}

std::string BackPayRangeWords(const std::string& first, const std::string& last) {
  std::string text = BackPayMonthWords(first);
  if (last != first) text += "月至" + BackPayMonthWords(last);
  return text;
}

BackPayPeriod BackPayBounds(const std::string& adjustmentMonth, const std::string& workMonth) {
  return {adjustmentMonth, PrevWorkMonth(workMonth)};
}

std::string BackPayMonthError(const BackPayPeriod& bounds, const std::string& month) {
  if (month.size() == 5 && !FirstOfMonth(month).empty() && month >= bounds.first && month <= bounds.last) return {};
  return "待遇調整區間須介於" + BackPayMonthWords(bounds.first) + "月至" + BackPayMonthWords(bounds.last) + "間";
}

std::string BackPayPeriodError(const BackPayPeriod& bounds, const BackPayPeriod& chosen) {
  for (const std::string* m : {&chosen.first, &chosen.last})
    if (std::string e = BackPayMonthError(bounds, *m); !e.empty()) return e;
  if (chosen.first > chosen.last) return backpay_msg::kStartAfterEnd;
  return {};
}

std::string BackPayWorkMonthError(const std::string& adjustmentMonth, const std::string& workMonth) {
  const std::string firstMonth = NextWorkMonth(adjustmentMonth);
  if (workMonth >= firstMonth) return {};
  return "作業月份小於" + BackPayMonthWords(firstMonth) + "月,無法進行待遇調整差額計算";
}

// ---------------------------------------------------------------- computation

void TCalcDM1::ComputeBackPay(const std::string& first, const std::string& last, Prompter& prompter,
                              Progress& progress) {
  CheckWorkMonth(first);
  CheckWorkMonth(last);
  if (first > last) throw UserError(backpay_msg::kStartAfterEnd);
  Db& db = MainDb();
  std::optional<Transaction> tx;  // inside the caller's transaction, or one of its own
  if (!db.InTransaction()) tx.emplace(db);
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

  Stmt insert = db.Prepare(kInsertDiff);
  for (std::string month = first; month <= last; month = NextWorkMonth(month)) {
    DiffMonth diff(month);
    SetWorkingTable(SalaTableName::SalaOri);
    ComputeMonth(month, prompter, progress, false);
    diff.ReadOld(db);
    SetWorkingTable(SalaTableName::Sala);
    ComputeMonth(month, prompter, progress, false);
    diff.ReadNew(db);
    diff.Write(insert);
  }
  if (tx) tx->Commit();
}

void TCalcDM1::FillBackPayMoney(const std::string& first, const std::string& last, const std::string& month) {
  Db& db = MainDb();
  std::optional<Transaction> tx;
  if (!db.InTransaction()) tx.emplace(db);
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
      SetCarryOver(month, kind, employee, government,
                   "補繳" + BackPayRangeWords(first, last) + "月待遇調整差額計" + std::to_string(total) + "元");
  }
  if (tx) tx->Commit();
}

// ---------------------------------------------------------------- flow

BackPayOutcome RunBackPay(TCalcDM1& calc, const BackPayOffer& offer, const std::string& month, Prompter& prompter,
                          Progress& progress, const BackPayPeriodChooser& choose) {
  const std::string& adjustment = offer.adjustmentMonth;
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

void RunBackPay(TCalcDM1& calc, const BackPayOffer& offer, const std::string& month, const BackPayPeriod& period,
                Prompter& prompter, Progress& progress) {
  if (!offer.offered) throw std::logic_error("back pay is not offered");
  CheckWorkMonth(month);
  if (std::string e = BackPayWorkMonthError(offer.adjustmentMonth, month); !e.empty()) throw UserError(e);
  if (std::string e = BackPayPeriodError(BackPayBounds(offer.adjustmentMonth, month), period); !e.empty())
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
