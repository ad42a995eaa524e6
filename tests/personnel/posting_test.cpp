/*
 * Tests the posting rules against an agency database: the field checks on a change record, the
 * roster row a joining creates, record numbering, leaving and transfer dates, salary-point
 * changes, rollback on failure, and deleting the newest change. Most tests post through the
 * AgencyFixture helpers, then read back the history count and the roster row with HistCount and
 * ReadPerson. Refusals are caught as UserError and compared with the posting_msg and declared_msg
 * texts. A refusal raised inside the write carries kWriteFailedSuffix. Months the fixture marks
 * current are expected to be stale again after every post or delete.
 */
#include "personnel/Posting.h"

#include <gtest/gtest.h>

#include "common/Errors.h"
#include "personnel/DeclaredFields.h"
#include "support/AgencyFixture.h"

using namespace wm;
using wm::test::AgencyFixture;

namespace {

// The size check comes first; without it s.size() - tail.size() would wrap around for a short s.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The message of the UserError fn throws ("" when none).
template <class Fn>
std::string Refusal(Fn&& fn) {
  // Only UserError is caught; any other exception escapes and fails the test. An empty result
  // means fn returned.
  try {
    fn();
  } catch (const UserError& e) {
    return e.what();
  }
  return {};
}

// The form a refusal takes when it is raised inside the database write: the message followed by
// kWriteFailedSuffix.
std::string Suffixed(const char* text) {
  return std::string(text) + kWriteFailedSuffix;
}

class Posting : public ::testing::Test {
 protected:
  // Each test starts from a fresh agency; ASSERT in SetUp stops it when that agency may not work.
  void SetUp() override { ASSERT_TRUE(f.MakeAgency().WorkAllowed()); }
  AgencyFixture f;
};

}  // namespace

// ---------------------------------------------------------------- field checks

TEST(PostingFieldChecks, EachFieldRefusesWithItsMessage) {
  using namespace posting_msg;
  // A joining record in work month 11302 that passes every field check; each case below changes
  // one field of a copy.
  ChangeRecord ok;
  ok.HKIND = "1";
  ok.HPRDT = "11302";
  ok.HDATE = "1130229";  // last day of a leap February
  ok.HUPDK = "2";
  ok.HADDK = "A";
  ok.HLEVK = "1";
  struct Case {
    const char* name;
    void (*change)(ChangeRecord&);
    std::string expected;
  };
  // An earlier month passes, since only dates after the work month are refused. An empty reason is
  // refused on a joining but accepted by these checks when HUPDK is 1. A blank inside the date
  // gets the declaration's not-a-whole-date message rather than kBadDate.
  const Case cases[] = {
      {"valid", [](ChangeRecord&) {}, ""},
      {"kind empty", [](ChangeRecord& r) { r.HKIND.clear(); }, kEnterKind},
      {"date empty", [](ChangeRecord& r) { r.HDATE.clear(); }, kEnterDate},
      {"no such day", [](ChangeRecord& r) { r.HDATE = "1130230"; }, kBadDate},
      {"not digits", [](ChangeRecord& r) { r.HDATE = "11302AB"; }, kBadDate},
      {"blank inside", [](ChangeRecord& r) { r.HDATE = "113 0229"; },
       declared_msg::NotWholeDate(declared_msg::kEffectiveDate)},
      {"day after month end", [](ChangeRecord& r) { r.HDATE = "1130301"; }, kDateAfterMonth},
      {"earlier month", [](ChangeRecord& r) { r.HDATE = "1100101"; }, ""},
      {"reason empty on joining", [](ChangeRecord& r) { r.HADDK.clear(); }, kEnterReason},
      {"reason empty on salary change", [](ChangeRecord& r) { r.HADDK.clear(), r.HUPDK = "1"; }, ""},
      {"salary-point kind empty", [](ChangeRecord& r) { r.HLEVK.clear(); }, kEnterLevk},
  };
  // Each case starts from a fresh copy of ok, so no change carries over to the next.
  for (const Case& c : cases) {
    ChangeRecord r = ok;
    c.change(r);
    EXPECT_EQ(Refusal([&] { ValidateFields(r, "11302"); }), c.expected) << c.name;
  }
  // The month comes from the work month while HPRDT is still empty.
  ChangeRecord r = ok;
  // With HPRDT empty, the month bound is the work month passed in: 1130331 passes against 11303
  // and is refused against 11302.
  r.HPRDT.clear();
  r.HDATE = "1130331";
  EXPECT_EQ(Refusal([&] { ValidateHDATE(r, "11303"); }), "");
  EXPECT_EQ(Refusal([&] { ValidateHDATE(r, "11302"); }), kDateAfterMonth);

  // Birth dates use the same checks: empty, no such day (0700230), a blank inside, then a valid
  // 0700228.
  EXPECT_EQ(Refusal([] { ValidatePbird(""); }), kEnterBirth);
  EXPECT_EQ(Refusal([] { ValidatePbird("0700230"); }), kBadDate);
  EXPECT_EQ(Refusal([] { ValidatePbird("070 0228"); }), declared_msg::NotWholeDate(declared_msg::kBirthDate));
  EXPECT_EQ(Refusal([] { ValidatePbird("0700228"); }), "");
}

