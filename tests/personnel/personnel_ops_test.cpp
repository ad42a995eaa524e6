// Operations of the roster and change screens around the posting of a change
// record, on a real agency database.
#include <gtest/gtest.h>

#include "personnel/PersonnelOps.h"
#include "support/AgencyFixture.h"

namespace wm {
namespace {

using test::AgencyFixture;

class PersonnelOpsTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp ends the test before its body when the fresh agency is not allowed to work, so
  // no test runs against a refusing agency.
  void SetUp() override { ASSERT_TRUE(f.MakeAgency().WorkAllowed()); }
  Db& db() { return f.db(); }
  PersonRow Person(const std::string& idno) { return ReadPerson(db(), idno).value(); }
  // Runs fn and returns what() of any std::exception it throws, or "(accepted)" when it returns
  // normally, so one EXPECT_EQ can compare either an exact refusal text or success.
  std::string Message(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(accepted)";
  }
  // Ids of the roster rows that RosterSql selects for a person class and category, ordered by
  // PIDNO and read from the Pidno column; the category defaults to "1".
  std::vector<std::string> Roster(const std::string& personClass, const std::string& kind = "1") {
    std::vector<std::string> ids;
    Stmt st = db().Prepare(RosterSql(personClass, kind, "PIDNO"));
    while (st.Step()) ids.push_back(st.Text("Pidno"));
    return ids;
  }
  AgencyFixture f;
};

// Which roster class a person falls in is decided by the roster row's newest change: joined people
// are in class 0, people who left are in class 1, and old-scheme self-payers are placed by PADDK
// under PUPDK 'A'.
TEST_F(PersonnelOpsTest, RosterClassesFollowTheNewestChange) {
  const std::string a = f.Id(1), b = f.Id(2);
  f.AddJoining(a, "1130401");
  f.AddJoining(b, "1130401");
  using V = std::vector<std::string>;
  // Ordered by PIDNO, so Id(1) is expected before Id(2).
  EXPECT_EQ(Roster("0"), (V{a, b}));
  EXPECT_EQ(Roster("1"), V{});

  f.AddLeaving(a, "1130501");
  EXPECT_EQ(Roster("0"), V{b});
  EXPECT_EQ(Roster("1"), V{a});

  f.AddJoining(a, "1130510");  // joins again: the roster row is reused
  EXPECT_EQ(Roster("0"), (V{a, b}));
  EXPECT_EQ(Roster("1"), V{});
  EXPECT_EQ(Roster("0", "2"), V{});  // category filter
  // Joining, leaving and joining again gives three history records under the one roster row.
  EXPECT_EQ(f.HistCount(a), 3);

  // Old-scheme self-payers: running in class 2, exited in class 1.
  db().Exec("update perc set pupdk = 'A', paddk = '2' where pidno = :id", {{":id", b}});
  // With PUPDK 'A' and PADDK '2' set directly on the row, b is listed in class 2.
  EXPECT_EQ(Roster("2"), V{b});
  // PADDK '3' under PUPDK 'A' moves b to class 1. It also drops b from class 0, whose clause
  // excludes PUPDK 'A' as well as '3'.
  db().Exec("update perc set pupdk = 'A', paddk = '3' where pidno = :id", {{":id", b}});
  EXPECT_EQ(Roster("1"), V{b});
  EXPECT_EQ(Roster("0"), V{a});
}

// Only known texts reach the statement. An unknown class such as "9" gets the class 0 clause, a
// quoted category falls back to '1', and an order column with a statement after it becomes ORDER
// BY PLEVE DESC.
TEST_F(PersonnelOpsTest, RosterSqlTakesOnlyItsFixedTexts) {
  EXPECT_EQ(RosterSql("0", "2", "PNAME"),
            "SELECT * FROM PERC WHERE (PUPDK <> '3' and PUPDK <> 'A') AND PKIND = '2' ORDER BY PNAME");
  EXPECT_EQ(RosterSql("9", "1' or '1'='1", "PIDNO; drop table perc"),
            "SELECT * FROM PERC WHERE (PUPDK <> '3' and PUPDK <> 'A') AND PKIND = '1' ORDER BY PLEVE DESC");
}

TEST_F(PersonnelOpsTest, DeletingAPersonRemovesEveryRecordAndMarksEveryMonthStale) {
  const std::string a = f.Id(1), b = f.Id(2);
  f.AddJoining(a, "1130101");
  f.AddSalaryChange(a, "1130201", "0200");
  f.AddSalaryChange(a, "1130301", "0210");
  f.AddSalaryChange(a, "1130401", "0220");
  f.AddLeaving(a, "1130501");
  f.AddJoining(b, "1130101");
  ASSERT_EQ(f.HistCount(a), 5);
  // Four months are marked as already computed; deleting any person with records in them is
  // expected to make every one stale again.
  f.MarkMonthsCurrent({"11301", "11302", "11303", "11304"});
  ASSERT_EQ(f.CurrentMonthCount(), 4);

  // The return value is the number of history records removed: one joining, three salary changes
  // and one leaving.
  EXPECT_EQ(DeletePerson(f.dm(), a), 5);
  EXPECT_EQ(f.HistCount(a), 0);
  EXPECT_FALSE(ReadPerson(db(), a));
  EXPECT_EQ(f.CurrentMonthCount(), 0);
  EXPECT_EQ(f.HistCount(b), 1);  // nobody else touched
  EXPECT_TRUE(ReadPerson(db(), b));

  // The number is bound, never pasted into the statement.
  EXPECT_EQ(DeletePerson(f.dm(), "X' or '1'='1"), 0);
  // b's record still being there shows the quoted text matched no row.
  EXPECT_EQ(f.HistCount(b), 1);
  EXPECT_TRUE(ReadPerson(db(), b));
}

// The points are listed highest first. 0190 steps to 0200 and 0210 to 0220; the top point 0220
// stays 0220. A current point not in the list, such as 0195 or an empty one, gives the top point
// rather than the nearest. An empty list gives an empty result.
TEST(SalaryPointsTest, NextHigherPoint) {
  const std::vector<std::string> points = {"0220", "0210", "0200", "0190"};
  struct Case {
    const char* current;
    const char* expected;
  } cases[] = {{"0190", "0200"}, {"0210", "0220"}, {"0220", "0220"}, {"0195", "0220"}, {"", "0220"}};
  for (const Case& c : cases) EXPECT_EQ(NextHigherPoint(points, c.current), c.expected) << c.current;
  EXPECT_EQ(NextHigherPoint({}, "0190"), "");
}

// Dates are three digits of year, then month and day. Born 0780512, the person is sixteen on
// 0940512 but not on 0940511. An empty or non-digit birth date never counts as sixteen.
TEST(AgeTest, SixteenFullYears) {
  EXPECT_TRUE(IsAtLeastSixteen("0780512", "0940512"));
  EXPECT_FALSE(IsAtLeastSixteen("0780512", "0940511"));
  EXPECT_FALSE(IsAtLeastSixteen("", "0940512"));
  EXPECT_FALSE(IsAtLeastSixteen("078x512", "0940512"));
}

// Points of the salary table in force for a category and point kind on a date, highest first; a
// date with no table in force in the fixture's data gives an empty list.
TEST_F(PersonnelOpsTest, SalaryPointsOfTheTableInForce) {
  EXPECT_EQ(SalaryPointsInForce(f.dm().saladb(), "1", "1", "1130501"),
            (std::vector<std::string>{"0220", "0210", "0200", "0190"}));
  EXPECT_EQ(SalaryPointsInForce(f.dm().saladb(), "3", "3", "1130501"), (std::vector<std::string>{"0110", "0100"}));
  EXPECT_TRUE(SalaryPointsInForce(f.dm().saladb(), "1", "1", "1210101").empty());
}

// New for a number with no roster row, Enrolled for a person whose newest change is a joining, and
// Rejoining for one who left. Rejoining returns the stored row. A number failing its check is
// refused with 身分證字號錯誤.
TEST_F(PersonnelOpsTest, LookUpJoiner) {
  const std::string a = f.Id(1), b = f.Id(2);
  f.AddJoining(a, "1130401");
  f.AddJoining(b, "1130401");
  f.AddLeaving(b, "1130501");
  EXPECT_EQ(LookUpJoiner(db(), f.Id(3)).status, JoinerStatus::New);
  EXPECT_EQ(LookUpJoiner(db(), a).status, JoinerStatus::Enrolled);
  JoinerLookup back = LookUpJoiner(db(), b);
  EXPECT_EQ(back.status, JoinerStatus::Rejoining);
  EXPECT_EQ(back.row->Pname, "王小明");
  EXPECT_EQ(Message([&] { LookUpJoiner(db(), "A123456788"); }), "身分證字號錯誤");
}

TEST_F(PersonnelOpsTest, JoiningChecks) {
  AgencyFixture::Joining j;
  auto check = [&](const std::string& date, const AgencyFixture::Joining& jj) {
    return Message([&] { CheckJoining(f.dm(), f.JoiningRecord(f.Id(1), date, jj), f.JoiningPerson(f.Id(1), jj)); });
  };
  EXPECT_EQ(check("1130501", j), "(accepted)");

  // Age is counted on the effective date: born 0970502, the person is one day short of sixteen on
  // 1130501, while 0970501 passes.
  AgencyFixture::Joining young = j;
  young.bird = "0970502";
  EXPECT_EQ(check("1130501", young), "出生日期不得小於十六歲");
  young.bird = "0970501";
  EXPECT_EQ(check("1130501", young), "(accepted)");

  // A transfer in (reason B) carries the former category, point kind and point. Effective on the
  // 1st of the work month it passes. On the 2nd it must wait for the next work month. An earlier
  // month after its 1st must use the next month's 1st instead.
  AgencyFixture::Joining transfer = j;
  transfer.reason = "B";
  transfer.hodat = "1";
  transfer.holek = "2";
  transfer.holev = "0190";  // same base salary as kind 1 point 0190
  EXPECT_EQ(check("1130501", transfer), "(accepted)");
  EXPECT_EQ(check("1130502", transfer), "當月2日(含)以後加入之轉調人員請於下個作業月份辦理異動!");
  EXPECT_EQ(check("1130402", transfer), "每月2日(含)以後轉調人員之生效日期請輸入次月1日!");
  // A former point whose base salary differs from the new one is refused as a FieldRefusal that
  // points at HLEVE, so the screen can return to that field.
  transfer.holev = "0200";
  try {
    CheckJoining(f.dm(), f.JoiningRecord(f.Id(1), "1130501", transfer), f.JoiningPerson(f.Id(1), transfer));
    ADD_FAILURE() << "different base salaries accepted";
  } catch (const FieldRefusal& e) {
    EXPECT_STREQ(e.what(), "調任前後俸(薪)點不同，請查明!");
    EXPECT_EQ(e.field(), "HLEVE");
  }

  // Category 3 needs point kind 3. With both set, the fixture's default agency still refuses,
  // because it may have no military staff.
  AgencyFixture::Joining military = j;
  military.kind = "3";
  military.levk = "1";
  EXPECT_EQ(check("1130501", military), "身份別與俸點類別不配合");
  military.levk = "3";
  military.leve = "0100";
  EXPECT_EQ(check("1130501", military), "本機關應無軍職人員");

  // The limit is per the message, 18 bytes or six Chinese characters: seven are refused, six pass.
  AgencyFixture::Joining longName = j;
  longName.name = "歐陽司馬上官令";
  EXPECT_EQ(check("1130501", longName), "姓名最多18個位元組(6個中文字)，請重新輸入");
  longName.name = "歐陽司馬上官";
  EXPECT_EQ(check("1130501", longName), "(accepted)");
}

// HORGA comes from the agency record, not from the entered record. The new roster row takes the
// fixture agency, that level, and the effective date as its first joining date Paddd.
TEST_F(PersonnelOpsTest, PostJoiningTakesTheLevelOfTheAgencyRecord) {
  ChangeRecord r = PostJoining(f.dm(), f.JoiningRecord(f.Id(1), "1130501", {}), f.JoiningPerson(f.Id(1), {}));
  EXPECT_EQ(r.HORGA, "A");
  EXPECT_EQ(r.Hno, 1);
  PersonRow p = Person(f.Id(1));
  EXPECT_EQ(p.Pdepm, test::kAgency);
  EXPECT_EQ(p.Porga, "A");
  EXPECT_EQ(p.Paddd, "1130501");
}

// NewSalaryChange fills HUPDK and HADDK from the session's person class. Class 0 gives 1 and
// empty, class 1 (left) gives 3/Z, and class 2 gives A/1. HLEVE is always the next higher point
// and HPRDT is the work month.
TEST_F(PersonnelOpsTest, SalaryChangeByPersonClass) {
  f.AddJoining(f.Id(1), "1130101");
  PersonRow p = Person(f.Id(1));
  struct Case {
    const char* personClass;
    const char* hupdk;
    const char* haddk;
  } cases[] = {{"0", "1", ""}, {"1", "3", "Z"}, {"2", "A", "1"}};
  for (const Case& c : cases) {
    f.session().personClass = c.personClass;
    ChangeRecord r = NewSalaryChange(f.dm(), p);
    EXPECT_EQ(r.HUPDK, c.hupdk);
    EXPECT_EQ(r.HADDK, c.haddk);
    EXPECT_EQ(r.HLEVE, "0200");  // one step above 0190
    EXPECT_EQ(r.HPRDT, test::kWorkMonth);
  }
  f.session().personClass = "0";
  ChangeRecord r = NewSalaryChange(f.dm(), p);
  r.HADDK = "A";
  // A record without an effective date is refused as incomplete before anything is written.
  EXPECT_EQ(Message([&] { PostSalaryChange(f.dm(), r, p); }), "請輸入完整資料");
  r.HDATE = "1130501";
  // The stored record keeps the former point kind and point in Holek and Holev, while the roster
  // row shows the new point.
  ChangeRecord stored = PostSalaryChange(f.dm(), r, p);
  EXPECT_EQ(stored.Holek, "1");
  EXPECT_EQ(stored.Holev, "0190");
  EXPECT_EQ(Person(f.Id(1)).Pleve, "0200");
}

TEST_F(PersonnelOpsTest, TransferOutWritesOneTransferRecordPerMonth) {
  const std::string a = f.Id(1);
  f.AddJoining(a, "1130101");
  PersonRow p = Person(a);
  ChangeRecord r = NewLeaving(f.session());
  r.HADDK = "A";
  r.HDATE = "1130515";
  // CheckLeaving takes the target agency as its own argument. An empty one is refused first. With
  // one given, an effective date of the 15th is refused as past the 1st of the month, and the 1st
  // passes.
  EXPECT_EQ(Message([&] { CheckLeaving(r, p, "", test::kWorkMonth); }), "請選擇轉調機關!");
  EXPECT_EQ(Message([&] { CheckLeaving(r, p, test::kOtherAgency, test::kWorkMonth); }),
            "當月2日(含)以後之轉調人員請於下個作業月份辦理異動!");
  r.HDATE = "1130501";
  EXPECT_EQ(Message([&] { CheckLeaving(r, p, test::kOtherAgency, test::kWorkMonth); }), "(accepted)");
  // Posting the transfer out writes one trhist row naming the target agency and marks the roster
  // row as left (PUPDK 3).
  PostLeaving(f.dm(), r, p, test::kOtherAgency);

  auto transfers = [&] {
    return db().QueryInt("select count(*) from trhist where hidno = :id", {{":id", a}}).value_or(0);
  };
  EXPECT_EQ(transfers(), 1);
  EXPECT_EQ(db().QueryText("select trdep from trhist where hidno = :id", {{":id", a}}).value_or(""),
            test::kOtherAgency);
  EXPECT_EQ(Person(a).Pupdk, "3");

  // Deleted in the history and entered again: still one transfer record.
  DeleteNewestChange(f.dm(), a);
  // Deleting the transfer out also removes its trhist row.
  EXPECT_EQ(transfers(), 0);
  PostLeaving(f.dm(), r, Person(a), test::kOtherAgency);
  // A stale transfer record of the month is replaced, not doubled.
  db().Exec("delete from hist where hidno = :id and hupdk = '3'", {{":id", a}});
  // Rebuilds the roster row from the remaining history, so the next PostLeaving sees a joined
  // person again while a trhist row of the month is left behind.
  RefreshPersonFromHistory(db(), a);
  // A second transfer out in the same month, this time to the military agency, replaces the
  // month's trhist row: the count stays one and the target is the new agency.
  PostLeaving(f.dm(), r, Person(a), test::kMilitaryAgency);
  EXPECT_EQ(transfers(), 1);
  EXPECT_EQ(db().QueryText("select trdep from trhist where hidno = :id", {{":id", a}}).value_or(""),
            test::kMilitaryAgency);
}

// Self-payment is offered only for reason G, only from work month 10609 on, and only for a civil
// category 1 person: not in 10608, not for category 3, not for reason B.
TEST_F(PersonnelOpsTest, LeavingOffersSelfPaymentFrom10609) {
  ChangeRecord r;
  r.HADDK = "G";
  PersonRow civil, military;
  civil.Pkind = "1";
  military.Pkind = "3";
  r.HPRDT = "10608";
  EXPECT_FALSE(LeavingOffersSelfPayment(r, civil));
  r.HPRDT = "10609";
  EXPECT_TRUE(LeavingOffersSelfPayment(r, civil));
  EXPECT_FALSE(LeavingOffersSelfPayment(r, military));
  r.HADDK = "B";
  EXPECT_FALSE(LeavingOffersSelfPayment(r, civil));
}

TEST_F(PersonnelOpsTest, IdentityNumberCorrectionMovesTheHistoryAndItsDeletionMovesItBack) {
  const std::string oldId = f.Id(1), newId = f.Id(7), other = f.Id(2);
  f.AddJoining(oldId, "1130101");
  f.AddSalaryChange(oldId, "1130301", "0200");
  f.AddJoining(other, "1130101");

  // A new number that already has a roster row is refused with kIdNumberTaken. A number failing
  // its check is refused too. Neither touches the other person's records.
  EXPECT_EQ(Message([&] {
              PostOtherChange(f.dm(), Person(oldId), {"A", other, "1130501"});
            }),
            personnel_msg::kIdNumberTaken);
  EXPECT_EQ(Message([&] { PostOtherChange(f.dm(), Person(oldId), {"A", "A123456788", "1130501"}); }), "身分證字號錯誤");
  EXPECT_EQ(f.HistCount(other), 1);

  // The correction is record 3 of the continuing history and stores the old number in Hodep. All
  // three records move to the new number and the old roster row is gone. The moved row shows PUPDK
  // 4 / PADDK A on the correction date and keeps the name.
  ChangeRecord r = PostOtherChange(f.dm(), Person(oldId), {"A", newId, "1130501"});
  EXPECT_EQ(r.HIDNO, newId);
  EXPECT_EQ(r.Hodep, oldId);
  EXPECT_EQ(r.Hno, 3);
  EXPECT_EQ(f.HistCount(oldId), 0);
  EXPECT_EQ(f.HistCount(newId), 3);
  EXPECT_FALSE(ReadPerson(db(), oldId));
  PersonRow moved = Person(newId);
  EXPECT_EQ(moved.Pupdk, "4");
  EXPECT_EQ(moved.Paddk, "A");
  EXPECT_EQ(moved.Pupdd, "1130501");
  EXPECT_EQ(moved.Pname, "王小明");

  // Deleting the correction moves the two earlier records back to the old number and rebuilds its
  // roster row from the salary change, so Pleve is 0200 again.
  DeleteNewestChange(f.dm(), newId);
  EXPECT_EQ(f.HistCount(newId), 0);
  EXPECT_EQ(f.HistCount(oldId), 2);
  EXPECT_FALSE(ReadPerson(db(), newId));
  EXPECT_EQ(Person(oldId).Pleve, "0200");
}

TEST_F(PersonnelOpsTest, NameAndBirthCorrections) {
  const std::string a = f.Id(1);
  f.AddJoining(a, "1130101");
  // An empty option is refused first. Then come a birth date with month 13, a birth under sixteen
  // on the correction date, and a name over the length limit.
  EXPECT_EQ(Message([&] { PostOtherChange(f.dm(), Person(a), {"", "x", "1130501"}); }), "請輸入異動選項及異動資料");
  EXPECT_EQ(Message([&] { PostOtherChange(f.dm(), Person(a), {"C", "0971302", "1130501"}); }), "請輸入正確日期格式");
  EXPECT_EQ(Message([&] {
              PostOtherChange(f.dm(), Person(a), {"C", "0970502", "1130501"});
            }),
            "出生日期不得小於十六歲");
  EXPECT_EQ(Message([&] {
              PostOtherChange(f.dm(), Person(a), {"B", "歐陽司馬上官令", "1130501"});
            }),
            personnel_msg::kNameTooLong);

  // A name correction keeps the old name in Hodep; a birth correction keeps the old birth date
  // there in the same way.
  ChangeRecord r = PostOtherChange(f.dm(), Person(a), {"B", "歐陽司馬上官", "1130501"});
  EXPECT_EQ(r.Hodep, "王小明");
  EXPECT_EQ(Person(a).Pname, "歐陽司馬上官");
  EXPECT_EQ(Person(a).Paddk, "B");
  r = PostOtherChange(f.dm(), Person(a), {"C", "0700202", "1130502"});
  EXPECT_EQ(r.Hodep, "0700101");
  EXPECT_EQ(Person(a).Pbird, "0700202");

  // Deleting the newest changes in turn restores first the birth date and then the name from their
  // Hodep values.
  DeleteNewestChange(f.dm(), a);
  EXPECT_EQ(Person(a).Pbird, "0700101");
  DeleteNewestChange(f.dm(), a);
  EXPECT_EQ(Person(a).Pname, "王小明");
}

TEST_F(PersonnelOpsTest, SelfPaymentExitWithReturnToDuty) {
  const std::string a = f.Id(1), b = f.Id(2);
  f.AddJoining(a, "1130101");
  f.AddJoining(b, "1130101");
  // Both people are set directly to the old-scheme running state (PUPDK A, PADDK 2) that
  // self-payment exit starts from.
  for (const std::string& id : {a, b})
    db().Exec("update perc set pupdk = 'A', paddk = '2' where pidno = :id", {{":id", id}});

  EXPECT_EQ(Message([&] { PostSelfPaymentExit(f.dm(), Person(a), "", true); }), "請輸入生效日期");
  // With return to duty, HVDAT is the day before the effective date (1130229 for 1130301 in a leap
  // year). The roster row becomes 2/F, and the history grows from the one joining to three
  // records.
  ChangeRecord exit = PostSelfPaymentExit(f.dm(), Person(a), "1130301", true);
  EXPECT_EQ(exit.HVDAT, "1130229");
  PersonRow p = Person(a);
  EXPECT_EQ(p.Pupdk, "2");
  EXPECT_EQ(p.Paddk, "F");
  EXPECT_EQ(f.HistCount(a), 3);

  // Without return to duty, the row becomes A/3, which the roster lists in class 1.
  PostSelfPaymentExit(f.dm(), Person(b), "1130301", false);
  EXPECT_EQ(Person(b).Pupdk, "A");
  EXPECT_EQ(Person(b).Paddk, "3");
  EXPECT_EQ(Roster("1"), std::vector<std::string>{b});
}

}  // namespace
}  // namespace wm
