// The yearly salary step and the military batch change: who is chosen, who
// is skipped, and that a run posts all its records or none.
#include "batch/Appraisal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/Prompter.h"
#include "personnel/PersonnelOps.h"
#include "store/Db.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;
using wm::test::AgencyFixture;

namespace {

class Appraisal : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.MakeAgency().WorkAllowed()); }

  void Join(const std::string& idno, const std::string& leve, const std::string& kind = "1") {
    AgencyFixture::Joining j;
    j.kind = kind;
    j.levk = kind == "3" ? "3" : "1";
    j.leve = leve;
    f.AddJoining(idno, "1120101", j);
  }
  void Tick(const std::string& idno) { f.db().Exec("update perc set pflag = 'T' where pidno = :id", {{":id", idno}}); }
  std::string Point(const std::string& idno) { return ReadPerson(f.db(), idno)->Pleve; }
  std::string Flag(const std::string& idno) { return ReadPerson(f.db(), idno)->PFLAG; }
  int64_t SalaryChanges() { return f.db().QueryInt("select count(*) from hist where hupdk = '1'").value_or(-1); }

  AppraisalRequest Step(bool positive) {
    AppraisalRequest r;
    r.kind = "1";
    r.positiveList = positive;
    r.date = "1130101";
    r.workMonth = "11305";
    return r;
  }
  // The run without a backup file, unless a test asks for it.
  AppraisalRun Run(const AppraisalRequest& r) { return RunAppraisal(f.dm(), r, progress, nullptr); }

  AgencyFixture f;
  NullProgress progress;
};

}  // namespace

// A positive list changes the ticked persons only, one point up with reason
// "E"; a ticked person at the top of the table is skipped and keeps the tick.
TEST_F(Appraisal, PositiveListStepsTheTickedAndSkipsTheTopOfTheTable) {
  const std::string a = f.Id(1), b = f.Id(2), top = f.Id(3), unticked = f.Id(4);
  Join(a, "0190");
  Join(b, "0200");
  Join(top, "0220");
  Join(unticked, "0190");
  for (const std::string& id : {a, b, top}) Tick(id);

  const AppraisalPlan plan = PlanAppraisal(f.dm(), Step(true));
  ASSERT_EQ(plan.entries.size(), 3u);
  EXPECT_EQ(plan.entries[0].person.Pidno, top);  // highest point first
  EXPECT_EQ(plan.entries[0].skipped, appraisal_msg::kSkipTop);
  EXPECT_EQ(plan.Changes(), 2u);
  EXPECT_EQ(SalaryChanges(), 0) << "the dry run writes nothing";
  const std::string summary = AppraisalSummary(plan);
  EXPECT_NE(summary.find("將變俸：2 人，略過：1 人"), std::string::npos) << summary;
  EXPECT_NE(summary.find(top + " 王小明 0220：" + appraisal_msg::kSkipTop), std::string::npos) << summary;

  const AppraisalRun run = Run(Step(true));
  EXPECT_EQ(run.posted, 2u);
  EXPECT_EQ(Point(a), "0200");
  EXPECT_EQ(Point(b), "0210");
  EXPECT_EQ(Point(top), "0220");
  EXPECT_EQ(Point(unticked), "0190");
  EXPECT_EQ(Flag(a), "F");
  EXPECT_EQ(Flag(top), "T") << "a skipped person keeps the tick";

  const ChangeRecord r = ReadHistory(f.db(), a).front();
  EXPECT_EQ(r.HUPDK, "1");
  EXPECT_EQ(r.HADDK, "E");
  EXPECT_EQ(r.HPRDT, "11305");
  EXPECT_EQ(r.HDATE, "1130101");
  EXPECT_EQ(r.HVDAT, "1130101");
  EXPECT_EQ(r.Holek, "1");
  EXPECT_EQ(r.Holev, "0190");
  EXPECT_EQ(r.Hodat, "1120101") << "the date of the change before";
  EXPECT_EQ(r.HDEPM, wm::test::kAgency);
  EXPECT_EQ(r.Hno, 2);
}