// In work month 11305, the 31st is the last accepted effective date. The 1st of June is refused,
// with neither a history record nor a roster row written.
TEST_F(Posting, EffectiveDateOnLastDayOfWorkMonthPassesNextDayRefused) {
  f.AddJoining(f.Id(1), "1130531");
  EXPECT_EQ(f.HistCount(f.Id(1)), 1);
  EXPECT_EQ(Refusal([&] { f.AddJoining(f.Id(2), "1130601"); }), posting_msg::kDateAfterMonth);
  EXPECT_EQ(f.HistCount(f.Id(2)), 0);
  EXPECT_FALSE(ReadPerson(f.db(), f.Id(2)));
}

// A joining the declaration could not carry is refused before anything is
// written, with the sentence that names the field.
TEST_F(Posting, FieldsTheDeclarationCannotCarryAreRefusedBeforeWriting) {
  using namespace declared_msg;
  // Each case breaks one value the declaration's fixed columns cannot hold, on the record or on
  // the person, and expects the declared_msg sentence for that field.
  struct Case {
    const char* what;
    void (*change)(ChangeRecord&, PersonRow&);
    std::string refusal;
  };
  const Case cases[] = {
      {"point of three digits", [](ChangeRecord& r, PersonRow&) { r.HLEVE = "190"; }, kPoint},
      {"point of five digits", [](ChangeRecord& r, PersonRow&) { r.HLEVE = "01900"; }, kPoint},
      {"kind a letter", [](ChangeRecord& r, PersonRow&) { r.HLEVK = "A"; }, kPointKind},
      {"category 4", [](ChangeRecord& r, PersonRow&) { r.HKIND = "4"; }, kCategory},
      {"reason of two letters", [](ChangeRecord& r, PersonRow&) { r.HADDK = "AB"; }, kReason},
      {"identity number of 9", [](ChangeRecord& r, PersonRow& p) { r.HIDNO = p.Pidno = "@12345678"; }, kIdNumber},
      {"former kind of two digits", [](ChangeRecord& r, PersonRow&) { r.Holek = "10"; }, kFormerPointKind},
      {"former point of five", [](ChangeRecord& r, PersonRow&) { r.Holev = "01900"; }, kFormerPoint},
      {"birth date with a blank", [](ChangeRecord&, PersonRow& p) { p.Pbird = "070 0101"; }, NotWholeDate(kBirthDate)},
      {"wide name with two blanks", [](ChangeRecord&, PersonRow& p) { p.Pname = "王小明  ABCDEFG"; }, kWideName},
      {"wide name ending in a blank", [](ChangeRecord&, PersonRow& p) { p.Pname = "王小明ABCDEFGH "; }, kWideName},
  };
  // SCOPED_TRACE labels every failure inside the loop with the case's text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChangeRecord r = f.JoiningRecord(f.Id(1), "1130502", {});
    PersonRow p = f.JoiningPerson(f.Id(1), {});
    c.change(r, p);
    // The refusal must come before writing: no history record and no roster row for the number,
    // which for the nine-character case is the changed Pidno.
    EXPECT_EQ(Refusal([&] { PostChange(f.db(), f.session().Month(), r, p); }), c.refusal);
    EXPECT_EQ(f.HistCount(), 0);
    EXPECT_FALSE(ReadPerson(f.db(), p.Pidno));
  }
  // Within its 12 columns a name may hold two blanks; a wider one one at a time.
  for (const char* name : {"A  B", "Mary Ann Lee-Wang"}) {
    PersonRow p = f.JoiningPerson(f.Id(2), {});
    p.Pname = name;
    PostChange(f.db(), f.session().Month(), f.JoiningRecord(f.Id(2), "1130502", {}), p);
    EXPECT_EQ(ReadPerson(f.db(), f.Id(2))->Pname, name);
    // Deleting the only record also removes the roster row, so the next name posts as a fresh
    // joining of Id(2).
    DeleteNewestChange(f.db(), f.Id(2));
  }
}

