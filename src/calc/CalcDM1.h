#pragma once
// The calculation data module: its own connection to the open agency's main
// database (switched with TDM1's), a read-only connection to the salary-point
// database, the salary-point view with the four period routines, and the
// monthly computation.
//
//   TCalcDM1 calc(session.Resolve("sala").string());
//   dm.AddFollower(&calc);                      // follows every agency switch
//   calc.MakeMonthCurrent("11304", prompter, progress);   // report menu, CLI
//
// The monthly computation of work month M rebuilds MONTHLY, MONTHLYD, CLIST,
// TNOW and NUR_CLIST from PERC, HIST and the salary-point table
// (ComputeMonth), then writes M's MONEY rows (FillMoney). MakeMonthCurrent
// runs both in one transaction when M is stale and marks M current.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calc/SalaryTable.h"
#include "common/WorkMonth.h"
#include "store/Db.h"
#include "store/MoneyRecord.h"
#include "store/TDM1.h"

namespace wm {

class Prompter;
class Progress;
struct ChangeRecord;
using HistRow = ChangeRecord;  // calc/ChangeList.h

class TCalcDM1 : public MainDatabaseFollower {
 public:
  // salaPath: the salary-point database (opened read-only on first use).
  explicit TCalcDM1(std::string salaPath);
  ~TCalcDM1() override;
  TCalcDM1(const TCalcDM1&) = delete;
  TCalcDM1& operator=(const TCalcDM1&) = delete;

  // ---- Connections ----
  // Connects to the main database, keys it (empty password: unkeyed) and runs
  // "vacuum"; throws DbError when it does not open.
  void SwitchMainDatabase(const std::string& path, const std::string& password) override;
  void CloseMainDatabase() override;
  Db& MainDb();  // throws when no main database is open
  bool HasMainDatabase() const { return main_.IsOpen(); }

  Db& SalaDb();  // opens the salary-point database read-only when needed
  // Points the module at another salary-point file (closing the current one).
  void OpenSalaDatabase(const std::string& path);
  // Closes the salary-point database (before a download replaces the file).
  void CloseSalaDatabase();
  // True when the salary-point file also holds salaORI.
  bool HasSalaOri();

  // ---- Salary-point view ----
  // Chooses the working table of the period routines and the computation
  // (back pay switches to salaORI and back). The table left keeps what was
  // read of it, so that switching back and forth reads each table once.
  void SetWorkingTable(SalaTableName table);
  SalaTableName WorkingTable() const { return working_; }
  // The working table in memory, read when first needed after a switch or a
  // new salary-point file; ReloadSalaryTable reads it again.
  const SalaryTable& Salary();
  void ReloadSalaryTable();

  Amounts PeriodContribution(const SalaryPoint& p, const std::string& s, const std::string& e);
  Amounts PeriodContributionSelfPaid(const SalaryPoint& p, const std::string& s, const std::string& e);
  Amounts PeriodDifference(const SalaryPoint& oldPoint, const SalaryPoint& newPoint, const std::string& s,
                           const std::string& e);
  Amounts PeriodDifferenceSelfPaid(const SalaryPoint& oldPoint, const SalaryPoint& newPoint, const std::string& s,
                                   const std::string& e);

  // ---- Monthly computation ----
  // Builds MONTHLY, MONTHLYD, CLIST, TNOW (emptied) and NUR_CLIST for month.
  // The salary-point table is read again first. A person whose rows cannot be
  // worked is reported (HIDNO + "經歷可能有問題") and passed; a person counted
  // at a point without a MONTHLY row is reported and left out of the counts.
  // Runs inside the caller's transaction, or in one of its own.
  void ComputeMonth(const WorkMonth& month, Prompter& prompter, Progress& progress);
  // Writes month's MONEY rows ((A), (B), (D), then (E)) and TNOW from the
  // result tables; an existing row keeps (C) and MLNOTE.
  void FillMoney(const WorkMonth& month);
  // The self-payment case list of month (NUR_CLIST) over the given case
  // numbers; called by ComputeMonth after the change list.
  void BuildSelfPaymentList(const WorkMonth& month, const std::vector<std::string>& caseNumbers, Prompter& prompter);

