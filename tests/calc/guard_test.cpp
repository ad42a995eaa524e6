// Rules of the calculation whose breakage changes a declared amount or leaves
// a month half-written, each shown on a small case that tells the right rule
// from its near miss: the rounding addend of part months, the old and new
// amounts of repeated back-pay lines, the day count of a zero change row, the
// back-pay offer on the adjustment date, and a failed month that leaves the
// month before it as it was.
//
// Amounts of the standard table (CalcTestSupport.h) unless a case adds its own
// points; every point has Ssrat 35.
#include <gtest/gtest.h>

#include <optional>

#include "CalcTestSupport.h"
#include "calc/BackPay.h"
#include "calc/CalcErrors.h"
#include "calc/SalaryTable.h"
#include "common/Errors.h"
#include "store/Schema.h"
#include "store/TDM1.h"

using namespace wm;
using calctest::AddSalaOri;
using calctest::Agency;
using calctest::Row;

namespace {

using Strings = std::vector<std::string>;

std::string Text(const Amounts& a) {
  return std::to_string(a.total) + "/" + std::to_string(a.employee) + "/" + std::to_string(a.government);
}

// ---------------------------------------------------------------- part-month rounding

// 15 of the 30 days of April 113 on a point of Sreal 5: 2.5 exactly. The
// addend makes it 3 (employee 3 x 0.35 = 1.05 -> 1); rounding 2.5 to the even
// neighbour alone would give 2 (employee 0.7 -> 1).
TEST(PartMonthRounding, AnExactHalfWithAnEvenIntegerPartGoesUp) {
  SalaryTable t;
  t.Add(Row("1130101", "1131231", "9", "1", "S05", 0, 5, 2, 3));
  t.Add(Row("1130101", "1131231", "9", "1", "S10", 0, 10, 3, 7));
  t.Add(Row("1130101", "1131231", "9", "1", "S15", 0, 15, 5, 10));
  const SalaryPoint s05{"9", "1", "S05"}, s10{"9", "1", "S10"}, s15{"9", "1", "S15"};
  struct Case {
    const char* name;
    Amounts got;
    const char* expected;
  } cases[] = {
      {"contribution", PeriodContribution(t, s05, "1130401", "1130415"), "3/1/2"},
      {"contribution, self paid", PeriodContributionSelfPaid(t, s05, "1130401", "1130415"), "3/3/0"},
      // New minus old: 15 - 10 = 5 over 15 of 30 days, the employee part by the new point's Ssrat.
      {"difference", PeriodDifference(t, s10, s15, "1130401", "1130415"), "3/1/2"},
      {"difference, self paid", PeriodDifferenceSelfPaid(t, s10, s15, "1130401", "1130415"), "3/3/0"},
      // The same half in the second of two part months: 27 / 31 x 5 = 4.35 -> 4, then 3; employee
      // 1.4 + 1.05 = 2.45 -> 2.
      {"two part months", PeriodContribution(t, s05, "1130305", "1130415"), "7/2/5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.got), c.expected) << c.name;
}

// ---------------------------------------------------------------- zero change rows

// A change between two points of equal monthly amounts costs nothing: its row
// carries 0 days, not the days of its period. A change that costs something
// keeps its days.
TEST(ZeroChangeRow, CarriesNoDays) {
  Agency a;
  // 0195: another point with the amounts of 0190.
  a.AddSala(Row("1120101", "1121231", "1", "1", "0195", 19500, 2900, 1015, 1885));
  a.AddSala(Row("1130101", "1131231", "1", "1", "0195", 19500, 3000, 1050, 1950));
  struct Case {
    const char* idno;
    const char* date;  // effective date of the change, entered in 11303
    const char* leve;
    const char* expected;  // "CDAYS CREAL/CSMON/CDMON"
  } cases[] = {
      // The days before a change on the 11th of M: [0301, 0310].
      {"A123456781", "1130311", "0195", "0 0/0/0"},
      // Retroactive: [0115, 0229], 46 days.
      {"A123456782", "1130115", "0195", "0 0/0/0"},
      // To a point of another amount: 0190 - 0200 over 10 of 31 days = round(-32.26) = -32,
      // employee -32 x 0.35 = -11.2 -> -11.
      {"A123456783", "1130311", "0200", "10 -32/-11/-21"},
      // Retroactive to 0200: 100 for the rest of January (17 / 31 -> 55) and 100 for February.
      {"A123456784", "1130115", "0200", "46 155/54/101"},
  };
  for (const Case& c : cases) {
    a.Person(c.idno);
    a.Join(c.idno, "11201", "1120101", "0190");
    a.ChangePoint(c.idno, "11303", c.date, c.leve);
  }
  ASSERT_TRUE(a.Make("11303"));
  for (const Case& c : cases) {
    const std::vector<ClistRow> rows = a.Clist(c.idno);
    ASSERT_EQ(rows.size(), 1u) << c.idno;
    const ClistRow& r = rows[0];
    EXPECT_EQ(std::to_string(r.CDAYS) + " " + std::to_string(r.CREAL) + "/" + std::to_string(r.CSMON) + "/" +
                  std::to_string(r.CDMON),
              c.expected)
        << c.idno << " " << c.date << " to " << c.leve;
  }
}

// ---------------------------------------------------------------- back pay

// The adjustment takes effect on 1130101 (the newest Sala row, valid to
// 1131231): back pay is offered from that very day to the row's last day.
TEST(BackPayOfferDay, TheAdjustmentDateAndTheLastDayAreInside) {
  Agency a;
  AddSalaOri(a);
  struct Case {
    CivilDate today;
    bool offered;
  } cases[] = {
      {{2023, 12, 31}, false},                          // 1121231: the newest row is not valid yet
      {{2024, 1, 1}, true},                             // 1130101: the adjustment date itself
      {{2024, 1, 2}, true},    {{2024, 12, 31}, true},  // 1131231: the row's last day
      {{2025, 1, 1}, false},
  };
  for (const Case& c : cases) {
    const BackPayOffer offer = GetBackPayOffer(a.calc(), FixedClock(c.today));
    EXPECT_EQ(offer.offered, c.offered) << c.today.year << "-" << c.today.month << "-" << c.today.day;
    EXPECT_EQ(offer.adjustmentMonth, "11301");
  }
}

// A person with two lines of one kind at one point in one month: a
// retroactive self-payment salary change from 0200 to 0220 on 1130201,
// entered in 11303, gives the change row for February and the whole-month row
// of March, both "A" at 0220. Their DIFF row holds the sum of both lines, for
// the old table and for the new.
//   old (salaORI, 0220 3300, 0200 3000): 300 + 3300 = 3600
//   new (Sala,    0220 3410, 0200 3100): 310 + 3410 = 3720
TEST(BackPayLines, RepeatedLinesOfAMonthAreAdded) {
  Agency a;
  AddSalaOri(a);
  const std::string id = "A123456781";
  a.Person(id);
  a.Join(id, "11201", "1120101", "0200");
  calctest::Change start;  // self payment since 1121001
  start.prdt = "11210";
  start.updk = "A";
  start.addk = "2";
  start.date = "1121001";
  start.leve = "0200";
  a.Post(id, start);
  calctest::Change change = start;  // the point changes retroactively
  change.prdt = "11303";
  change.addk = "1";
  change.date = "1130201";
  change.leve = "0220";
  change.olek = "1";
  change.olev = "0200";
  a.Post(id, change);

  const BackPayOffer offer = GetBackPayOffer(a.calc(), FixedClock(CivilDate{2024, 5, 15}));
  ASSERT_TRUE(offer.offered);
  RunBackPay(a.calc(), offer, "11304", BackPayPeriod{"11303", "11303"}, a.prompter, a.progress);

  // The two lines as the month 11303 lists them with Sala.
  ASSERT_TRUE(a.Make("11303"));
  Strings lines;
  for (const ClistRow& r : a.Clist(id))
    lines.push_back(r.CUPDK + " " + r.CLEVE2 + " " + std::to_string(r.CDAYS) + " " + std::to_string(r.CREAL));
  EXPECT_EQ(lines, (Strings{"A 0220 29 310", "A 0220 31 3410"}));

  Stmt st = a.db().Prepare("select * from diff order by didno, dprdt, ddkind");
  Strings diff;
  while (st.Step())
    diff.push_back(st.Text("DIDNO") + " " + st.Text("DPRDT") + " " + st.Text("DDKIND") + " " +
                   std::to_string(st.Int("ORMONY")) + "/" + std::to_string(st.Int("OSMONY")) + "/" +
                   std::to_string(st.Int("ODMONY")) + " " + std::to_string(st.Int("DRMONY")) + "/" +
                   std::to_string(st.Int("DSMONY")) + "/" + std::to_string(st.Int("DDMONY")));
  EXPECT_EQ(diff, Strings{id + " 11303 A 3600/3600/0 3720/3720/0"});
  // (C) of the work month: the difference, all of it the employee's.
  const std::optional<MoneyRow> m = a.calc().ReadMoney("11304", "1");
  ASSERT_TRUE(m);
  EXPECT_EQ(std::to_string(m->MLRMONY) + "/" + std::to_string(m->MLSMONY) + "/" + std::to_string(m->MLDMONY),
            "120/120/0");
}

// ---------------------------------------------------------------- a failed month

// Every row of a table, columns joined, in row order.
Strings Rows(Db& db, const std::string& table) {
  Stmt st = db.Prepare("select * from " + table + " order by rowid");
  Strings rows;
  while (st.Step()) {
    std::string line;
    for (int i = 0; i < st.ColumnCount(); ++i) line += (st.IsNull(i) ? std::string("~") : st.Text(i)) + "|";
    rows.push_back(line);
  }
  return rows;
}

// What a run of a month may write: the result lists, MONEY and Dirty.
const char* const kWrittenTables[] = {"MONTHLY", "MONTHLYD", "CLIST", "NUR_CLIST", "TNOW", "MONEY", "Dirty"};
std::vector<Strings> State(Db& db) {
  std::vector<Strings> state;
  for (const char* table : kWrittenTables) state.push_back(Rows(db, table));
  return state;
}

struct FailingStep {
  const char* name;
  const char* trigger;  // makes the step fail
};
void PrintTo(const FailingStep& s, std::ostream* os) {
  *os << s.name;
}

class FailedMonth : public ::testing::TestWithParam<FailingStep> {};

// 11303 is the current month. The run of 11304 fails after its lists were
// built: while MONEY is written (the first category's row already is), or
// while 11304 is marked current (after the other months were marked stale).
// Nothing of the run remains.
TEST_P(FailedMonth, LeavesTheListsMoneyAndDirtyAsTheyWere) {
  Agency a;
  a.Person("A123456781");
  a.Join("A123456781", "11201", "1120101", "0200");
  a.Person("B123456782");
  a.Join("B123456782", "11201", "1120101", "0220", "C", "2");
  ASSERT_TRUE(a.Make("11303"));
  a.calc().SetCarryOver("11303", "1", 35, 65, "上月欠繳");
  a.ChangePoint("A123456781", "11304", "1130311", "0220");  // the lists of 11304 differ
  const std::vector<Strings> before = State(a.db());
  ASSERT_TRUE(a.calc().IsMonthCurrent("11303"));

  a.db().Exec(GetParam().trigger);
  try {
    a.Make("11304");
    FAIL() << "the month was made current";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), calc_msg::kDataMayBeWrong);
  }
  const std::vector<Strings> after = State(a.db());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << kWrittenTables[i];
  EXPECT_TRUE(a.calc().IsMonthCurrent("11303"));
  EXPECT_FALSE(a.calc().IsMonthCurrent("11304"));

  // Without the obstacle the month goes through.
  a.db().Exec("drop trigger refuse");
  ASSERT_TRUE(a.Make("11304"));
  EXPECT_TRUE(a.calc().IsMonthCurrent("11304"));
  EXPECT_FALSE(a.calc().IsMonthCurrent("11303"));
  EXPECT_EQ(a.Count("select count(*) from money where mprdt = '11304'"), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedMonth,
    ::testing::Values(FailingStep{"money",
                                  "create trigger refuse before insert on MONEY when new.MKIND = '2' "
                                  "begin select raise(abort, 'MONEY refused'); end"},
                      FailingStep{"marking",
                                  "create trigger refuse before update on Dirty when new.Dirty = 'F' "
                                  "begin select raise(abort, 'Dirty refused'); end"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
