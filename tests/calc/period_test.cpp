// The period routines over a salary-point table held in memory.
#include <gtest/gtest.h>

#include "CalcTestSupport.h"
#include "calc/CalcErrors.h"
#include "calc/SalaryTable.h"
#include "store/Schema.h"

using namespace wm;
using wm::calctest::Row;

namespace {

SalaryTable Standard() {
  SalaryTable t;
  for (const SalaRow& r : calctest::StandardSalaryRows()) t.Add(r);
  return t;
}

const SalaryPoint P190{"1", "1", "0190"};
const SalaryPoint P200{"1", "1", "0200"};

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(2.5L), 2);
  EXPECT_EQ(RoundHalfEven(3.5L), 4);
  EXPECT_EQ(RoundHalfEven(-2.5L), -2);
  EXPECT_EQ(RoundHalfEven(-3.5L), -4);
  EXPECT_EQ(RoundHalfEven(2.4999L), 2);
  EXPECT_EQ(RoundHalfEven(-11.549L), -12);
  EXPECT_EQ(RoundHalfEven(0.001L), 0);
}

TEST(SalaryTable, FindsTheRowInForceOnTheDate) {
  SalaryTable t = Standard();
  ASSERT_NE(t.Find(P200, "1121231"), nullptr);
  EXPECT_EQ(t.Find(P200, "1121231")->sreal, 3000);  // version 112
  EXPECT_EQ(t.Find(P200, "1130101")->sreal, 3100);  // version 113
  EXPECT_EQ(t.Find(P200, "1121231")->sreal, 3000);  // back again
  EXPECT_EQ(t.Find(P200, "1111231"), nullptr);      // before any version
  EXPECT_EQ(t.Find({"1", "2", "0200"}, "1130101"), nullptr);
  EXPECT_EQ(t.Find(P200, "1130230"), nullptr);  // no such date
  EXPECT_TRUE(t.Covers("1130401"));
  EXPECT_FALSE(t.Covers("1140101"));
  EXPECT_EQ(t.RowsInForce("1130401").size(), 12u);
}

struct PeriodCase {
  const char* name;
  SalaryPoint point;
  const char* s;
  const char* e;
  Amounts expected;
};

