/*
 * Implements the roster and change screens' operations on top of the posting path. New...
 * functions build a starting ChangeRecord, Check... functions refuse input with a FieldRefusal
 * naming the field, and Post... functions fill derived values and hand the record to PostChange or
 * PostChangeInTransaction. Each plain Post... form calls PostChange or passes its writes to
 * at.dm.Write, while its ...InTransaction twin runs the same checks and writes directly inside the
 * caller's transaction. Leavings, other changes and self-payment exits copy the roster values in
 * first and run ValidateFields and CheckDeclaredChange before any write. Rows written beside a
 * record (trhist, moved keys, a second joining) share the record's transaction.
 */
#include "personnel/PersonnelOps.h"

#include <algorithm>
#include <charconv>

#include "common/DeclarationColumns.h"
#include "common/IdNumber.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "personnel/DeclaredFields.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/PercRecord.h"
#include "store/SalaRecord.h"
#include "store/TDM1.h"

namespace wm {

using namespace code;

namespace {

using namespace posting_msg;
using namespace personnel_msg;

// Returns "" where substr would throw std::out_of_range for a pos past the end; a five-character
// date such as "10608" gives "" for Mid(s, 5, 2), so it never matches "01".
std::string Mid(const std::string& s, size_t pos, size_t len) {
  return pos < s.size() ? s.substr(pos, len) : "";
}

// Empty text is stored as NULL.
Param Field(const char* name, const std::string& s) {
  // Only the optional trhist columns go through this; HIDNO, HPRDT, HDATE and TRDEP are bound as
  // given.
  return s.empty() ? Param(name, nullptr) : Param(name, s);
}

// The whole text must be one base-10 long: "", trailing characters or overflow give nullopt.
// "0750312" reads as 750312, while "075 0312" fails.
std::optional<long> Number(std::string_view text) {
  long v = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Category and salary-point kind agree: military staff have kind "3", the others "1" or "2".
bool KindsAgree(const std::string& kind, const std::string& levk) {
  // An empty kind passes both branches; every caller refuses an empty kind before calling this.
  if (kind == category::kMilitary) return levk != "1" && levk != "2";
  return levk != "3";
}

// The roster values that a change of an enrolled person carries.
void CopyRosterValues(ChangeRecord& r, const PersonRow& p) {
  // HIDNO through HCOPK are overwritten from the roster row, so whatever the caller had set there
  // is discarded.
  r.HIDNO = p.Pidno;
  r.HKIND = p.Pkind;
  r.HDEPM = p.Pdepm;
  r.HORGA = p.Porga;
  r.HLEVK = p.Plevk;
  r.HLEVE = p.Pleve;
  r.HCOPK = p.Pcopk;
}

// A transfer dated after the 1st: which of the two messages.
[[noreturn]] void RefuseTransferDate(const ChangeRecord& r, const WorkMonth& workMonth, const char* thisMonth) {
  // HDATE's first five characters are its YYYMM. Example: work month 10608 with HDATE "1060815"
  // gives thisMonth, while "1060915" gives the next-first message.
  throw FieldRefusal("HDATE", Mid(r.HDATE, 0, 5) == workMonth ? thisMonth : kTransferNextFirst);
}

}  // namespace

// ---------------------------------------------------------------- roster

std::string RosterSql(std::string_view personClass, std::string_view kind, std::string_view order) {
  // Only fixed texts go into the statement: the class picks a filter, the
  // category and the order are checked against their few values.
  const char* category = kind == category::kEducator   ? " AND PKIND = '2'"
                         : kind == category::kMilitary ? " AND PKIND = '3'"
                                                       : " AND PKIND = '1'";
  // The requested order is matched against this list and falls back to the first entry, so the
  // caller's text itself never enters the statement.
  const char* orders[] = {"PLEVE DESC", "PIDNO", "PNAME", "PLEVE DESC,PIDNO"};
  const char* by = orders[0];
  for (const char* o : orders)
    if (order == o) by = o;
  return std::string("SELECT * FROM PERC WHERE (") + RosterFilter(personClass) + ")" + category + " ORDER BY " + by;
}

// nullopt only when no Ccode row matches; a row with empty columns still comes back, and
// AgencyRecord::Complete tells them apart.
std::optional<AgencyRecord> ReadAgencyRecord(Db& db, const std::string& code) {
  Stmt st = db.Prepare("select * from ccode where code1 = :code");
  st.Bind(":code", code);
  if (!st.Step()) return std::nullopt;
  return AgencyRecord{st.Text("Code1"), st.Text("Code2"), st.Text("Code4")};
}

// The count is taken inside the transaction before the deletes, so it is the number of HIST rows
// removed. Any UserError raised inside, MarkMonthsStale's included, is replaced by the plain
// write-failed message.
int DeletePerson(Db& db, const std::string& idno) {
  int removed = 0;
  try {
    WriteInTransaction(db, [&] {
      removed = db.QueryInt("select count(*) from hist where hidno = :idno", {{":idno", idno}}).value_or(0);
      db.Exec("delete from hist where hidno = :idno", {{":idno", idno}});
      db.Exec("delete from perc where pidno = :idno", {{":idno", idno}});
      MarkMonthsStale(db);
    });
  } catch (const UserError&) {
    throw UserError(kWriteFailed);
  }
  return removed;
}

int DeletePerson(TDM1& dm, const std::string& idno) {
  return DeletePerson(dm.Database1(), idno);
}

// ---------------------------------------------------------------- salary points

std::vector<std::string> SalaryPointsInForce(Db& sala, const std::string& kind, const std::string& levk,
                                             const std::string& date) {
  // Sorted by sleve descending, the highest-first order NextHigherPoint expects.
  std::vector<std::string> points;
  Stmt st = sala.Prepare(std::string("select sleve from sala where ") + sql::kSalaInForce +
                         " and slevk = :slevk and skind = :skind order by sleve desc");
  st.Bind(":sdate", date).Bind(":slevk", levk).Bind(":skind", kind);
  while (st.Step()) points.push_back(st.Text(0));
  return points;
}

// Because the list is highest first, the point above current is the element before it. Example:
// {"0250","0230","0210"} with "0230" gives "0250", with "0250" (the front) gives "0250", and with
// "0190" (absent) gives "0250".
std::string NextHigherPoint(const std::vector<std::string>& points, const std::string& current) {
  if (points.empty()) return {};
  auto it = std::find(points.begin(), points.end(), current);
  if (it == points.end() || it == points.begin()) return points.front();
  return *(it - 1);
}

// Adding 160000 to a YYYMMDD number adds 16 to its year. Example: birth "0750312" reads 750312 and
// 750312 + 160000 = 910312, so date "0910312" passes and "0910311" fails.
bool IsAtLeastSixteen(std::string_view birth, std::string_view date) {
  std::optional<long> b = Number(birth), d = Number(date);
  return b && d && *b + 160000 <= *d;
}

// ---------------------------------------------------------------- joining

JoinerLookup LookUpJoiner(Db& db, const std::string& idno) {
  // A number failing the general check gets kBadIdNumber; only one passing it is tried against the
  // declaration's column rule.
  if (!IsValidIdNumber(idno)) throw FieldRefusal("HIDNO", kBadIdNumber);
  if (!declared::IsIdNumber(idno)) throw FieldRefusal("HIDNO", declared_msg::kIdNumber);
  JoinerLookup out;
  out.row = ReadPerson(db, idno);
  // No stored row means New; a row whose update and addition codes map to the left class means
  // Rejoining; any other class means Enrolled.
  if (!out.row) {
    out.status = JoinerStatus::New;
  } else if (code::PersonClassOf(out.row->Pupdk, out.row->Paddk) == std::string_view(person::kLeft)) {
    out.status = JoinerStatus::Rejoining;
  } else {
    out.status = JoinerStatus::Enrolled;
  }
  return out;
}

ChangeRecord NewJoining(const Session& session) {
  ChangeRecord r;
  r.HUPDK = change::kJoin;
  r.HCOPK = "N";
  r.HPRDT = session.MonthText();
  r.HDEPM = session.agencyCode;
  return r;
}

void CheckJoining(const PostingContext& at, const ChangeRecord& r, const PersonRow& p) {
  // The name is checked before completeness, so a bad name is refused on its own field even when
  // other fields are missing.
  if (std::string m = NameFault(p.Pname); !m.empty()) throw FieldRefusal("Pname", m);
  if (p.Pname.empty() || p.Pbird.empty() || r.HLEVK.empty() || r.HLEVE.empty() || r.HDATE.empty() || r.HADDK.empty())
    throw FieldRefusal("", kIncomplete);
  // Both dates are filled by now, so a refusal here means under 16 or a non-numeric date.
  if (!IsAtLeastSixteen(p.Pbird, r.HDATE)) throw FieldRefusal("", kUnderSixteen);

  const WorkMonth& workMonth = at.month;
  // For a non-military transfer in, the base salary of the new category, kind and point must equal
  // that of the former ones (Hodat, Holek, Holev), both looked up on the first day of the work
  // month.
  if (r.HKIND != category::kMilitary && r.HADDK == join::kTransferIn) {
    const std::string first = workMonth.FirstDay();
    if (at.dm.BaseSalary(r.HKIND, r.HLEVK, r.HLEVE, first) != at.dm.BaseSalary(r.Hodat, r.Holek, r.Holev, first))
      throw FieldRefusal("HLEVE", kTransferPointsDiffer);
    // The transfer must then take effect on the 1st, read from HDATE's last two characters.
    if (Mid(r.HDATE, 5, 2) != "01") RefuseTransferDate(r, workMonth, kJoinTransferThisMonth);
  }
  if (r.HADDK == join::kTransferIn) {
    // Any transfer in, military included, needs all three former values, and the former category
    // and kind must agree by the same rule as the new ones.
    if (r.Holek.empty() || r.Holev.empty() || r.Hodat.empty()) throw FieldRefusal("", kEnterFormerAgency);
    if (!KindsAgree(r.Hodat, r.Holek)) throw FieldRefusal("", kKindMismatch);
  }
  if (!KindsAgree(r.HKIND, r.HLEVK)) throw FieldRefusal("", kKindMismatch);
  if (r.HKIND == category::kMilitary && !IsMilitaryAgency(r.HDEPM)) throw FieldRefusal("", kNoMilitary);
}

namespace {

// The values the joining screen sets before it posts.
void CompleteJoining(TDM1& dm, ChangeRecord& r, PersonRow& p) {
  // The roster row takes the record's agency.
  p.Pdepm = r.HDEPM;
  if (r.HKIND == category::kMilitary) {
    // Military staff get level "A"; anyone else takes Code4 of the agency's Ccode row, or "" when
    // the agency has none.
    r.HORGA = "A";
  } else {
    std::optional<AgencyRecord> agency = ReadAgencyRecord(dm.Database1(), r.HDEPM);
    r.HORGA = agency ? agency->level : std::string();
  }
  // For any reason but a transfer in the former values are cleared, so values left from an earlier
  // transfer entry are not posted.
  if (r.HADDK != join::kTransferIn) {
    r.Hodat.clear();
    r.Holek.clear();
    r.Holev.clear();
  }
}

}  // namespace

ChangeRecord PostJoining(const PostingContext& at, ChangeRecord r, PersonRow p) {
  // The completion runs before PostChange, so its checks and the stored roster row both see the
  // completed values.
  CompleteJoining(at.dm, r, p);
  return PostChange(at, std::move(r), p);
}

ChangeRecord PostJoiningInTransaction(const PostingContext& at, ChangeRecord r, PersonRow p) {
  CompleteJoining(at.dm, r, p);
  // The same checks as PostChange, but no transaction is opened and refusals reach the caller
  // unchanged.
  CheckChange(at.db(), at.month, r, p);
  PostChangeInTransaction(at.db(), at.month, r, p);
  return r;
}

// ---------------------------------------------------------------- salary-point change

ChangeRecord NewSalaryChange(const PostingContext& at, const PersonRow& p) {
  return NewSalaryChange(at, p, at.personClass);
}

ChangeRecord NewSalaryChange(const PostingContext& at, const PersonRow& p, std::string_view personClass) {
  return NewSalaryChange(at, p, personClass,
                         SalaryPointsInForce(at.dm.saladb(), p.Pkind, p.Plevk, at.month.FirstDay()));
}

ChangeRecord NewSalaryChange(const PostingContext& at, const PersonRow& p, std::string_view personClass,
                             const std::vector<std::string>& pointsInForce) {
  ChangeRecord r;
  CopyRosterValues(r, p);
  r.HPRDT = at.month.text();
  // Left and self-paying persons get their own change kind and reason; anyone else gets a plain
  // salary change with no reason, which ValidateHADDK allows.
  if (personClass == person::kLeft) {
    r.HUPDK = change::kLeave;
    r.HADDK = leave::kPointAfterLeft;
  } else if (personClass == person::kSelfPaying) {
    r.HUPDK = change::kSelfPay;
    r.HADDK = selfpay::kPointChange;
  } else {
    r.HUPDK = change::kSalary;
  }
  // Empty when no points are in force for the category and kind; CompleteSalaryChange then refuses
  // the record unless HLEVE was filled in.
  r.HLEVE = NextHigherPoint(pointsInForce, p.Pleve);
  return r;
}

namespace {

void CompleteSalaryChange(ChangeRecord& r, const PersonRow& p) {
  // Holek and Holev take the roster's kind and point before the change, so the record keeps what
  // it replaced.
  if (r.HDATE.empty() || r.HLEVE.empty()) throw UserError(kIncomplete);
  r.Holek = p.Plevk;
  r.Holev = p.Pleve;
}

}  // namespace

ChangeRecord PostSalaryChange(const PostingContext& at, ChangeRecord r, const PersonRow& p) {
  CompleteSalaryChange(r, p);
  // No roster row is passed, so the posting stores no PERC row of its own.
  return PostChange(at, std::move(r));
}

ChangeRecord PostSalaryChangeInTransaction(const PostingContext& at, ChangeRecord r, const PersonRow& p) {
  CompleteSalaryChange(r, p);
  CheckChange(at.db(), at.month, r);
  PostChangeInTransaction(at.db(), at.month, r);
  return r;
}

// ---------------------------------------------------------------- leaving

ChangeRecord NewLeaving(const Session& session) {
  ChangeRecord r;
  r.HUPDK = change::kLeave;
  r.HPRDT = session.MonthText();
  return r;
}

void CheckLeaving(const ChangeRecord& r, const PersonRow& p, const std::string& receivingAgency,
                  const WorkMonth& workMonth) {
  // Only HDATE and HADDK are required; any reason but a transfer out ends the checks here.
  if (r.HDATE.empty() || r.HADDK.empty()) throw FieldRefusal("", kLeaveIncomplete);
  if (r.HADDK != leave::kTransferOut) return;
  if (receivingAgency.empty()) throw FieldRefusal("", kChooseReceivingAgency);
  // Military staff may transfer out on any day; everyone else only on the 1st.
  if (p.Pkind != category::kMilitary && Mid(r.HDATE, 5, 2) != "01")
    RefuseTransferDate(r, workMonth, kLeaveTransferThisMonth);
}

bool LeavingOffersSelfPayment(const ChangeRecord& r, const PersonRow& p) {
  // HPRDT and the literal are both five-character YYYMM texts, so text order is month order:
  // "10612" passes and "10608" does not.
  return r.HADDK == leave::kParentalLeave && r.HPRDT >= "10609" && p.Pkind != category::kMilitary;
}

namespace {

// The leaving's writes: the transfer record of a transfer out, then the record.
void WriteLeaving(const PostingContext& at, ChangeRecord& r, const std::string& receivingAgency) {
  Db& db = at.db();
  // Any trhist row of the same person and work month is deleted first, so reposting leaves one
  // row. The row is written with change kind '3' and reason 'A' whatever r holds, and empty
  // optional fields as NULL.
  if (r.HADDK == leave::kTransferOut) {
    db.Exec("delete from trhist where hidno = :hidno and hprdt = :hprdt", {{":hidno", r.HIDNO}, {":hprdt", r.HPRDT}});
    db.Exec(
        "insert into trhist (HIDNO, HPRDT, HLEVE, HDATE, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, HCOPK, TRDEP) "
        "values (:HIDNO, :HPRDT, :HLEVE, :HDATE, '3', :HDEPM, :HKIND, :HORGA, 'A', :HLEVK, :HCOPK, :TRDEP)",
        {{":HIDNO", r.HIDNO},
         {":HPRDT", r.HPRDT},
         Field(":HLEVE", r.HLEVE),
         {":HDATE", r.HDATE},
         Field(":HDEPM", r.HDEPM),
         Field(":HKIND", r.HKIND),
         Field(":HORGA", r.HORGA),
         Field(":HLEVK", r.HLEVK),
         Field(":HCOPK", r.HCOPK),
         {":TRDEP", receivingAgency}});
  }
  // The record is posted without a roster row.
  PostChangeInTransaction(db, at.month, r);
}

}  // namespace

ChangeRecord PostLeaving(const PostingContext& at, ChangeRecord r, const PersonRow& p,
                         const std::string& receivingAgency) {
  // The roster values are copied before validation, so the checks see the person's stored category
  // and kind. CheckDeclaredChange runs again inside PostChangeInTransaction.
  CopyRosterValues(r, p);
  ValidateFields(r, at.month);
  CheckDeclaredChange(r);
  // The trhist write and the posting share one Write call, so a refusal in the posting also undoes
  // the trhist row.
  at.dm.Write([&] { WriteLeaving(at, r, receivingAgency); });
  return r;
}

ChangeRecord PostLeavingInTransaction(const PostingContext& at, ChangeRecord r, const PersonRow& p,
                                      const std::string& receivingAgency) {
  CopyRosterValues(r, p);
  ValidateFields(r, at.month);
  CheckDeclaredChange(r);
  WriteLeaving(at, r, receivingAgency);
  return r;
}

// ---------------------------------------------------------------- other changes

void CheckOtherChange(Db& db, const PersonRow& p, const OtherChange& c) {
  // An empty option or value is refused first, so the branches below always have a value.
  if (c.option.empty() || c.newValue.empty()) throw FieldRefusal("HADDK", kOtherIncomplete);
  // "A" is an identity number and "B" a name; any other option is handled as a birth date.
  if (c.option == "A") {
    if (!IsValidIdNumber(c.newValue)) throw FieldRefusal("VALUE", kBadIdNumber);
    if (!declared::IsIdNumber(c.newValue)) throw FieldRefusal("VALUE", declared_msg::kIdNumber);
    // The number of someone else: the correction would merge two people.
    if (c.newValue != p.Pidno && (db.Exists("select * from perc where pidno = :idno", {{":idno", c.newValue}}) ||
                                  db.Exists("select * from hist where hidno = :idno", {{":idno", c.newValue}})))
      throw FieldRefusal("VALUE", kIdNumberTaken);
  } else if (c.option == "B") {
    if (std::string m = NameFault(c.newValue); !m.empty()) throw FieldRefusal("VALUE", m);
  } else {
    if (c.newValue.empty()) throw FieldRefusal("VALUE", kEnterBirth);
    // The value must be a calendar day, then a whole seven-digit date, then at least 16 years
    // before c.date.
    if (!IsValidRocDate(c.newValue)) throw FieldRefusal("VALUE", kBadDate);
    if (!declared::IsWholeDate(c.newValue))
      throw FieldRefusal("VALUE", declared_msg::NotWholeDate(declared_msg::kBirthDate));
    if (!IsAtLeastSixteen(c.newValue, c.date)) throw FieldRefusal("VALUE", kUnderSixteen);
  }
}

namespace {

// The other change's record and roster row after the checks; then its writes.
struct OtherChangeRows {
  ChangeRecord record;
  PersonRow after;
};

// The checks query the database before any record is built, so a taken number is refused before
// the writes start.
OtherChangeRows PrepareOtherChange(const PostingContext& at, const PersonRow& p, const OtherChange& c) {
  Db& db = at.db();
  CheckOtherChange(db, p, c);
  ChangeRecord r;
  CopyRosterValues(r, p);
  r.HUPDK = change::kOther;
  r.HPRDT = at.month.text();
  r.HDATE = c.date;
  r.HADDK = c.option;
  PersonRow after = p;
  // Hodep keeps the value before the correction; for "A" the record itself is filed under the new
  // number.
  if (c.option == "A") {
    r.HIDNO = c.newValue;
    r.Hodep = p.Pidno;
    after.Pidno = c.newValue;
  } else if (c.option == "B") {
    r.Hodep = p.Pname;
    after.Pname = c.newValue;
  } else {
    r.Hodep = p.Pbird;
    after.Pbird = c.newValue;
  }
  // Validated only after HDATE and HADDK are taken from c.
  ValidateFields(r, at.month);
  CheckDeclaredChange(r);
  return {std::move(r), std::move(after)};
}

void WriteOtherChange(const PostingContext& at, const PersonRow& p, const OtherChange& c, OtherChangeRows& rows) {
  Db& db = at.db();
  // HIST and PERC move to the new number before posting, so numbering counts the person's earlier
  // records and StorePerson finds and updates the moved row; an unchanged number skips both moves.
  if (c.option == "A" && c.newValue != p.Pidno) {
    db.Exec("UPDATE HIST SET HIDNO = :new WHERE HIDNO = :old", {{":new", c.newValue}, {":old", p.Pidno}});
    db.Exec("update perc set pidno = :new where pidno = :old", {{":new", c.newValue}, {":old", p.Pidno}});
  }
  PostChangeInTransaction(db, at.month, rows.record, rows.after);
}

}  // namespace

ChangeRecord PostOtherChange(const PostingContext& at, const PersonRow& p, const OtherChange& c) {
  OtherChangeRows rows = PrepareOtherChange(at, p, c);
  at.dm.Write([&] { WriteOtherChange(at, p, c, rows); });
  return rows.record;
}

ChangeRecord PostOtherChangeInTransaction(const PostingContext& at, const PersonRow& p, const OtherChange& c) {
  OtherChangeRows rows = PrepareOtherChange(at, p, c);
  WriteOtherChange(at, p, c, rows);
  return rows.record;
}

// ---------------------------------------------------------------- old-scheme self-payment exit

ChangeRecord PostSelfPaymentExit(const PostingContext& at, const PersonRow& p, const std::string& date,
                                 bool returnToDuty) {
  // Only the date's presence is checked here; ValidateFields checks the rest before any write.
  if (date.empty()) throw UserError(kEnterDate);
  ChangeRecord exit;
  CopyRosterValues(exit, p);
  exit.HUPDK = change::kSelfPay;
  exit.HADDK = selfpay::kEnd;
  exit.HPRDT = at.month.text();
  exit.HDATE = date;
  ValidateFields(exit, at.month);
  CheckDeclaredChange(exit);
  Db& db = at.db();
  // The exit is posted first, so the joining numbers after it, and both are written or neither.
  at.dm.Write([&] {
    PostChangeInTransaction(db, at.month, exit);
    if (returnToDuty) {
      ChangeRecord join;
      CopyRosterValues(join, p);
      join.HUPDK = change::kJoin;
      join.HADDK = join::kBackFromLeave;
      join.HPRDT = exit.HPRDT;
      join.HDATE = date;
      PostChangeInTransaction(db, at.month, join);
    }
  });
  return exit;
}

}  // namespace wm