// A negative list with nobody ticked changes every current person of the
// category; other categories, ticked persons and those who left stay.
TEST_F(Appraisal, NegativeListChangesEveryoneOfTheCategoryButTheTicked) {
  const std::string a = f.Id(1), b = f.Id(2), ticked = f.Id(3), teacher = f.Id(4), left = f.Id(5);
  Join(a, "0190");
  Join(b, "0210");
  Join(ticked, "0190");
  Join(teacher, "0190", "2");
  Join(left, "0190");
  f.AddLeaving(left, "1120301");

  AppraisalRequest r = Step(false);
  EXPECT_EQ(Run(r).posted, 3u);
  EXPECT_EQ(Point(a), "0200");
  EXPECT_EQ(Point(b), "0220");
  EXPECT_EQ(Point(ticked), "0200");
  EXPECT_EQ(Point(teacher), "0190");
  EXPECT_EQ(Point(left), "0190");

  // The education staff, one of them ticked: any effective date.
  const std::string teacher2 = f.Id(6);
  Join(teacher2, "0200", "2");
  Tick(teacher);
  r.kind = "2";
  r.date = "1130501";
  EXPECT_EQ(Run(r).posted, 1u);
  EXPECT_EQ(Point(teacher2), "0210");
  EXPECT_EQ(Point(teacher), "0190");
}

// A second run with the same month and date meets the one-change-per-date
// rule at the first person already changed: everything the run had posted
// before that person is rolled back too, and the failure names the person.
TEST_F(Appraisal, ASecondRunIsStoppedByTheOneChangePerDateRuleAndRolledBackWhole) {
  const std::string a = f.Id(1), newcomer = f.Id(3);
  Join(a, "0190");
  Tick(a);
  ASSERT_EQ(Run(Step(true)).posted, 1u);
  ASSERT_EQ(Point(a), "0200");
  // Joined since, above a: first in the order (highest point), it posts
  // before a is refused.
  Join(newcomer, "0210");
  const int64_t before = f.HistCount();

  try {
    Run(Step(false));
    FAIL() << "the second run was not refused";
  } catch (const BatchRunFailure& e) {
    EXPECT_EQ(e.idno(), a);
    EXPECT_EQ(e.rule(), posting_msg::kOneSalaryChangePerDate);
    EXPECT_EQ(std::string(e.what()),
              std::string(posting_msg::kOneSalaryChangePerDate) + "\n" + a + appraisal_msg::kWriteFailed);
  }
  EXPECT_EQ(f.HistCount(), before) << "the newcomer's record is rolled back with the rest";
  EXPECT_EQ(Point(newcomer), "0210");
  EXPECT_EQ(Point(a), "0200");

  // The dry run shows the refusal the run meets; the run meets it before
  // writing a backup.
  const AppraisalPlan plan = PlanAppraisal(f.dm(), Step(false));
  EXPECT_EQ(plan.refusedIdno, a);
  EXPECT_EQ(plan.refusal, posting_msg::kOneSalaryChangePerDate);
  EXPECT_EQ(AppraisalSummary(plan).rfind(std::string("無法執行：") + posting_msg::kOneSalaryChangePerDate, 0), 0u);
  bool backedUp = false;
  EXPECT_THROW(RunAppraisal(f.dm(), Step(false), progress,
                            [&](TDM1&) {
                              backedUp = true;
                              return fs::path();
                            }),
               BatchRunFailure);
  EXPECT_FALSE(backedUp) << "no backup for a run that cannot be done";
}