// ---------------------------------------------------------------- joining, roster, numbering

TEST_F(Posting, JoiningCreatesRosterRowMirroringTheRecord) {
  // A joining is record 1, its HVDAT is the effective date itself, and the new roster row mirrors
  // the record: name, birth, category, agency, level A, point, 2/A, both dates, and PFLAG F.
  ChangeRecord r = f.AddJoining(f.Id(1), "1130502");
  EXPECT_EQ(r.Hno, 1);
  EXPECT_EQ(r.HVDAT, "1130502");
  std::optional<PersonRow> p = ReadPerson(f.db(), f.Id(1));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Pname, "王小明");
  EXPECT_EQ(p->Pbird, "0700101");
  EXPECT_EQ(p->Pkind, "1");
  EXPECT_EQ(p->Pdepm, wm::test::kAgency);
  EXPECT_EQ(p->Porga, "A");
  EXPECT_EQ(p->Pleve, "0190");
  EXPECT_EQ(p->Pupdk, "2");
  EXPECT_EQ(p->Paddk, "A");
  EXPECT_EQ(p->Pupdd, "1130502");
  EXPECT_EQ(p->Paddd, "1130502");
  EXPECT_EQ(p->PFLAG, "F");
}

// Record numbers count the person's records. After five records, the leaving is 6. Deleting it
// hands back number 6, and the next leaving reuses 6 instead of taking 7.
TEST_F(Posting, NumberingCountsRecordsAndReusesTheNumberOfADeletedRecord) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130101");
  f.AddSalaryChange(id, "1130201", "0200");
  f.AddSalaryChange(id, "1130301", "0210");
  f.AddSalaryChange(id, "1130401", "0220");
  f.AddSalaryChange(id, "1130501", "0210");
  EXPECT_EQ(f.HistCount(id), 5);
  EXPECT_EQ(f.AddLeaving(id, "1130515").Hno, 6);
  std::optional<ChangeRecord> deleted = DeleteNewestChange(f.dm(), id);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->Hno, 6);
  EXPECT_EQ(f.AddLeaving(id, "1130516").Hno, 6);
}

// The second joining is record 3 and updates the existing perc row, which takes the new name and
// PUPDK 2; Paddd keeps the first joining date.
TEST_F(Posting, PersonWhoLeftJoinsAgainUnderTheSameRosterRow) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1120101");
  f.AddLeaving(id, "1120601");
  wm::test::AgencyFixture::Joining again;
  again.leve = "0200";
  again.name = "王大明";
  EXPECT_EQ(f.AddJoining(id, "1130501", again).Hno, 3);
  EXPECT_EQ(f.db().QueryInt("select count(*) from perc"), 1);
  std::optional<PersonRow> p = ReadPerson(f.db(), id);
  EXPECT_EQ(p->Pname, "王大明");
  EXPECT_EQ(p->Pupdk, "2");
  EXPECT_EQ(p->Paddd, "1120101");  // first joining, from record 1
}

// ---------------------------------------------------------------- leaving

TEST_F(Posting, LeavingValidityDateIsTheDayBeforeExceptForReasonD) {
  // Each case posts for a different person, joined on 1100101, so leavings never collide.
  struct Case {
    const char* hdate;
    const char* reason;
    const char* hvdat;
  };
  const Case cases[] = {
      {"1130515", "B", "1130514"},  // the day before
      {"1130515", "D", "1130515"},  // the day itself
      {"1130301", "B", "1130229"},  // 2024 is a leap year
      {"1120301", "C", "1120228"},  // 2023 is not
      {"1110101", "B", "1101231"},  // across a year
  };
  int serial = 1;
  for (const Case& c : cases) {
    const std::string id = f.Id(serial++);
    f.AddJoining(id, "1100101");
    ChangeRecord r = f.AddLeaving(id, c.hdate, c.reason);
    EXPECT_EQ(r.HVDAT, c.hvdat) << c.hdate << " " << c.reason;
    // The stored leaving record carries the same HVDAT as the returned one, while the roster row's
    // Pupdd keeps the effective date.
    EXPECT_EQ(f.db().QueryText("select hvdat from hist where hidno = :id and hupdk = '3'", {{":id", id}}), c.hvdat);
    EXPECT_EQ(ReadPerson(f.db(), id)->Pupdd, c.hdate);  // the roster shows the effective date
  }
}