  // When month's Dirty row reads "T" (or is missing): ComputeMonth and
  // FillMoney in one transaction, then every "F" becomes "T" and month's row
  // "F". Returns false when month was already current. Refuses a month the
  // salary-point table does not cover (UserError "尚無該年度俸薪點資料");
  // any failure outside the per-person steps rolls back and raises
  // UserError("data may be wrong!").
  bool MakeMonthCurrent(const WorkMonth& month, Prompter& prompter, Progress& progress);
  // Every Dirty row reading "F" becomes "T" and month's row "F" (inserted
  // when missing): month is the one current month. Inside the caller's
  // transaction (back pay runs its own computation and then this).
  void MarkMonthCurrent(const WorkMonth& month);
  // True when month has a Dirty row reading "F".
  bool IsMonthCurrent(const WorkMonth& month);

  // ---- Back pay of a salary adjustment (BackPay.h) ----
  // Empties DIFF and fills it for every month from first to last: each month
  // is computed with salaORI and with Sala, in one pass over the history up
  // to last (each person's rows up to a month go to that month's two
  // computations) with both tables read once, and every whole-month payer,
  // change-list line and case line gets one DIFF row with the old and the new
  // amounts. A line of the Sala computation without its salaORI line throws
  // BackPayDataError. The messages are shown as if the months were computed
  // one after another, salaORI before Sala. Ends on Sala; MONTHLY, MONTHLYD,
  // CLIST and TNOW are not written (the caller computes its own month next),
  // NUR_CLIST and the case status of NUR_MAIN are those of last with Sala.
  // Runs inside the caller's transaction, or in one of its own.
  void ComputeBackPay(const WorkMonth& first, const WorkMonth& last, Prompter& prompter, Progress& progress);
  // Writes (C) of month's MONEY rows from the sums of the DIFF differences of
  // each category that has DIFF rows (through SetCarryOver, so (E) follows);
  // when then (A) and (E) are both non-zero, MLNOTE names the months and the
  // total: "補繳" + range + "月待遇調整差額計" + total + "元".
  void FillBackPayMoney(const WorkMonth& first, const WorkMonth& last, const WorkMonth& month);

  // ---- MONEY ----
  std::optional<MoneyRow> ReadMoney(const WorkMonth& month, const std::string& kind);
  std::vector<MoneyRow> ReadMoney(const WorkMonth& month);  // by MKIND
  // Writes (C) (employee MLSMONY, government MLDMONY) and MLNOTE, and the
  // totals that follow them: MLRMONY and (E). The row must exist (FillMoney),
  // else UserError("請先執行報表列印").
  void SetCarryOver(const WorkMonth& month, const std::string& kind, int64_t employee, int64_t government,
                    const std::string& note);

  // ---- The history as the computation reads it ----
  // One ordered pass over the history up to month (HPRDT <= month), person by
  // person: each person's rows, newest Hno first, go to work; progress steps
  // once a row (the caller starts it with HistoryRowCount).
  void ForEachPersonHistory(const WorkMonth& month, Progress& progress,
                            const std::function<void(const std::vector<HistRow>&)>& work);
  int64_t HistoryRowCount(const WorkMonth& month);

 private:
  void ComputeMonth(const WorkMonth& month, Prompter& prompter, Progress& progress, bool readSalary);
  void WriteMoneyTotals(const WorkMonth& month, const std::string& kind);
  void FillTnow(const std::string& kind);

  std::string salaPath_;
  Db main_;
  Db sala_;
  SalaTableName working_ = SalaTableName::Sala;
  SalaryTable salary_;
  bool salaryLoaded_ = false;
  SalaryTable spare_;  // the other working table, as read before a switch
  bool spareLoaded_ = false;
};

}  // namespace wm
