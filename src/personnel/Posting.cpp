/*
 * Validates change records and writes them to HIST together with the roster row in PERC, and
 * undoes single records again. A posting runs CheckChange outside any transaction, then
 * PostChangeInTransaction. That step re-checks texts and lets HistTblBeforePost derive HVDAT, turn
 * a salary change after a leaving into a leaving-kind record and number it. It then runs the
 * declaration checks on the result, inserts the record, stores the roster row, refreshes the
 * person from history and marks computed months stale. Deletion undoes an other change by writing
 * back the value kept in Hodep, and case events go to NUR_HIST in the caller's transaction or one
 * of their own.
 */
#include "personnel/Posting.h"

#include <exception>
#include <functional>
#include <utility>

#include "common/DeclarationColumns.h"
#include "common/Errors.h"
#include "common/IdNumber.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "personnel/DeclaredFields.h"
#include "store/Codes.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm {

using namespace code;
namespace {

using namespace posting_msg;

// Characters [pos, pos + len) of s, as far as they exist.
std::string Mid(const std::string& s, size_t pos, size_t len) {
  // Returns "" where substr would throw for a pos past the end, so a short HDATE gives "" for its
  // day.
  if (pos >= s.size()) return {};
  return s.substr(pos, len);
}

// The refusal of a transfer dated after the 1st of a month.
[[noreturn]] void RefuseTransferDate(const ChangeRecord& r, const WorkMonth& workMonth, const char* thisMonth) {
  // A plain UserError, unlike the screen version. Work month 10608 with HDATE "1060815" gives
  // thisMonth, while "1060915" gives the next-first message.
  throw UserError(Mid(r.HDATE, 0, 5) == workMonth ? thisMonth : kTransferNextFirst);
}

// Runs body inside the caller's transaction, or in one of its own.
void InOrOwnTransaction(Db& db, const std::function<void()>& body) {
  // Either way a refusal from body propagates; inside the caller's transaction, rolling back is
  // the caller's.
  if (db.InTransaction())
    body();
  else
    WriteInTransaction(db, body);
}

// The check of a birth date as it runs when the value is assigned: for a new
// person, or when the date differs from the stored one.
void ValidateAssignedBirth(Db& db, const std::optional<PersonRow>& person) {
  // Nothing to check without a roster row; a stored row with the same birth date is not checked
  // again, so existing dates keep passing.
  if (!person) return;
  std::optional<PersonRow> stored = ReadPerson(db, person->Pidno);
  if (!stored || stored->Pbird != person->Pbird) ValidatePbird(person->Pbird);
}

// What the roster row gives the record's change line: the identity number,
// and a birth date that is new or changed, whole or none (written blank).
void CheckDeclaredPerson(Db& db, const std::optional<PersonRow>& person) {
  if (!person) return;
  // The identity number is always checked; an empty birth date is accepted, and only a new or
  // changed one must be whole.
  if (!declared::IsIdNumber(person->Pidno)) throw UserError(declared_msg::kIdNumber);
  if (person->Pbird.empty()) return;
  std::optional<PersonRow> stored = ReadPerson(db, person->Pidno);
  if (!stored || stored->Pbird != person->Pbird) CheckWholeDate(person->Pbird, declared_msg::kBirthDate);
}

}  // namespace

// ---------------------------------------------------------------- field checks

void ValidateHKIND(const ChangeRecord& r) {
  if (r.HKIND.empty()) throw UserError(kEnterKind);
}

WorkMonth PostingMonth(const ChangeRecord& r, const WorkMonth& workMonth) {
  // An empty HPRDT means the given work month; any other value must be five characters that Parse
  // accepts. Example: "10609" gives that month, while "1069" is refused.
  if (r.HPRDT.empty()) return workMonth;
  std::optional<WorkMonth> own = r.HPRDT.size() == 5 ? WorkMonth::Parse(r.HPRDT) : std::nullopt;
  if (!own) throw UserError(kDateAfterMonth);  // no date lies within a month that is none
  return *own;
}