class ContributionCases : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(ContributionCases, Amounts) {
  SalaryTable t = Standard();
  // Points of their own for the rounding cases (valid all of 113).
  t.Add(Row("1130101", "1131231", "9", "1", "S10", 0, 10, 3, 7));
  t.Add(Row("1130101", "1131231", "9", "1", "S15", 0, 15, 5, 10));
  t.Add(Row("1130101", "1131231", "9", "1", "S30", 0, 30, 12, 18, 40));
  const PeriodCase& c = GetParam();
  EXPECT_EQ(PeriodContribution(t, c.point, c.s, c.e), c.expected) << c.name;
  const Amounts self = PeriodContributionSelfPaid(t, c.point, c.s, c.e);
  EXPECT_EQ(self, (Amounts{c.expected.total, c.expected.total, 0})) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    PeriodContribution, ContributionCases,
    ::testing::Values(
        // 1 to the last day of one month: Sreal and Ssmon exactly.
        PeriodCase{"full month", P200, "1130401", "1130430", {3100, 1085, 2015}},
        // 15 of 30 days, Sreal 10: round(15/30*10 + 0.001) = 5; employee round(5*35/100 + 0.0001) = round(1.7501) = 2.
        PeriodCase{"half of 10", {"9", "1", "S10"}, "1130401", "1130415", {5, 2, 3}},
        // Sreal 15: round(7.5 + 0.001) = 8; employee round(8*0.35 = 2.8) = 3.
        PeriodCase{"half of 15", {"9", "1", "S15"}, "1130401", "1130415", {8, 3, 5}},
        // Two part months, Sreal 30, Ssrat 40: April 5-30 is 26/30 -> round(26.001) = 26, May 1-27 is 27/31 ->
        // round(26.129) = 26; employee 26*40/100 = 10.4 twice = 20.8 -> 21 (20 if each month were rounded).
        PeriodCase{"two part months", {"9", "1", "S30"}, "1130405", "1130527", {52, 21, 31}},
        // Across the change of version: December 112 in full (3000/1050), January 113 in full (3100/1085).
        PeriodCase{"version change, whole months", P200, "1121201", "1130131", {6100, 2135, 3965}},
        // December 16-31 of version 112: 16/31*3000 = 1548.39 -> 1548, employee 541.8; January 1-15 of 113:
        // 15/31*3100 = 1500 -> 1500, employee 525; employee round(1066.8) = 1067.
        PeriodCase{"version change, part months", P200, "1121216", "1130115", {3048, 1067, 1981}},
        // February of a leap year has 29 days: 15/29*3100 = 1603.45 -> 1603; employee 1603*0.35 = 561.05 -> 561.
        PeriodCase{"leap February", P200, "1130215", "1130229", {1603, 561, 1042}},
        // The whole leap February is a whole month.
        PeriodCase{"whole leap February", P200, "1130201", "1130229", {3100, 1085, 2015}},
        // S in a later month than E: nothing.
        PeriodCase{"empty period", P200, "1130401", "1130331", {0, 0, 0}},
        // A month without a row adds nothing: 1111201..1111231 has no version, January 112 does.
        PeriodCase{"no row in force", P200, "1111201", "1120131", {3000, 1050, 1950}},
        // One day: 1/30*3100 = 103.33 -> 103; employee 36.05 -> 36.
        PeriodCase{"one day", P200, "1130430", "1130430", {103, 36, 67}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(PeriodDifference, WholeAndPartMonthsAndDirection) {
  SalaryTable t = Standard();
  // Whole April: 3100 - 3000 = 100; employee 1085 - 1050 = 35 -> round(35.001) = 35.
  EXPECT_EQ(PeriodDifference(t, P190, P200, "1130401", "1130430"), (Amounts{100, 35, 65}));
  // April 11-30: round(100*20/30 + 0.001) = round(66.668) = 67; employee 67*0.35 = 23.45 -> round(23.451) = 23.
  EXPECT_EQ(PeriodDifference(t, P190, P200, "1130411", "1130430"), (Amounts{67, 23, 44}));
  // Back to the lower point for April 1-10: round(-100*10/30 + 0.001) = -33; employee -33*0.35 = -11.55
  // -> round(-11.549) = -12; government -33 + 12 = -21.
  EXPECT_EQ(PeriodDifference(t, P200, P190, "1130401", "1130410"), (Amounts{-33, -12, -21}));
  // Across versions: December 112 (3000-2900 = 100, 35) and January 113 (3100-3000 = 100, 35).
  EXPECT_EQ(PeriodDifference(t, P190, P200, "1121201", "1130131"), (Amounts{200, 70, 130}));
  // Self-paid: all of it borne by the employee.
  EXPECT_EQ(PeriodDifferenceSelfPaid(t, P200, P190, "1130401", "1130410"), (Amounts{-33, -33, 0}));
}

TEST(PeriodDifference, ASideWithoutARowKeepsItsLastValues) {
  SalaryTable t = Standard();
  // A point found only in version 112.
  t.Add(Row("1120101", "1121231", "1", "1", "0180", 18000, 2800, 980, 1820));
  // December: 3000 - 2800 = 200 (employee 1050 - 980 = 70). January: 0180 has no row and keeps 2800/980,
  // 0200 is 3100/1085: 300 (employee 105).
  EXPECT_EQ(PeriodDifference(t, {"1", "1", "0180"}, P200, "1121201", "1130131"), (Amounts{500, 175, 325}));
  // Never found: 0 on that side.
  EXPECT_EQ(PeriodDifference(t, {"1", "1", "9999"}, P200, "1130401", "1130430"), (Amounts{3100, 1085, 2015}));
}

TEST(PeriodRoutines, MalformedDatesAreErrors) {
  SalaryTable t = Standard();
  EXPECT_THROW(PeriodContribution(t, P200, "1130231", "1130331"), CalcError);
  EXPECT_THROW(PeriodContribution(t, P200, "", "1130331"), CalcError);
  EXPECT_THROW(PeriodDifference(t, P190, P200, "1130401", "113043"), CalcError);
}

TEST(TCalcDM1, SwitchesBetweenSalaAndSalaOri) {
  calctest::Agency a;
  // salaORI: the table before an adjustment, with a lower 0200 for 113.
  {
    Db sala((a.folder() / "sala").string(), "", Db::ReadWrite);
    schema::CreateSalaTable(sala, "salaORI");
    sala.Exec(
        "insert into salaORI (Ssdat, Sedat, Slevk, Sleve, Slevm, Srate, Ssrat, Sorat, Ssmon, Somon, Sreal, Skind) "
        "values ('1130101', '1131231', '1', '0200', 20000, 15, 35, 65, 1050, 1950, 3000, '1')");
  }
  TCalcDM1& calc = a.calc();
  EXPECT_TRUE(calc.HasSalaOri());
  EXPECT_EQ(calc.PeriodContribution(P200, "1130401", "1130430"), (Amounts{3100, 1085, 2015}));
  calc.SetWorkingTable(SalaTableName::SalaOri);
  EXPECT_EQ(calc.PeriodContribution(P200, "1130401", "1130430"), (Amounts{3000, 1050, 1950}));
  calc.SetWorkingTable(SalaTableName::Sala);
  EXPECT_EQ(calc.PeriodContribution(P200, "1130401", "1130430"), (Amounts{3100, 1085, 2015}));
}

}  // namespace