// A civil transfer out effective after the 1st of the work month is refused to the next work
// month. In an earlier month it must use the next 1st. Both refusals leave only the joining. On
// the 1st it passes with HVDAT the last day of the month before.
TEST_F(Posting, TransferOutAfterTheFirstIsRefusedUnlessMilitary) {
  using namespace posting_msg;
  const std::string civil = f.Id(1);
  f.AddJoining(civil, "1120101");
  EXPECT_EQ(Refusal([&] { f.AddLeaving(civil, "1130502", "A"); }), Suffixed(kLeaveTransferThisMonth));
  EXPECT_EQ(Refusal([&] { f.AddLeaving(civil, "1130415", "A"); }), Suffixed(kTransferNextFirst));
  EXPECT_EQ(f.HistCount(civil), 1);
  EXPECT_EQ(f.AddLeaving(civil, "1130501", "A").HVDAT, "1130430");

  // A military person transfers on any day (at an agency that may have them).
  ASSERT_TRUE(f.MakeAgency(wm::test::kMilitaryAgency).WorkAllowed());
  wm::test::AgencyFixture::Joining j;
  j.kind = "3";
  j.levk = "3";
  j.leve = "0100";
  const std::string soldier = f.Id(2);
  f.AddJoining(soldier, "1120101", j);
  // The soldier leaves on the 17th without a refusal, and HVDAT is still the day before.
  EXPECT_EQ(f.AddLeaving(soldier, "1130517", "A").HVDAT, "1130516");
}

// A transfer in follows the same two date rules, with its own message for the work month. Without
// a former point it is refused as missing former-agency data. A former category that does not
// match the former point kind is refused, tried both ways.
TEST_F(Posting, TransferInAfterTheFirstIsRefusedWithTheJoiningMessage) {
  using namespace posting_msg;
  wm::test::AgencyFixture::Joining j;
  j.reason = "B";
  j.hodat = "1";
  j.holek = "1";
  j.holev = "0190";
  EXPECT_EQ(Refusal([&] { f.AddJoining(f.Id(1), "1130502", j); }), Suffixed(kJoinTransferThisMonth));
  EXPECT_EQ(Refusal([&] { f.AddJoining(f.Id(1), "1130402", j); }), Suffixed(kTransferNextFirst));
  EXPECT_EQ(f.AddJoining(f.Id(1), "1130501", j).Hno, 1);

  wm::test::AgencyFixture::Joining missing = j;
  missing.holev.clear();
  EXPECT_EQ(Refusal([&] { f.AddJoining(f.Id(2), "1130501", missing); }), Suffixed(kEnterFormerAgency));
  wm::test::AgencyFixture::Joining mismatch = j;
  mismatch.hodat = "3";  // a former soldier with a civil salary-point kind
  EXPECT_EQ(Refusal([&] { f.AddJoining(f.Id(2), "1130501", mismatch); }), Suffixed(kKindMismatch));
  mismatch.hodat = "2";
  mismatch.holek = "3";
  EXPECT_EQ(Refusal([&] { f.AddJoining(f.Id(2), "1130501", mismatch); }), Suffixed(kKindMismatch));
}