void ValidateHDATE(const ChangeRecord& r, const WorkMonth& workMonth) {
  // Order: present, a calendar day, whole, not after the posting month's last day. Equal-width
  // YYYMMDD texts compare as dates, so "1060701" > "1060630" refuses a July date in month 10606.
  if (r.HDATE.empty()) throw UserError(kEnterDate);
  if (!IsValidRocDate(r.HDATE)) throw UserError(kBadDate);
  CheckWholeDate(r.HDATE, declared_msg::kEffectiveDate);
  if (r.HDATE > PostingMonth(r, workMonth).LastDay()) throw UserError(kDateAfterMonth);
}

void ValidateHADDK(const ChangeRecord& r) {
  if (r.HADDK.empty() && r.HUPDK != change::kSalary) throw UserError(kEnterReason);
}

void ValidateHLEVK(const ChangeRecord& r) {
  if (r.HLEVK.empty()) throw UserError(kEnterLevk);
}

void ValidatePbird(std::string_view pbird) {
  if (pbird.empty()) throw UserError(kEnterBirth);
  if (!IsValidRocDate(pbird)) throw UserError(kBadDate);
  CheckWholeDate(pbird, declared_msg::kBirthDate);
}

void ValidatePname(std::string_view name) {
  if (std::string fault = NameFault(name); !fault.empty()) throw UserError(fault);
}

void ValidateNote(std::string_view note) {
  CheckEnteredText(note, kNoteField, true);
}

void ValidateTexts(Db& db, const ChangeRecord& r, const std::optional<PersonRow>& person) {
  // The change's note is always checked; the roster name and note only when the row is new or
  // differs from the stored one.
  ValidateNote(r.HNOTE);
  if (!person) return;
  std::optional<PersonRow> stored = ReadPerson(db, person->Pidno);
  if (!stored || stored->Pname != person->Pname) ValidatePname(person->Pname);
  if (!stored || stored->Pnote != person->Pnote) ValidateNote(person->Pnote);
}

void ValidateFields(const ChangeRecord& r, const WorkMonth& workMonth) {
  // Stops at the first refusal: category, date, reason, kind.
  ValidateHKIND(r);
  ValidateHDATE(r, workMonth);
  ValidateHADDK(r);
  ValidateHLEVK(r);
}

// ---------------------------------------------------------------- queries

bool HasLeftSinceLastJoin(Db& db, const std::string& idno) {
  // Compares the highest numbers of joinings and leavings. Example: joining hno 1 and leaving hno
  // 4 give true; a later joining hno 6 gives false. No leaving gives false; a leaving with no
  // joining gives true, because joined defaults to 0.
  const int64_t joined =
      db.QueryInt("select max(hno) from hist where hidno = :sidno and hupdk = '2' ", {{":sidno", idno}}).value_or(0);
  const std::optional<int64_t> left =
      db.QueryInt("select max(hno)from hist where hidno = :sidno and hupdk = '3' ", {{":sidno", idno}});
  return left && joined < *left;
}

bool HasSalaryChangeOnDate(Db& db, const std::string& idno, const WorkMonth& month, const std::string& date) {
  return db.Exists("select * from hist where hidno = :sidno and hprdt = :sprdt and hdate = :sdate and hupdk = '1' ",
                   {{":sidno", idno}, {":sprdt", month.text()}, {":sdate", date}});
}

std::optional<std::string> FirstJoiningDate(Db& db, const std::string& idno) {
  // The lowest-numbered record that is a joining, or kind 'A' with reason '2'; nullopt when there
  // is none.
  Stmt st = db.Prepare(
      "select hdate from hist where hidno = :sidno and (hupdk = '2' or (hupdk = 'A' and haddk = '2')) "
      "order by hno limit 1");
  st.Bind(":sidno", idno);
  if (!st.Step()) return std::nullopt;
  return st.Text(0);
}

// ---------------------------------------------------------------- before post

