#pragma once
// The parental-leave self-payment cases of the new scheme (NUR_MAIN with its
// events in NUR_HIST) for one work month M: each case's status (FINISHED,
// FINISHED_FLAG, FINISHED_YM) as of M, and the amounts the case owes in M as
// NUR_CLIST rows.
//
//   SelfPaymentList list(db, salaryTable, "11305", prompter);
//   list.Run(caseNumbers);   // the cases with events up to M
//
// Every case is decided by its newest event up to M (highest HNO). Which
// builder charges it:
//   - newest event an early single payment (HADK1 "6"): the early-payment
//     builder, in the month the payment was entered only: what the 36 months
//     before M still owe;
//   - a continued case (POST not "Y"): the continued-case builder, month M;
//   - a deferred case (POST "Y"): the deferred-case builder, month W, 36
//     months before M; nothing once the case was transferred away.
// Every charge is PeriodContributionSelfPaid at the point of the event it
// stands on; a period whose total is 0 writes no row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calc/SalaryTable.h"
#include "common/WorkMonth.h"
#include "store/NurRecord.h"

namespace wm {

class Db;
class Stmt;
class Prompter;

// A NUR_HIST event and a NUR_MAIN row as the case list names them
// (store/NurRecord.h).
using CaseEventRow = CaseEvent;
using CaseRow = CaseRecord;

// The salary point of an event.
inline SalaryPoint PointOf(const CaseEventRow& e) {
  return {e.HKIND, e.HLEVK, e.HLEVE};
}

// One NUR_CLIST row.
struct NurClistRow {
  std::string SN, CPRDT, CREAL_PRDT, CIDNO, CNAME, CKIND, CLEVK1, CLEVE1, CLEVK2, CLEVE2;
  int64_t CLEVM = 0;
  std::string CUPDK, CADDK, CADK1, CSTDT, CEDDT;
  int64_t CDAYS = 0, CREAL = 0, CSMON = 0, COMON = 0;
  std::string CNOTE;
};

// FINISHED ("0" closed, "1" paying, "2" awaiting payment), FINISHED_FLAG
// (1 paid up, 2 cancelled, 3 transferred, 4 paid early in one sum, 9 other)
// and FINISHED_YM; empty texts are left empty (NULL).
struct CaseStatus {
  std::string finished, flag, month;
  bool operator==(const CaseStatus&) const = default;
};

namespace selfpay_msg {
// "找不到案號:" + SN + "，身分証號:" + IDNO + "主檔": the case has no NUR_MAIN row.
std::string NoCaseRow(const std::string& sn, const std::string& idno);
// Shown after HIDNO when an early single payment does not follow an end.
inline constexpr const char* kEarlyPaymentHistory = "育嬰自繳經歷可能有誤，請查看";
}  // namespace selfpay_msg

// The status of a case as of month, decided by its newest event up to month.
// A malformed HDATE of a deferred case's end throws CalcError.
CaseStatus DecideCaseStatus(const CaseRow& c, const CaseEventRow& deciding, const WorkMonth& month);

// The NUR_CLIST rows one case owes in month. events: the case's events up to
// month, newest first (not empty). Messages (an early payment without an end)
// go to messages. May throw CalcError (a malformed date); the rows made before
// stay in out.
void BuildCaseRows(const SalaryTable& table, const WorkMonth& month, const CaseRow& c,
                   const std::vector<CaseEventRow>& events, std::vector<NurClistRow>& out,
                   std::vector<std::string>& messages);

// The case numbers with events up to month.
std::vector<std::string> CaseNumbersUpTo(Db& db, const WorkMonth& month);
// The case's events up to month, newest first.
std::vector<CaseEventRow> ReadCaseEvents(Db& db, const std::string& sn, const WorkMonth& month);
// The case's NUR_MAIN row of person idno (the first stored when the table
// holds more than one).
std::optional<CaseRow> ReadCaseRow(Db& db, const std::string& sn, const std::string& idno);

// The NUR_CLIST rows last written for the case (those of the month last
// computed), by the month they pay for, then by their start.
std::vector<NurClistRow> ReadCaseLines(Db& db, const std::string& sn);
// The current row of a statement over every NUR_CLIST column.
NurClistRow ReadNurClistRow(const Stmt& st);

// The NUR_CLIST rows of every case with events up to month, worked out as
// SelfPaymentList::Run does but without writing anything (no status, no
// rows). What Run would show goes to messages, in the same order.
std::vector<NurClistRow> CaseRowsOfMonth(Db& db, const SalaryTable& table, const WorkMonth& month,
                                         std::vector<std::string>& messages);

class SelfPaymentList {
 public:
  SelfPaymentList(Db& db, const SalaryTable& table, const WorkMonth& month, Prompter& prompter);

  // Clears the status of every case, then for each case number: its status
  // and its NUR_CLIST rows. A case without its NUR_MAIN row is reported
  // (selfpay_msg::NoCaseRow) and gets no rows; a case whose events cannot be
  // worked is reported as HIDNO + "經歷可能有問題". Runs inside the caller's
  // transaction.
  void Run(const std::vector<std::string>& caseNumbers);

 private:
  void WriteStatus(const CaseRow& c, const CaseStatus& s);
  void WriteRows(const std::vector<NurClistRow>& rows);

  Db& db_;
  const SalaryTable& table_;
  WorkMonth month_;
  Prompter& prompter_;
};

}  // namespace wm