TEST_F(Posting, MilitaryStaffOnlyAtAgenciesThatMayHaveThem) {
  using namespace posting_msg;
  wm::test::AgencyFixture::Joining soldier;
  soldier.kind = "3";
  soldier.levk = "3";
  soldier.leve = "0100";
  struct Case {
    const char* agency;
    const char* kind;
    const char* levk;
    std::string expected;
  };
  const Case cases[] = {
      {wm::test::kCivilOnlyAgency, "3", "3", Suffixed(kNoMilitary)},  // tenth character A, not listed
      {wm::test::kMilitaryAgency, "3", "3", ""},                      // tenth character Q
      {wm::test::kMilitaryAgency, "3", "1", Suffixed(kKindMismatch)},
      {wm::test::kMilitaryAgency, "3", "2", Suffixed(kKindMismatch)},
      {wm::test::kAgency, "1", "3", Suffixed(kKindMismatch)},
      {wm::test::kAgency, "2", "3", Suffixed(kKindMismatch)},
  };
  // A new number per case, so a passing case leaves no person that a later case would meet.
  int serial = 1;
  for (const Case& c : cases) {
    ChangeRecord r = f.JoiningRecord(f.Id(serial), "1130501", soldier);
    // The agency, category and point kind are set on the record after building it, so the
    // fixture's defaults do not decide the case.
    r.HDEPM = c.agency;
    r.HKIND = c.kind;
    r.HLEVK = c.levk;
    EXPECT_EQ(Refusal([&] { PostChange(f.dm(), r, f.JoiningPerson(f.Id(serial), soldier)); }), c.expected)
        << c.agency << " " << c.kind << c.levk;
    ++serial;
  }
}

// ---------------------------------------------------------------- salary-point changes

TEST_F(Posting, SalaryChangeOfAPersonWhoLeftBecomesLeavingZ) {
  // The salary change is dated before the leaving, on a person whose newest change is that
  // leaving. It is stored as leaving 3/Z with HVDAT equal to the effective date. The roster row
  // takes 3/Z and the new point.
  const std::string id = f.Id(1);
  f.AddJoining(id, "1120101");
  f.AddLeaving(id, "1130401");
  ChangeRecord r = f.AddSalaryChange(id, "1130301", "0200");
  EXPECT_EQ(r.HUPDK, "3");
  EXPECT_EQ(r.HADDK, "Z");
  EXPECT_EQ(r.HVDAT, "1130301");  // not moved back a day on this path
  std::optional<PersonRow> p = ReadPerson(f.db(), id);
  EXPECT_EQ(p->Pupdk, "3");
  EXPECT_EQ(p->Paddk, "Z");
  EXPECT_EQ(p->Pleve, "0200");

  // After joining again, a salary-point change stays one.
  f.AddJoining(id, "1130501");
  // Once joined again, the same kind of entry is a plain salary-point change, HUPDK 1.
  EXPECT_EQ(f.AddSalaryChange(id, "1130510", "0210").HUPDK, "1");
}

// A second salary change on the same effective date is refused inside the write and leaves two
// records; the next day is accepted as record 3.
TEST_F(Posting, OneSalaryChangePerEffectiveDateAndMonth) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1120101");
  f.AddSalaryChange(id, "1130301", "0200");
  EXPECT_EQ(Refusal([&] { f.AddSalaryChange(id, "1130301", "0210"); }), Suffixed(posting_msg::kOneSalaryChangePerDate));
  EXPECT_EQ(f.HistCount(id), 2);
  EXPECT_EQ(f.AddSalaryChange(id, "1130302", "0210").Hno, 3);
}

// Reason E for a category 1 person is accepted only on January 1, while a category 2 person may
// have it on any day.
TEST_F(Posting, AppraisalPromotionOfACivilServantOnTheFirstOfJanuary) {
  const std::string civil = f.Id(1);
  f.AddJoining(civil, "1120101");
  EXPECT_EQ(Refusal([&] { f.AddSalaryChange(civil, "1130315", "0200", "E"); }), Suffixed(posting_msg::kAppraisalDate));
  EXPECT_EQ(f.AddSalaryChange(civil, "1130101", "0200", "E").HUPDK, "1");

  wm::test::AgencyFixture::Joining educator;
  educator.kind = "2";
  f.AddJoining(f.Id(2), "1120101", educator);
  EXPECT_EQ(f.AddSalaryChange(f.Id(2), "1130315", "0200", "E").HUPDK, "1");
}

// The field checks accept an empty reason when HUPDK is 1, but posting still refuses it as
// incomplete.
TEST_F(Posting, MissingReasonOfASalaryChangeIsRefusedAtPosting) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1120101");
  EXPECT_EQ(Refusal([&] { f.AddSalaryChange(id, "1130301", "0200", ""); }), Suffixed(posting_msg::kIncomplete));
}

// ---------------------------------------------------------------- failures roll back