void HistTblBeforePost(Db& db, const WorkMonth& month, ChangeRecord& r) {
  const WorkMonth workMonth = PostingMonth(r, month);

  // HVDAT starts equal to HDATE; only leavings other than death and self-payment ends move it back
  // a day below.
  r.HVDAT = r.HDATE;
  // Unlike ValidateHADDK, this also refuses an empty reason for a plain salary change.
  if (r.HLEVK.empty() || r.HLEVE.empty() || r.HDATE.empty() || r.HADDK.empty()) throw UserError(kIncomplete);

  const bool firstOfMonth = Mid(r.HDATE, 5, 2) == "01";
  const bool salaryChange = r.HUPDK == change::kSalary ||
                            (r.HUPDK == change::kLeave && r.HADDK == leave::kPointAfterLeft) ||
                            (r.HUPDK == change::kSelfPay && r.HADDK == selfpay::kPointChange);
  if (salaryChange) {
    // No salary before enrolment; a date between a later leaving and
    // rejoining is the clerk's to give.
    std::optional<std::string> joined = FirstJoiningDate(db, r.HIDNO);
    // Only the first joining counts. A joining on "1050801" appends "105年08月01日" to the message.
    if (joined && !joined->empty() && r.HDATE < *joined)
      throw UserError(std::string(kBeforeFirstJoining) + Mid(*joined, 0, 3) + "年" + Mid(*joined, 3, 2) + "月" +
                      Mid(*joined, 5, 2) + "日");
  }
  if (r.HUPDK == change::kSalary) {
    // A civil servant's appraisal change must fall on January 1st: characters 3 to 6 of "1070101"
    // are "0101".
    if (r.HKIND == category::kCivil && r.HADDK == salary::kAppraisal && Mid(r.HDATE, 3, 4) != "0101")
      throw UserError(kAppraisalDate);
    if (HasSalaryChangeOnDate(db, r.HIDNO, workMonth, r.HDATE)) throw UserError(kOneSalaryChangePerDate);
    // The kind is rewritten only after the one-per-date check, so that check looked at plain
    // salary changes alone.
    if (HasLeftSinceLastJoin(db, r.HIDNO)) {
      // A salary-point change of a person who has left; HVDAT stays HDATE.
      r.HUPDK = change::kLeave;
      r.HADDK = leave::kPointAfterLeft;
    }
  } else if (r.HUPDK == change::kJoin) {
    // These repeat the screen's joining rules as plain UserErrors, so a posting that skipped
    // CheckJoining still meets them.
    if (r.HKIND != category::kMilitary && r.HADDK == join::kTransferIn && !firstOfMonth)
      RefuseTransferDate(r, workMonth, kJoinTransferThisMonth);
    if (r.HADDK == join::kTransferIn) {
      if (r.Holek.empty() || r.Holev.empty() || r.Hodat.empty()) throw UserError(kEnterFormerAgency);
      const bool formerMilitaryKind = r.Holek == "3";
      // Former category "3" needs a kind other than "1" or "2"; any other former category needs a
      // kind other than "3".
      if ((r.Hodat == "3" && (r.Holek == "1" || r.Holek == "2")) || (r.Hodat != "3" && formerMilitaryKind))
        throw UserError(kKindMismatch);
    }
    if (r.HKIND == category::kMilitary) {
      if (r.HLEVK == "1" || r.HLEVK == "2") throw UserError(kKindMismatch);
      if (!IsMilitaryAgency(r.HDEPM)) throw UserError(kNoMilitary);
    } else if (r.HLEVK == "3") {
      throw UserError(kKindMismatch);
    }
  } else if (r.HUPDK == change::kLeave) {
    if (r.HKIND != category::kMilitary && r.HADDK == leave::kTransferOut && !firstOfMonth)
      RefuseTransferDate(r, workMonth, kLeaveTransferThisMonth);
    // Every leaving but a death is valid until the day before HDATE.
    if (r.HADDK != leave::kDeath) r.HVDAT = RocAddDays(r.HDATE, -1);
  } else if (r.HUPDK == change::kSelfPay) {
    if (r.HADDK == selfpay::kEnd) r.HVDAT = RocAddDays(r.HDATE, -1);
  }

  // Numbering: after every record the person has.
  Stmt st = db.Prepare("select * from hist where hidno = :hidno order by hno desc");
  st.Bind(":hidno", r.HIDNO);
  int count = 0;
  while (st.Step()) ++count;
  // Hno is one more than the number of the person's records, counted row by row; a first record
  // gets 1.
  r.Hno = count + 1;
}

