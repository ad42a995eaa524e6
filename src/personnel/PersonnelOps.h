#pragma once
// What the roster and change screens do around the posting of a change
// record: the checks each screen makes before it posts, the rows it writes
// beside the record (the transfer record of a transfer out, the moved history
// of an identity-number correction, the return-to-duty joining of an
// old-scheme self-payment exit), the deletion of a whole person, the roster
// filters and the salary-point lists of the screens.
//
//   JoinerLookup j = LookUpJoiner(dm.Database1(), "A123456789");
//   CheckJoining(dm, record, person);          // FieldRefusal names the field to go back to
//   PostJoining(dm, record, person);           // one transaction, like PostChange
//
// Every write runs in one transaction; a refusal inside it rolls everything
// back and raises UserError(text + "，資料寫入失敗，請重新處理") (deletions:
// "資料寫入失敗，請重新處理" alone). The ...InTransaction forms make the same
// checks and writes inside a transaction the caller holds (a batch: see
// BatchPoster.h) and let the plain refusal through. Every statement binds its
// values.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Errors.h"
#include "personnel/Posting.h"
#include "personnel/PostingContext.h"
#include "store/Session.h"

namespace wm {

class Db;
class TDM1;

namespace personnel_msg {
inline constexpr const char* kBadIdNumber = "身分證字號錯誤";
inline constexpr const char* kAlreadyJoined = "此人已加入尚未退離";
inline constexpr const char* kUnderSixteen = "出生日期不得小於十六歲";
inline constexpr const char* kEnterKindFirst = "請先輸入身份別";
inline constexpr const char* kEnterLevkFirst = "請先輸入俸點類別";
inline constexpr const char* kTransferPointsDiffer = "調任前後俸(薪)點不同，請查明!";
inline constexpr const char* kLeaveIncomplete = "請輸入退離完整資料";
inline constexpr const char* kChooseReceivingAgency = "請選擇轉調機關!";
inline constexpr const char* kOtherIncomplete = "請輸入異動選項及異動資料";
// A name wider than the roster column (Pname, 18 bytes).
inline constexpr const char* kNameTooLong = "姓名最多18個位元組(6個中文字)，請重新輸入";
// An identity-number correction to the number of another person.
inline constexpr const char* kIdNumberTaken = "此身分證號已是本機關其他人員之身分證號，不可更正";
// Data-entry menu.
inline constexpr const char* kAgencyRecordBroken = "機關基本資料有誤,請至[系統管理]查看";
inline constexpr const char* kWholeWorkMonth = "請輸入完整作業月份/例:090/01";
inline constexpr const char* kNoSalaryTableOnline = "尚無該年度俸薪點資料";
inline constexpr const char* kNoSalaryTableOffline =
    "尚無該年度俸薪點資料，請確認連上網路檢查有無薪俸點資料或\n\r直接連到本局網站-軟體下載看是否有新版本";
// Questions.
inline constexpr const char* kSelfPaymentTitle = "育嬰全額自繳選項";
inline constexpr const char* kSelfPaymentQuestion = "是否辦理「育嬰留職停薪全額自繳」?〈僅留職停薪請按'否'〉";
inline constexpr const char* kReturnToDutyTitle = "回職復薪選項";
inline constexpr const char* kReturnToDutyQuestion = "是否同時辦理回職復薪?";
inline constexpr const char* kDeleteRecordTitle = "刪除確認";
inline constexpr const char* kDeleteRecordQuestion = "確定將這筆經歷刪除?";
}  // namespace personnel_msg

// Width of the roster's name column (Pname) in UTF-8 bytes.
inline constexpr size_t kNameBytes = 18;

// A refusal that belongs to one field of the screen (a HIST or PERC column
// name such as "HDATE", "HLEVE", "Pbird"); empty: the screen stays as it is.
class FieldRefusal : public UserError {
 public:
  FieldRefusal(std::string field, const std::string& message) : UserError(message), field_(std::move(field)) {}
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

// ---- Roster ---------------------------------------------------------------------

// "SELECT * FROM PERC WHERE (filter) AND PKIND = 'k' ORDER BY order", the
// filter of the person class by RosterFilter (store/PercRecord.h). kind is
// "1", "2" or "3" (anything else: "1"); order is one of "PLEVE DESC",
// "PIDNO", "PNAME", "PLEVE DESC,PIDNO" (anything else: "PLEVE DESC").
std::string RosterSql(std::string_view personClass, std::string_view kind, std::string_view order);

// The agency's own record (table Ccode).
struct AgencyRecord {
  std::string code;   // Code1
  std::string name;   // Code2
  std::string level;  // Code4, government level
  bool Complete() const { return !code.empty() && !name.empty() && !level.empty(); }
};
std::optional<AgencyRecord> ReadAgencyRecord(Db& db, const std::string& code);

// Every change record of the person and their roster row, in one transaction,
// then every computed month is stale. Returns the number of change records
// removed. Failure: UserError("資料寫入失敗，請重新處理").
int DeletePerson(TDM1& dm, const std::string& idno);
int DeletePerson(Db& db, const std::string& idno);

// ---- Salary points -----------------------------------------------------------------

// The points of the salary-point table (Sala) in force on date for the
// category and kind, highest first.
std::vector<std::string> SalaryPointsInForce(Db& sala, const std::string& kind, const std::string& levk,
                                             const std::string& date);
// The point one step above current in such a list; current itself when it is
// the highest; the highest when current is not in the list; "" for an empty list.
std::string NextHigherPoint(const std::vector<std::string>& pointsHighestFirst, const std::string& current);

// True when birth + 160000 <= date, both read as the numbers YYYMMDD (16 full
// years on date). False when either is not a number.
bool IsAtLeastSixteen(std::string_view birth, std::string_view date);

// ---- Joining (kind "2") -------------------------------------------------------------

enum class JoinerStatus {
  New,        // not in the roster: a new roster row
  Rejoining,  // newest change a leaving, or an exited old-scheme self-payer
  Enrolled,   // joined and not left: refused
};
struct JoinerLookup {
  JoinerStatus status = JoinerStatus::New;
  std::optional<PersonRow> row;  // the stored row when found
};
// Checks the number (UserError "身分證字號錯誤", or the declaration's
// 10 columns: declared_msg::kIdNumber) and looks it up among all people of
// the roster.
JoinerLookup LookUpJoiner(Db& db, const std::string& idno);

// A new joining record: HUPDK "2", HCOPK "N", HPRDT the work month, HDEPM the agency.
ChangeRecord NewJoining(const Session& session);

// The checks of the joining screen before posting, in order: the name's
// width and characters (NameFault), completeness,
// age, a transfer in of a civil servant or educator (same base salary before
// and after, effective on the 1st), the former agency's data, category and
// kind, military staff. Throws FieldRefusal.
void CheckJoining(const PostingContext& at, const ChangeRecord& r, const PersonRow& p);

// Sets Pdepm and HORGA ("A" for military staff, else the government level of
// the agency record) and posts the record with the roster row. Returns the
// record as stored.
ChangeRecord PostJoining(const PostingContext& at, ChangeRecord r, PersonRow p);
ChangeRecord PostJoiningInTransaction(const PostingContext& at, ChangeRecord r, PersonRow p);

// ---- Salary-point change (kind "1", or "3"/"Z", or "A"/"1") ------------------------------

// The record a salary-point change starts from: the roster values, HUPDK and
// HADDK by person class ("0": "1" and empty; "1": "3" and "Z"; "2": "A" and
// "1"), HLEVE the next higher point (see NextHigherPoint) of the points in
// force on the first day of the work month. The first form takes the
// context's roster list (the session's: the list the screen shows).
ChangeRecord NewSalaryChange(const PostingContext& at, const PersonRow& p);
ChangeRecord NewSalaryChange(const PostingContext& at, const PersonRow& p, std::string_view personClass);
// The same with the points in force already looked up (a batch looks them up
// once per category and kind).
ChangeRecord NewSalaryChange(const PostingContext& at, const PersonRow& p, std::string_view personClass,
                             const std::vector<std::string>& pointsInForce);
// HDATE and HLEVE filled, else UserError("請輸入完整資料"); then Holek/Holev
// take the roster values before the change and the record is posted.
ChangeRecord PostSalaryChange(const PostingContext& at, ChangeRecord r, const PersonRow& p);
ChangeRecord PostSalaryChangeInTransaction(const PostingContext& at, ChangeRecord r, const PersonRow& p);

// ---- Leaving (kind "3") -------------------------------------------------------------------

ChangeRecord NewLeaving(const Session& session);
// Steps before writing: completeness, a receiving agency for a transfer out,
// a transfer out of a civil servant or educator effective on the 1st.
// Throws FieldRefusal.
void CheckLeaving(const ChangeRecord& r, const PersonRow& p, const std::string& receivingAgency,
                  const WorkMonth& workMonth);
// A leaving for parental leave without pay from work month 10609 on, of a
// civil servant or educator: the screen asks about full self-payment.
bool LeavingOffersSelfPayment(const ChangeRecord& r, const PersonRow& p);
// Copies the roster values into the record and, in one transaction, replaces
// the person's transfer record of the work month (transfer out, reason "A")
// and posts the record. Returns it as stored.
ChangeRecord PostLeaving(const PostingContext& at, ChangeRecord r, const PersonRow& p, const std::string& receivingAgency);
ChangeRecord PostLeavingInTransaction(const PostingContext& at, ChangeRecord r, const PersonRow& p, const std::string& receivingAgency);

// ---- Other changes (kind "4") ------------------------------------------------------------

struct OtherChange {
  std::string option;    // HADDK, group C7: "A" identity number, "B" name, "C" birth date
  std::string newValue;  // the corrected value
  std::string date;      // HDATE
};
// The screen's checks: option and value given; a valid identity number of
// the declaration's 10 columns that belongs to nobody else in the roster or
// the history; a name that fits the roster column and that a declaration can
// carry (NameFault); a whole birth date 16 years before the effective date.
// Throws FieldRefusal ("HADDK", "VALUE").
void CheckOtherChange(Db& db, const PersonRow& p, const OtherChange& c);
// Checks, then in one transaction: for an identity number, moves every change
// record and the roster row to the new number and posts the record under it;
// otherwise posts the record and rewrites the name or birth date. Hodep keeps
// the value before the correction. Returns the record as stored.
ChangeRecord PostOtherChange(const PostingContext& at, const PersonRow& p, const OtherChange& c);
ChangeRecord PostOtherChangeInTransaction(const PostingContext& at, const PersonRow& p, const OtherChange& c);

// ---- Old-scheme parental-leave self-payment exit (kind "A", reason "3") ------------------

// Without a date: UserError("請輸入生效日期"). Posts the exit and, when
// returnToDuty, a joining "2"/"F" on the same date, in one transaction.
ChangeRecord PostSelfPaymentExit(const PostingContext& at, const PersonRow& p, const std::string& date, bool returnToDuty);

}  // namespace wm