TEST_F(Posting, DuplicateKeyOfTwoOtherChangesIsRolledBack) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1120101");
  f.MarkMonthsCurrent({"11304"});
  // A birth correction (kind 4, reason C) with the old birth date in Hodep; posting it twice with
  // the same key must fail the second time.
  ChangeRecord other = f.FromRoster(id, "4", "1130501", "C");
  other.Hodep = "0700101";
  PersonRow p = *ReadPerson(f.db(), id);
  p.Pbird = "0700102";
  PostChange(f.dm(), other, p);
  // Marked again because the first post made month 11304 stale.
  f.MarkMonthsCurrent({"11304"});

  p.Pbird = "0700103";
  // The second post collides in the database. The message starts with the database's own text and
  // ends with the suffix. The roster row, the staleness mark and the history count all stay as
  // before, and no transaction is left open.
  const std::string message = Refusal([&] { PostChange(f.dm(), other, p); });
  EXPECT_TRUE(EndsWith(message, kWriteFailedSuffix)) << message;
  EXPECT_NE(message, kWriteFailedSuffix);  // the database's own text comes first
  EXPECT_EQ(f.HistCount(id), 2);
  EXPECT_EQ(ReadPerson(f.db(), id)->Pbird, "0700102");  // the roster row was rolled back with it
  EXPECT_EQ(f.CurrentMonthCount(), 1);                  // and so was the staleness
  EXPECT_FALSE(f.db().InTransaction());
}

// Every way of writing, whether posting a joining or a salary change, deleting, or posting and
// deleting a case event, must leave no month marked current.
TEST_F(Posting, NoMonthStaysCurrentAfterAPostOrADelete) {
  const std::string id = f.Id(1);
  f.MarkMonthsCurrent({"11303", "11304"});
  f.AddJoining(id, "1130501");
  EXPECT_EQ(f.CurrentMonthCount(), 0);
  f.MarkMonthsCurrent({"11304"});
  f.AddSalaryChange(id, "1130510", "0200");
  EXPECT_EQ(f.CurrentMonthCount(), 0);
  f.MarkMonthsCurrent({"11304"});
  DeleteNewestChange(f.dm(), id);
  EXPECT_EQ(f.CurrentMonthCount(), 0);

  CaseEvent e;
  e.SN = "A123456789113050001";
  e.HNO = 1;
  e.HIDNO = id;
  e.HUPDK = "C";
  e.HADDK = "2";
  e.HPRDT = "11305";
  f.MarkMonthsCurrent({"11304"});
  // PostCaseEvent writes one nur_hist row; DeleteCaseEvent removes it by SN and HNO.
  PostCaseEvent(f.db(), e);
  EXPECT_EQ(f.CurrentMonthCount(), 0);
  EXPECT_EQ(f.db().QueryInt("select count(*) from nur_hist"), 1);
  f.MarkMonthsCurrent({"11304"});
  DeleteCaseEvent(f.db(), e.SN, 1);
  EXPECT_EQ(f.CurrentMonthCount(), 0);
  EXPECT_EQ(f.db().QueryInt("select count(*) from nur_hist"), 0);
}

// ---------------------------------------------------------------- deleting

TEST_F(Posting, DeletingTheOnlyRecordRemovesTheRosterRow) {
  // With only the joining, deleting it removes the roster row too, and a second delete returns no
  // record.
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130501");
  ASSERT_TRUE(DeleteNewestChange(f.dm(), id));
  EXPECT_EQ(f.HistCount(id), 0);
  EXPECT_FALSE(ReadPerson(f.db(), id));
  EXPECT_FALSE(DeleteNewestChange(f.dm(), id));  // nothing left to delete
}

// After deleting the leaving, the roster row shows the salary change: 1/B, point 0200, its date as
// Pupdd. Paddd keeps the first joining date. One more delete brings back the joining's 2 and 0190.
TEST_F(Posting, DeletingTheNewestRecordShowsTheOneBeforeIt) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1120101");
  f.AddSalaryChange(id, "1120701", "0200", "B");
  f.AddLeaving(id, "1130501", "C");
  DeleteNewestChange(f.dm(), id);
  std::optional<PersonRow> p = ReadPerson(f.db(), id);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Pupdk, "1");
  EXPECT_EQ(p->Paddk, "B");
  EXPECT_EQ(p->Pleve, "0200");
  EXPECT_EQ(p->Pupdd, "1120701");
  EXPECT_EQ(p->Paddd, "1120101");
  DeleteNewestChange(f.dm(), id);
  p = ReadPerson(f.db(), id);
  EXPECT_EQ(p->Pupdk, "2");
  EXPECT_EQ(p->Pleve, "0190");
}