// ---------------------------------------------------------------- rows

void InsertChangeRecord(Db& db, const ChangeRecord& r) {
  Stmt st = db.Prepare(kInsertHist);
  BindChangeRecord(st, r);
  st.Run();
}

std::vector<ChangeRecord> ReadHistory(Db& db, const std::string& idno) {
  std::vector<ChangeRecord> rows;
  Stmt st = db.Prepare("select * from hist where hidno = :hidno order by hno desc");
  st.Bind(":hidno", idno);
  const HistColumns cols(st);
  while (st.Step()) rows.push_back(cols.Read(st));
  return rows;
}

std::optional<PersonRow> ReadPerson(Db& db, const std::string& idno) {
  Stmt st = db.Prepare("select * from perc where pidno = :idno");
  st.Bind(":idno", idno);
  if (!st.Step()) return std::nullopt;
  return ReadPersonRow(st);
}

void StorePerson(Db& db, const PersonRow& p) {
  // Updates when a row with the number exists, else inserts.
  const bool exists = db.Exists("select * from perc where pidno = :idno", {{":idno", p.Pidno}});
  Stmt st = db.Prepare(exists ? kUpdatePerc : kInsertPerc);
  BindPersonRow(st, p);
  st.Run();
}

// ---------------------------------------------------------------- posting

void PostChangeInTransaction(Db& db, const WorkMonth& month, ChangeRecord& r, const std::optional<PersonRow>& person) {
  // The declaration checks follow HistTblBeforePost because it can change HUPDK, HADDK and HVDAT.
  // The record is inserted before the roster row is stored, and the refresh runs after both.
  ValidateTexts(db, r, person);
  HistTblBeforePost(db, month, r);
  // Every road that writes a record comes here: what the record and its
  // roster row carry into the declaration, as the rules above left them.
  CheckDeclaredChange(r);
  CheckDeclaredPerson(db, person);
  InsertChangeRecord(db, r);
  if (person) StorePerson(db, *person);
  RefreshPersonFromHistory(db, r.HIDNO);
  MarkMonthsStale(db);
}

void CheckChange(Db& db, const WorkMonth& month, const ChangeRecord& r, const std::optional<PersonRow>& person) {
  // In PostChange these run before the transaction opens, so their refusals come before any write.
  // HistTblBeforePost's rules are not among them and run only inside the posting.
  ValidateFields(r, month);
  ValidateAssignedBirth(db, person);
  ValidateTexts(db, r, person);
  CheckDeclaredChange(r);
  CheckDeclaredPerson(db, person);
}

ChangeRecord PostChange(Db& db, const WorkMonth& month, ChangeRecord r, const std::optional<PersonRow>& person) {
  CheckChange(db, month, r, person);
  // The returned copy carries what HistTblBeforePost set: HVDAT, Hno and a rewritten kind.
  WriteInTransaction(db, [&] { PostChangeInTransaction(db, month, r, person); });
  return r;
}

ChangeRecord PostChange(const PostingContext& at, ChangeRecord r, const std::optional<PersonRow>& person) {
  return PostChange(at.db(), at.month, std::move(r), person);
}

// ---------------------------------------------------------------- deleting

