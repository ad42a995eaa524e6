// The latest day a parental-leave self-payment case may start: the last day
// of the work month, whatever its length; the day after is refused. The
// joining screen's checks and a change file's case row agree.
#include <gtest/gtest.h>

#include <string>

#include "common/Errors.h"
#include "personnel/BatchPoster.h"
#include "personnel/Cases.h"
#include "personnel/PersonnelOps.h"
#include "personnel/PostingContext.h"
#include "store/Db.h"
#include "support/AgencyFixture.h"

using namespace wm;
using wm::test::AgencyFixture;

TEST(CaseStartDay, TheLastDayOfTheWorkMonthIsTheLatestStart) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  const struct {
    const char* month;
    const char* start;
    bool accepted;
  } rows[] = {
      {"11305", "1130531", true}, {"11305", "1130601", false},  // 31 days
      {"11306", "1130630", true}, {"11306", "1130701", false},  // 30 days
      {"11302", "1130229", true}, {"11302", "1130301", false},  // February of a leap year
      {"11202", "1120228", true}, {"11202", "1120301", false},  // February of a common year
      {"11312", "1131231", true}, {"11312", "1140101", false},  // the year's last month
  };
  int serial = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.month) + " " + r.start);
    const PostingContext at(f.dm(), WorkMonth(r.month));
    const std::string idno = f.Id(++serial);

    // The joining screen's checks.
    CaseRecord c = NewCase(f.session());
    c.IDNO = idno;
    c.NAME = "王小明";
    c.KIND = "1";
    c.LEVK = "1";
    c.LEVE = "0190";
    c.STDT = r.start;
    c.EDDT = "1141231";
    SetPaymentChoice(c, false);
    try {
      CheckCaseJoining(at, c);
      EXPECT_TRUE(r.accepted) << "accepted";
    } catch (const FieldRefusal& e) {
      EXPECT_FALSE(r.accepted) << e.what();
      EXPECT_STREQ(e.what(), case_msg::kStartAfterMonth);
      EXPECT_EQ(e.field(), "STDT");
    }

    // A change file's case row in a batch of that month.
    BatchChange row;
    row.row = 2;
    row.kind = "C";
    row.caseAction = "join";
    row.idno = idno;
    row.name = "王小明";
    row.category = "1";
    row.levk = "1";
    row.leve = "0190";
    row.date = r.start;
    row.endDate = "1141231";
    Transaction tx(f.db());  // rolled back
    const BatchResult result = BatchPoster(at).PostAll({row});
    if (r.accepted) {
      EXPECT_TRUE(result.refusals.empty()) << result.refusals.front().message;
      EXPECT_EQ(result.posted.size(), 1u);
    } else {
      ASSERT_EQ(result.refusals.size(), 1u);
      EXPECT_EQ(result.refusals[0].message, case_msg::kStartAfterMonth);
    }
  }
}