// The trhist row of month 11305 is inserted by hand; deleting a transfer out (reason A) removes
// it.
TEST_F(Posting, DeletingATransferOutRemovesTheTransferRecordOfTheMonth) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1120101");
  f.AddLeaving(id, "1130501", "A");
  f.db().Exec("insert into trhist (HIDNO, HPRDT, HUPDK, HADDK, TRDEP) values (:id, '11305', '3', 'A', :to)",
              {{":id", id}, {":to", wm::test::kOtherAgency}});
  DeleteNewestChange(f.dm(), id);
  EXPECT_EQ(f.db().QueryInt("select count(*) from trhist"), 0);

  // Any other leaving leaves transfer records alone.
  f.db().Exec("insert into trhist (HIDNO, HPRDT, HUPDK, HADDK, TRDEP) values (:id, '11305', '3', 'A', :to)",
              {{":id", id}, {":to", wm::test::kOtherAgency}});
  // Deleting a leaving with reason B leaves the trhist row in place.
  f.AddLeaving(id, "1130510", "B");
  DeleteNewestChange(f.dm(), id);
  EXPECT_EQ(f.db().QueryInt("select count(*) from trhist"), 1);
}

TEST_F(Posting, DeletingACorrectionPutsTheOldValueBack) {
  const std::string oldId = f.Id(1);
  const std::string newId = f.Id(2);
  f.AddJoining(oldId, "1120101");
  f.AddSalaryChange(oldId, "1120701", "0200");

  // Name correction: the roster row's name comes back from Hodep.
  ChangeRecord name = f.FromRoster(oldId, "4", "1130501", "B");
  // The name is altered directly after the correction; deleting the correction still restores the
  // name held in Hodep, not the altered one.
  name.Hodep = "王小明";
  PostChange(f.dm(), name);
  f.db().Exec("update perc set pname = '王曉明' where pidno = :id", {{":id", oldId}});
  DeleteNewestChange(f.dm(), oldId);
  EXPECT_EQ(ReadPerson(f.db(), oldId)->Pname, "王小明");

  // Identity-number correction: every record moves back to the old number.
  f.dm().Write([&] {
    f.db().Exec("UPDATE HIST SET HIDNO = :new WHERE HIDNO = :old", {{":new", newId}, {":old", oldId}});
    ChangeRecord corr = f.FromRoster(oldId, "4", "1130501", "A");
    corr.HIDNO = newId;
    corr.Hodep = oldId;
    PersonRow p = *ReadPerson(f.db(), oldId);
    f.db().Exec("delete from perc where pidno = :old", {{":old", oldId}});
    p.Pidno = newId;
    PostChangeInTransaction(f.db(), f.session().Month(), corr, p);
  });
  EXPECT_EQ(f.HistCount(newId), 3);
  ASSERT_TRUE(ReadPerson(f.db(), newId));
  // Deleting the correction moves the two earlier records back to the old number, rebuilds the old
  // roster row from the salary change, and leaves nothing under the new number.
  DeleteNewestChange(f.dm(), newId);
  EXPECT_EQ(f.HistCount(newId), 0);
  EXPECT_EQ(f.HistCount(oldId), 2);
  EXPECT_FALSE(ReadPerson(f.db(), newId));
  std::optional<PersonRow> p = ReadPerson(f.db(), oldId);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Pupdk, "1");
  EXPECT_EQ(p->Pleve, "0200");
}

TEST_F(Posting, FailedDeleteRaisesTheFixedMessageAndChangesNothing) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1120101");
  f.AddSalaryChange(id, "1120701", "0200");
  // Deleting marks months stale; with that table gone the write fails partway through.
  f.db().Exec("drop table dirty");  // staleness can no longer be recorded
  // The delete raises kWriteFailed alone, and both records and the roster point stay as before.
  EXPECT_EQ(Refusal([&] { DeleteNewestChange(f.dm(), id); }), kWriteFailed);
  EXPECT_EQ(f.HistCount(id), 2);
  EXPECT_EQ(ReadPerson(f.db(), id)->Pleve, "0200");
}