std::optional<ChangeRecord> DeleteChangeInTransaction(Db& db, const std::string& idno, int hno) {
  std::optional<ChangeRecord> found;
  {
    Stmt st = db.Prepare("select * from hist where hidno = :hidno and hno = :hno");
    st.Bind(":hidno", idno).Bind(":hno", static_cast<double>(hno));
    if (st.Step()) found = ReadChangeRecord(st);
  }
  // A missing record gives nullopt with nothing written.
  if (!found) return std::nullopt;
  const ChangeRecord& r = *found;
  const int64_t records = db.QueryInt("select count(*) from hist where hidno = :hidno", {{":hidno", idno}}).value_or(0);

  auto deleteRecord = [&](const std::string& id) {
    // Matches by work month, point and HVDAT, not by hno.
    db.Exec("delete from hist where hidno = :hidno and hprdt = :hprdt and hleve = :hleve and hvdat = :hvdat",
            {{":hidno", id}, {":hprdt", r.HPRDT}, {":hleve", r.HLEVE}, {":hvdat", r.HVDAT}});
  };

  std::string person = idno;
  // For the person's only record, the roster row goes with it.
  if (records <= 1) {
    deleteRecord(idno);
    db.Exec("delete from perc where pidno = :idno", {{":idno", idno}});
  } else if (r.HUPDK != change::kOther) {
    deleteRecord(idno);
    if (r.HUPDK == change::kLeave && r.HADDK == leave::kTransferOut)
      db.Exec("delete from trhist where hidno = :hidno and hprdt = :hprdt", {{":hidno", idno}, {":hprdt", r.HPRDT}});
  } else if (r.HADDK == other::kIdNumber) {
    // Identity-number correction: back to the old number, history included.
    db.Exec("update perc set pidno = :old where pidno = :new", {{":old", r.Hodep}, {":new", idno}});
    deleteRecord(idno);
    db.Exec("UPDATE HIST SET HIDNO = :old WHERE HIDNO = :new", {{":old", r.Hodep}, {":new", idno}});
    person = r.Hodep;
  } else if (r.HADDK == other::kName) {
    // Name and birth corrections write Hodep back into the roster row before the record is
    // deleted.
    db.Exec("update perc set pname = :old where pidno = :idno", {{":old", r.Hodep}, {":idno", idno}});
    deleteRecord(idno);
  } else {
    db.Exec("update perc set pbird = :old where pidno = :idno", {{":old", r.Hodep}, {":idno", idno}});
    deleteRecord(idno);
  }
  RefreshPersonFromHistory(db, person);
  MarkMonthsStale(db);
  return found;
}

std::optional<ChangeRecord> DeleteChange(Db& db, const std::string& idno, int hno) {
  std::optional<ChangeRecord> deleted;
  try {
    WriteInTransaction(db, [&] { deleted = DeleteChangeInTransaction(db, idno, hno); });
  } catch (const UserError&) {
    // Any refusal inside the transaction comes out as the plain write-failed message.
    throw UserError(kWriteFailed);
  }
  return deleted;
}

std::optional<ChangeRecord> DeleteNewestChange(Db& db, const std::string& idno) {
  std::optional<ChangeRecord> deleted;
  try {
    WriteInTransaction(db, [&] {
      std::optional<int64_t> newest = db.QueryInt("select max(hno) from hist where hidno = :hidno", {{":hidno", idno}});
      // With no number from max(hno), nothing is deleted and nullopt is returned.
      if (newest) deleted = DeleteChangeInTransaction(db, idno, static_cast<int>(*newest));
    });
  } catch (const UserError&) {
    throw UserError(kWriteFailed);
  }
  return deleted;
}

std::optional<ChangeRecord> DeleteNewestChange(TDM1& dm, const std::string& idno) {
  return DeleteNewestChange(dm.Database1(), idno);
}

// ---------------------------------------------------------------- case events

void PostCaseEvent(Db& db, const CaseEvent& e) {
  InOrOwnTransaction(db, [&] {
    Stmt st = db.Prepare(kInsertNurHist);
    BindCaseEvent(st, e);
    st.Run();
    // The event row is inserted first; a non-empty PEDDT is then set on it by SN and HNO.
    if (!e.PEDDT.empty())
      db.Exec("update NUR_HIST set PEDDT = :PEDDT where SN = :SN and HNO = :HNO",
              {{":PEDDT", e.PEDDT}, {":SN", e.SN}, {":HNO", static_cast<double>(e.HNO)}});
    MarkMonthsStale(db);
  });
}

void DeleteCaseEvent(Db& db, const std::string& sn, int hno) {
  InOrOwnTransaction(db, [&] {
    db.Exec("delete from NUR_HIST where SN = :sn and HNO = :hno", {{":sn", sn}, {":hno", static_cast<double>(hno)}});
    MarkMonthsStale(db);
  });
}

}  // namespace wm
