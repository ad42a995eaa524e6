#pragma once
// Posting of change records (HIST) and case events (NUR_HIST): the one way
// every screen and batch operation writes or deletes a person's history.
//
//   ChangeRecord r;  r.HIDNO = ...; r.HUPDK = "2"; ...   // fields as the screen fills them
//   ValidateHDATE(r, session.Month());                   // field checks, when a value is typed
//   PostChange(dm, r, person);                            // checks, numbering, roster, stale months
//   DeleteNewestChange(dm, idno);                          // undo the newest record
//
// Refusals are UserError with the clerk's message. PostChange and the
// deletions run in one transaction of their own and add the write-failure
// text; the ...InTransaction forms do the same work inside a transaction the
// caller holds (a screen that writes more rows with the record) and let the
// bare error through.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/WorkMonth.h"
#include "personnel/PostingContext.h"
#include "store/Db.h"
#include "store/HistRecord.h"
#include "store/NurRecord.h"
#include "store/PercRecord.h"

namespace wm {

class TDM1;
struct Session;

namespace posting_msg {
inline constexpr const char* kEnterKind = "請輸入身分別";
inline constexpr const char* kEnterDate = "請輸入生效日期";
inline constexpr const char* kBadDate = "請輸入正確日期格式";
inline constexpr const char* kDateAfterMonth = "作業日期不得大於作業月份";
inline constexpr const char* kEnterReason = "請輸入異動原因";
inline constexpr const char* kEnterLevk = "請輸入俸點類別";
inline constexpr const char* kEnterBirth = "請輸入出生日期";
inline constexpr const char* kIncomplete = "請輸入完整資料";
inline constexpr const char* kAppraisalDate = "公務人員考績晉級之生效日期請輸入[民國年01月01日]";
inline constexpr const char* kOneSalaryChangePerDate = "當月只能有一筆相同生效日之變俸!";
inline constexpr const char* kJoinTransferThisMonth = "當月2日(含)以後加入之轉調人員請於下個作業月份辦理異動!";
inline constexpr const char* kLeaveTransferThisMonth = "當月2日(含)以後之轉調人員請於下個作業月份辦理異動!";
inline constexpr const char* kTransferNextFirst = "每月2日(含)以後轉調人員之生效日期請輸入次月1日!";
inline constexpr const char* kEnterFormerAgency = "請輸入原機關資料";
inline constexpr const char* kKindMismatch = "身份別與俸點類別不配合";
inline constexpr const char* kNoMilitary = "本機關應無軍職人員";
// A salary-point change dated before the person's first joining; the date
// (YYY年MM月DD日) follows.
inline constexpr const char* kBeforeFirstJoining = "俸點變更之生效日期不得早於初次加入日期";
// The fields named in the refusals of names and notes.
inline constexpr const char* kNameField = "姓名";
inline constexpr const char* kNoteField = "備註";
}  // namespace posting_msg

// ---- Field checks (throw UserError) ----------------------------------------

void ValidateHKIND(const ChangeRecord& r);
// The month is the record's HPRDT; workMonth stands in while HPRDT is empty.
// The month a record posts under: its own HPRDT when it has one (a record
// read back, a batch row of another month), else the work month it is
// entered in. Every check of the record and its numbering use this one month.
WorkMonth PostingMonth(const ChangeRecord& r, const WorkMonth& workMonth);
void ValidateHDATE(const ChangeRecord& r, const WorkMonth& workMonth);
void ValidateHADDK(const ChangeRecord& r);
// On assigning HLEVK or HLEVE.
void ValidateHLEVK(const ChangeRecord& r);
void ValidatePbird(std::string_view pbird);
inline void ValidatePbird(const PersonRow& p) {
  ValidatePbird(p.Pbird);
}
// Dates must be whole (DeclaredFields.h: a blank inside is refused, though
// the date checks read a date without its blanks).
// Names and notes go into the declaration file: a control character or a
// character without a Big5 form is refused with a UserError that names it
// (TextFaultMessage); a name also by its width (NameFault). A note may hold
// line breaks.
void ValidatePname(std::string_view name);
void ValidateNote(std::string_view note);
// The texts a post would store: the record's note, and the roster row's name
// and note where they are new (a new person, or a value that differs from
// the stored one; a stored value is left to its correction).
void ValidateTexts(Db& db, const ChangeRecord& r, const std::optional<PersonRow>& person);
// HKIND, HDATE, HADDK and HLEVK in that order: what a screen or batch has
// assigned before it posts.
void ValidateFields(const ChangeRecord& r, const WorkMonth& workMonth);

// ---- Queries of the posting checks ------------------------------------------

// The person's newest leaving has a higher Hno than their newest joining.
bool HasLeftSinceLastJoin(Db& db, const std::string& idno);
bool HasSalaryChangeOnDate(Db& db, const std::string& idno, const WorkMonth& month, const std::string& date);
// The effective date of the person's first joining (kind "2", or "A" reason
// "2"), nothing when the person has none.
std::optional<std::string> FirstJoiningDate(Db& db, const std::string& idno);

// The before-post rules, in order: HVDAT, completeness, the rules of the
// change kind (may turn a salary-point change into a leaving "3"/"Z"; a
// salary-point change, "1", "3"/"Z" or "A"/"1", dated before the person's
// first joining is refused), and Hno, in the record's PostingMonth.
void HistTblBeforePost(Db& db, const WorkMonth& month, ChangeRecord& r);

// ---- Rows --------------------------------------------------------------------

void InsertChangeRecord(Db& db, const ChangeRecord& r);
// The person's records, newest (highest Hno) first.
std::vector<ChangeRecord> ReadHistory(Db& db, const std::string& idno);
std::optional<PersonRow> ReadPerson(Db& db, const std::string& idno);
// Inserts the row, or rewrites every column of the row with its Pidno.
void StorePerson(Db& db, const PersonRow& p);

// ---- Posting -------------------------------------------------------------------

// Field checks and ValidateTexts (plain message), then in one transaction: the before-post
// rules, the record, the roster row (when given), RefreshPersonFromHistory,
// MarkMonthsStale, commit. A refusal or database error inside rolls back and
// raises UserError(text + "，資料寫入失敗，請重新處理"). Returns the record as
// stored (HVDAT, Hno, and HUPDK/HADDK after a "Z" conversion).
ChangeRecord PostChange(Db& db, const WorkMonth& month, ChangeRecord r,
                        const std::optional<PersonRow>& person = std::nullopt);
ChangeRecord PostChange(const PostingContext& at, ChangeRecord r,
                        const std::optional<PersonRow>& person = std::nullopt);
// The checks PostChange makes before its transaction: ValidateFields, the
// birth date of a new or changed roster row (ValidatePbird), ValidateTexts,
// then what the record and the row carry into the declaration
// (CheckDeclaredChange, the identity number and birth date of the row).
void CheckChange(Db& db, const WorkMonth& month, const ChangeRecord& r,
                 const std::optional<PersonRow>& person = std::nullopt);
// The transaction's content, for a caller that holds the transaction. No
// field checks but ValidateTexts and, after the before-post rules, what the
// record and the row carry into the declaration; errors pass unchanged.
void PostChangeInTransaction(Db& db, const WorkMonth& month, ChangeRecord& r,
                             const std::optional<PersonRow>& person = std::nullopt);

// ---- Deleting --------------------------------------------------------------------

// Deletes the person's record with this Hno and undoes what it did: a
// transfer-out leaving (3/A) takes the person's TRHIST row of the record's month
// with it; an other change (4) puts back the value kept in Hodep (A identity
// number, moving the history back to the old number; B name; any other
// option birth date). Then RefreshPersonFromHistory (removing the roster row
// with the last record) and MarkMonthsStale. Returns the deleted record, or
// nothing when there is no such record. Failure: UserError("資料寫入失敗，請重新處理").
std::optional<ChangeRecord> DeleteChange(Db& db, const std::string& idno, int hno);
// The same for the newest record (highest Hno).
std::optional<ChangeRecord> DeleteNewestChange(Db& db, const std::string& idno);
std::optional<ChangeRecord> DeleteNewestChange(TDM1& dm, const std::string& idno);
// The transaction's content of DeleteChange; errors pass unchanged.
std::optional<ChangeRecord> DeleteChangeInTransaction(Db& db, const std::string& idno, int hno);

// ---- Case events (NUR_HIST) -------------------------------------------------------
// Write or remove one event and mark every month stale. Inside the caller's
// transaction when there is one, else in one of their own (failure:
// UserError(text + "，資料寫入失敗，請重新處理")).
void PostCaseEvent(Db& db, const CaseEvent& e);
void DeleteCaseEvent(Db& db, const std::string& sn, int hno);

}  // namespace wm