// The backup is written before the run changes anything: it holds the
// agency as it was.
TEST_F(Appraisal, TheBackupHoldsTheAgencyBeforeTheRun) {
  Join(f.Id(1), "0190");
  const AppraisalRun run = RunAppraisal(f.dm(), Step(false), progress);
  ASSERT_TRUE(fs::exists(run.backup)) << run.backup;
  EXPECT_EQ(run.backup.parent_path(), f.folder() / "BACKUP");
  const auto agency = f.dm().GetAgencyDatabase(wm::test::kAgency);
  Db copy(run.backup.string(), agency->password);
  EXPECT_EQ(copy.QueryInt("select count(*) from hist where hupdk = '1'").value_or(-1), 0);
  EXPECT_EQ(SalaryChanges(), 1);
  EXPECT_EQ(fs::status(run.backup).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The checks before a run, in the screen's order.
TEST_F(Appraisal, RequestChecks) {
  struct Case {
    std::string date, month, kind;
    AppraisalMode mode;
    std::string point, reason, field, message;
  };
  const Case cases[] = {
      {"", "", "1", AppraisalMode::Step, "", "E", "", appraisal_msg::kIncomplete},
      {"11301", "11305", "1", AppraisalMode::Step, "", "E", "HDATE", appraisal_msg::kWholeDate},
      {"1130101", "1130", "1", AppraisalMode::Step, "", "E", "HPRDT", appraisal_msg::kWholeMonth},
      {"1130201", "11305", "1", AppraisalMode::Step, "", "E", "HDATE", posting_msg::kAppraisalDate},
      {"1130201", "11305", "3", AppraisalMode::GivenPoint, "", "M", "", appraisal_msg::kIncomplete},
      {"1130201", "11305", "3", AppraisalMode::Grades, "", "", "", appraisal_msg::kIncomplete},
  };
  for (const Case& c : cases) {
    AppraisalRequest r;
    r.date = c.date;
    r.workMonth = MonthOfField(c.month);
    r.kind = c.kind;
    r.mode = c.mode;
    r.point = c.point;
    r.reason = c.reason;
    try {
      CheckAppraisalRequest(r);
      ADD_FAILURE() << c.date << "/" << c.month << " accepted";
    } catch (const FieldRefusal& e) {
      EXPECT_EQ(e.field(), c.field) << c.message;
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  AppraisalRequest education;
  education.kind = "2";
  education.date = "1130801";
  education.workMonth = "11308";
  EXPECT_NO_THROW(CheckAppraisalRequest(education));
}

TEST_F(Appraisal, NoSalaryTableOnTheDateStopsTheRun) {
  Join(f.Id(1), "0190");
  AppraisalRequest r = Step(false);
  r.date = "0990101";
  for (bool online : {true, false}) {
    f.session().online = online;
    try {
      Run(r);
      ADD_FAILURE() << "ran without a table";
    } catch (const BatchRunFailure&) {
      ADD_FAILURE() << "failed inside the run";
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()),
                online ? personnel_msg::kNoSalaryTableOnline : personnel_msg::kNoSalaryTableOffline);
    }
  }
  EXPECT_EQ(SalaryChanges(), 0);
}

// Steps of one to three grades in a table of three points; a step past the
// top, a point not in the table and a repeated row skip the person.
TEST(PointLadderTest, GradeSteps) {
  PointLadder ladder;
  for (const char* p : {"0100", "0110", "0120"}) ladder.Add("3", "3", p);
  ladder.Add("1", "1", "0190");
  ladder.Add("1", "1", "0190");
  struct Case {
    std::string kind, levk, current, next;
  };
  const Case cases[] = {
      {"3", "3", "0100", "0110"}, {"3", "3", "0110", "0120"}, {"3", "3", "0120", ""},
      {"3", "3", "0105", ""},     {"3", "1", "0100", ""},     {"1", "1", "0190", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ladder.Next(c.kind, c.levk, c.current), c.next) << c.current;
}

// The military screen: three grades up for a person two points below the top
// posts nothing for them; a given point and a reason are posted as chosen.
namespace {

// A member of the military staff joined on 1 January 2023 at point leve.
void JoinMilitary(AgencyFixture& f, const std::string& idno, const std::string& leve) {
  AgencyFixture::Joining j;
  j.kind = "3";
  j.levk = "3";
  j.leve = leve;
  j.reason = "A";
  f.AddJoining(idno, "1120101", j);
}

// The military screen's run by grades over everybody not ticked.
AppraisalRequest MilitaryGrades(int grades) {
  AppraisalRequest r;
  r.kind = "3";
  r.positiveList = false;
  r.date = "1130201";
  r.workMonth = "11305";
  r.mode = AppraisalMode::Grades;
  r.grades = grades;
  r.reason = "M";
  return r;
}

}  // namespace

TEST(MilitaryBatch, GradesAndGivenPoint) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency(wm::test::kMilitaryAgency).WorkAllowed());
  const std::string low = f.Id(1), high = f.Id(2);
  JoinMilitary(f, low, "0100");
  JoinMilitary(f, high, "0110");
  NullProgress progress;

  AppraisalRequest r = MilitaryGrades(2);
  const AppraisalPlan plan = PlanAppraisal(f.dm(), r);
  ASSERT_EQ(plan.entries.size(), 2u);
  EXPECT_EQ(plan.Changes(), 0u) << "two grades up from 0100 passes the top (0110)";
  EXPECT_EQ(RunAppraisal(f.dm(), r, progress, nullptr).posted, 0u);

  r.grades = 1;
  EXPECT_EQ(RunAppraisal(f.dm(), r, progress, nullptr).posted, 1u);
  EXPECT_EQ(ReadPerson(f.db(), low)->Pleve, "0110");
  EXPECT_EQ(ReadHistory(f.db(), low).front().HADDK, "M");

  r.mode = AppraisalMode::GivenPoint;
  r.point = "0100";
  r.reason = "N";
  r.date = "1130301";
  EXPECT_EQ(RunAppraisal(f.dm(), r, progress, nullptr).posted, 2u);
  EXPECT_EQ(ReadPerson(f.db(), high)->Pleve, "0100");
  EXPECT_EQ(ReadHistory(f.db(), high).front().HADDK, "N");
}

// Grades on a ladder of five military points (0100 to 0140): three grades end
// exactly three points up, two grades two up, one grade one up; a person two
// below the top cannot go three up and posts nothing.
TEST(MilitaryBatch, ThreeGradesEndExactlyThreePointsUp) {
  AgencyFixture f;
  {
    Db sala((f.folder() / "sala").string());
    for (const auto& [leve, slevm] : {std::pair{"0120", 20000}, {"0130", 21000}, {"0140", 22000}})
      sala.Exec(
          "insert into sala (Ssdat, Sedat, Slevk, Sleve, Slevm, Srate, Ssrat, Sorat, Ssmon, Somon, Sreal, Skind) "
          "values (:s, :e, '3', :l, :m, 15.0, 35, 65, 0, 0, 0, '3')",
          {{":s", wm::test::kSalaStart}, {":e", wm::test::kSalaEnd}, {":l", leve}, {":m", slevm}});
  }
  ASSERT_TRUE(f.MakeAgency(wm::test::kMilitaryAgency).WorkAllowed());
  const std::string bottom = f.Id(1), nearTop = f.Id(2);
  JoinMilitary(f, bottom, "0100");
  JoinMilitary(f, nearTop, "0120");
  NullProgress progress;

  AppraisalRequest r = MilitaryGrades(3);
  const AppraisalPlan plan = PlanAppraisal(f.dm(), r);
  ASSERT_EQ(plan.entries.size(), 2u);
  EXPECT_EQ(plan.Changes(), 1u);
  for (const AppraisalEntry& e : plan.entries) {
    if (e.person.Pidno == bottom) {
      EXPECT_EQ(e.newPoint, "0130");
    }
    if (e.person.Pidno == nearTop) {
      EXPECT_EQ(e.skipped, appraisal_msg::kSkipTop);
    }
  }
  EXPECT_EQ(RunAppraisal(f.dm(), r, progress, nullptr).posted, 1u);
  EXPECT_EQ(ReadPerson(f.db(), bottom)->Pleve, "0130");
  EXPECT_EQ(ReadPerson(f.db(), nearTop)->Pleve, "0120");

  // More than three grades count as three; two grades two up.
  r.grades = 7;
  r.date = "1130301";
  const AppraisalPlan capped = PlanAppraisal(f.dm(), r);
  for (const AppraisalEntry& e : capped.entries) {
    if (e.person.Pidno == bottom) {
      EXPECT_EQ(e.skipped, appraisal_msg::kSkipTop) << "0130 + 3 passes 0140";
    }
  }
  r.grades = 2;
  EXPECT_EQ(RunAppraisal(f.dm(), r, progress, nullptr).posted, 1u);
  EXPECT_EQ(ReadPerson(f.db(), nearTop)->Pleve, "0140");
  EXPECT_EQ(ReadPerson(f.db(), bottom)->Pleve, "0130") << "0130 + 2 passes the top";
}
