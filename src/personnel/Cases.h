#pragma once
// Parental-leave full self-payment cases of the new scheme: a NUR_MAIN row
// (the case) and its NUR_HIST events. Every change to a case is an event;
// the case row mirrors the event chosen by the last RefreshCaseFromHistory
// (or is assigned directly by the early single payment).
//
//   CaseRecord c = NewCase(dm.session());        // the joining screen's new case
//   c.IDNO = ...; SetPaymentChoice(c, true);      // deferred three years
//   CheckCaseJoining(dm, c);                      // FieldRefusal names the field
//   c = PostCaseJoining(dm, c);                   // numbered inside the transaction
//   PostCaseExit(dm, c.SN, "4", "1131001");       // returned to duty
//
// Case numbers are today's date, the agency code and a 3-digit sequence of
// the day. The sequence is read inside the posting transaction, which holds
// the database's write lock from its start, so two programs opening a case on
// the same day never take the same number. Every statement binds its values.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "personnel/Posting.h"

namespace wm {

class Db;
class TDM1;
struct Session;

namespace case_msg {
inline constexpr const char* kEnterStartForDeferred = "請輸入育嬰自繳起日";
inline constexpr const char* kEnterStart = "請輸入育嬰起始日期";
inline constexpr const char* kStartAfterMonth = "起始不得大於作業月份";
inline constexpr const char* kEnterEnd = "請輸入育嬰結束日期";
inline constexpr const char* kStartTooEarly = "育嬰全額自繳起日不可小於106年08月11日，請重新輸入";
inline constexpr const char* kMilitaryStartTooEarly = "軍職人員育嬰全額自繳起日不可小於107年06月23日，請重新輸入";
inline constexpr const char* kEndBeforeStart = "育嬰全額自繳迄日期不可小於育嬰全額自繳起日，請重新輸入";
inline constexpr const char* kDeferredTooEarly = "育嬰遞延三年起日不可小於110年4月1日，請重新輸入";
inline constexpr const char* kMilitaryDeferredTooEarly = "軍職人員育嬰遞延三年起日不可小於110年12月14日，請重新輸入";
inline constexpr const char* kEndDateNote = "(迄日為參照使用，請於實際育嬰回職或轉調時執行相關功能)";
inline constexpr const char* kCaseEnded = "此案已退離，請查明!";
inline constexpr const char* kReturnToDutyHint = "如為回職人員，請至現職人員辦理回職復薪加入";
inline constexpr const char* kAlreadyPaidEarly = "此案已提前一次繳";
inline constexpr const char* kNotDeferred = "非遞延無提前一次繳金額";
// A running case that starts in (or after) the work month has no day before
// the month to pay early.
inline constexpr const char* kNothingToPayEarly = "此案自繳起日不在作業月份之前，尚無可提前一次繳之期間";
inline constexpr const char* kEarlyPaymentTitle = "育嬰全額自繳選項";
inline constexpr const char* kEarlyPaymentQuestion = "是否辦理「提前一次繳」?";
// Not a screen's text: a case number that names no case of the agency.
inline constexpr const char* kNoSuchCase = "查無此案號";
// "有大於" + month + "作業月份經歷": the case has an event of a later work month.
std::string LaterHistory(const WorkMonth& workMonth);
// The salary-point change dated before the case's date P.
std::string SalaryChangeBefore(const std::string& previousDate);
// After the early payment of a running case paid up to date.
std::string PaidEarlyUntil(const std::string& date);
// A new case of a person whose case sn has not ended.
std::string CaseStillRunning(const std::string& sn);
// A new case starting inside the period (start to end) of the person's case sn.
std::string StartInsideCase(const std::string& sn, const std::string& start, const std::string& end);
// A return or transfer dated before the case's joining on date P.
std::string ExitBefore(const std::string& joiningDate);
}  // namespace case_msg

// Texts of the case codes.
std::string CaseEventText(const std::string& haddk);   // "2" 加入, "3" 退出
std::string CaseReasonText(const std::string& hadk1);  // HADK1: 續繳, 遞延三年, ...

// ---- Rows --------------------------------------------------------------------------

std::optional<CaseRecord> ReadCase(Db& db, const std::string& sn);
// Every case, "order by idno,sn"; kind "1", "2" or "3" keeps that category only.
std::vector<CaseRecord> ReadCases(Db& db, const std::string& kind = {});
// The person's cases, newest number first.
std::vector<CaseRecord> ReadCasesOf(Db& db, const std::string& idno);
// Inserts the case, or rewrites every column of the row with its SN.
void StoreCase(Db& db, const CaseRecord& c);
// The case's events, newest (highest HNO) first.
std::vector<CaseEvent> ReadCaseEvents(Db& db, const std::string& sn);
// The newest HNO + 1, or 1 for a case without events.
int NextCaseEventNo(Db& db, const std::string& sn);

// The number of the next case opened on today (YYYMMDD) at the agency: the
// day's highest number + 1, or today + agency + "001".
std::string NextCaseNumber(Db& db, const std::string& today, const std::string& agencyCode);

// Makes the case row mirror event hno (0: the newest event); deletes the case
// row when the case has no event left. No transaction of its own.
void RefreshCaseFromHistory(Db& db, const std::string& sn, int hno);

// ---- Joining ------------------------------------------------------------------------

// A new case of the session's agency and work month: HUPDK "C", HADDK "2",
// HADK1 "1" and the continued payment.
CaseRecord NewCase(const Session& session);
// "續繳" (deferred false) or "遞延三年". A deferred case needs its start date
// first (UserError "請輸入育嬰自繳起日"; the choice is made all the same).
void SetPaymentChoice(CaseRecord& c, bool deferred);
// POST_STYM of a deferred case: the start month plus 36 months.
std::string DeferredPaymentStart(const std::string& stdt);
// Field checks of the start and end dates (UserError): given, valid and
// whole (no blank inside).
void ValidateCaseStart(const std::string& stdt, const WorkMonth& workMonth);
void ValidateCaseEnd(const std::string& eddt);
// The checks before saving a new case, in order (FieldRefusal with the NUR_MAIN
// column to go back to): completeness, the identity number, category, kind
// and point as the declaration carries them, category and kind agreeing,
// military staff, the start date limits, the end date, the deferred start
// limits, the name (NameFault) and the preceding case number, and the
// person's other cases: none of them still running, and the start not inside
// the paid period of an ended one (a case taken over from another agency
// alike: a period is charged once).
void CheckCaseJoining(const PostingContext& at, const CaseRecord& c);
// Checks, then in one transaction: the case number, HDATE = STDT, FINISHED,
// the case row and its first event; every month stale. Returns the case as
// stored. Failure: UserError(text + "，資料寫入失敗，請重新處理").
CaseRecord PostCaseJoining(const PostingContext& at, CaseRecord c);
// The same inside the caller's transaction; refusals pass unchanged.
CaseRecord PostCaseJoiningInTransaction(const PostingContext& at, CaseRecord c);

// ---- Changes ---------------------------------------------------------------------------

// The preconditions of the list window's buttons (UserError "此案已退離，請查明!").
void CheckCaseRunning(const CaseRecord& c);       // 俸點變更, 回職/退出
void CheckCaseTransferable(const CaseRecord& c);  // 調任

// The refusals of a salary-point change of the case (UserError): a running
// case, date, kind and point given, the date within the work month and not
// before the case's date, the kind agreeing with the category, the kind and
// point as the declaration carries them.
void CheckCaseSalaryChange(Db& db, const CaseRecord& c, const std::string& date, const std::string& levk,
                           const std::string& leve, const WorkMonth& workMonth);
// A salary-point change effective date with the new kind and point: the exit
// of the old point and the joining of the new one, numbered one after the
// other. Returns the joining event.
CaseEvent PostCaseSalaryChange(const PostingContext& at, const std::string& sn, const std::string& date, const std::string& levk,
                               const std::string& leve);
CaseEvent PostCaseSalaryChangeInTransaction(const PostingContext& at, const std::string& sn, const std::string& date,
                                            const std::string& levk, const std::string& leve);

// The HADDK of an exit in mode "4" (return or end) or "5" (transfer): "5" for
// the transfer of a deferred case whose newest event is a return, else "3".
std::string CaseExitKind(Db& db, const CaseRecord& c, const std::string& mode);
// The refusals of an exit in mode "4" or "5" (UserError): the case running
// (transferable in mode "5"), the date given and within the work month, and
// not before the case's newest joining (its start or its latest salary-point
// change): an exit before it would give back days never paid.
void CheckCaseExit(Db& db, const CaseRecord& c, const std::string& mode, const std::string& date,
                   const WorkMonth& workMonth);
// The exit in mode "4" or "5" (receivingAgency: the code kept in HNOTE, may
// be empty). Returns the event.
CaseEvent PostCaseExit(const PostingContext& at, const std::string& sn, const std::string& mode, const std::string& date,
                       const std::string& receivingAgency = {});
CaseEvent PostCaseExitInTransaction(const PostingContext& at, const std::string& sn, const std::string& mode, const std::string& date,
                                    const std::string& receivingAgency = {});

// The refusals of an early single payment in the work month (UserError).
void CheckEarlyPayment(Db& db, const CaseRecord& c, const WorkMonth& workMonth);
struct EarlyPayment {
  CaseEvent event;
  std::string notice;  // the running case's "提前一次繳至..." notice, else empty
};
EarlyPayment PostEarlyPayment(const PostingContext& at, const std::string& sn);
EarlyPayment PostEarlyPaymentInTransaction(const PostingContext& at, const std::string& sn);

// Deletes event hno of the case; the joining of a salary-point change takes
// its paired exit with it. The case then mirrors its newest event, or goes
// with its only event. One transaction; failure: UserError("資料寫入失敗，請重新處理").
// Returns true when the case row was removed.
bool DeleteCaseEventAndRefresh(TDM1& dm, const std::string& sn, int hno);

}  // namespace wm
