// The calculation module beside the main data module: it follows every agency
// switch and computes what the change screens posted.
#include <gtest/gtest.h>

#include "calc/CalcDM1.h"
#include "support/AgencyFixture.h"

using namespace wm;

namespace {

TEST(CalcFollowsTheAgency, ComputesTheOpenAgencyAndSwitchesWithIt) {
  test::AgencyFixture f;
  TCalcDM1 calc(f.session().Resolve(std::string_view("sala")).string());
  f.dm().AddFollower(&calc);
  EXPECT_FALSE(calc.HasMainDatabase());
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  ASSERT_TRUE(calc.HasMainDatabase());

  // Work month 11305 (May 2024, 31 days); the fixture's 0190 has Sreal 6000, Ssmon 2100, Ssrat 35.
  f.AddJoining(f.Id(1), "1130501");
  f.AddJoining(f.Id(2), "1130516");
  ScriptedPrompter prompter;
  NullProgress progress;
  ASSERT_TRUE(calc.MakeMonthCurrent("11305", prompter, progress));
  EXPECT_TRUE(prompter.messages.empty());
  // Seen through the data module's own connection.
  EXPECT_EQ(f.db().QueryInt("select mnows from monthly where mkind = '1' and mlev1 = '0190'"), 1);
  // 1130516-1130531 = 16/31 days: round(16/31*6000 + 0.001) = round(3096.775) = 3097;
  // employee 3097*35/100 = 1083.95 -> 1084.
  EXPECT_EQ(
      f.db().QueryText("select cdays || ' ' || creal || '/' || csmon || '/' || cdmon from clist where cidno = :id",
                       {{":id", f.Id(2)}}),
      "16 3097/1084/2013");
  EXPECT_EQ(f.db().QueryText("select cname from clist where cidno = :id", {{":id", f.Id(2)}}), "王小明");

  // A new posting makes the month stale again.
  f.AddSalaryChange(f.Id(1), "1130501", "0200");
  EXPECT_FALSE(calc.IsMonthCurrent("11305"));
  ASSERT_TRUE(calc.MakeMonthCurrent("11305", prompter, progress));
  EXPECT_EQ(f.db().QueryInt("select mnows from monthly where mkind = '1' and mlev1 = '0200'"), 1);

  // Another agency: the module follows; closing closes it too.
  ASSERT_TRUE(f.MakeAgency(test::kOtherAgency).WorkAllowed());
  EXPECT_EQ(calc.MainDb().QueryInt("select count(*) from hist"), 0);
  f.dm().CloseMainDatabases();
  EXPECT_FALSE(calc.HasMainDatabase());
  f.dm().RemoveFollower(&calc);
}

}  // namespace
