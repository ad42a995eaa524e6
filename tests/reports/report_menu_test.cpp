/*
 * Checks the report menu's helper functions: which month entries count as complete, the month
 * prompt built from a fixed clock, the two no-salary-table messages and the text of each report
 * option.
 */
#include <gtest/gtest.h>

#include "reports/ReportMenu.h"

using namespace wm;

// A complete month is five digits with the last two from 01 to 12. 11300 and 11313 fail on the
// month, 1130 and 113050 fail on length, 113A5 fails on a letter, and the empty string fails too.
TEST(ReportMenu, MonthMustHaveFiveDigitsAndAMonthFromOneToTwelve) {
  struct Case {
    const char* month;
    bool complete;
  } cases[] = {{"11305", true}, {"11301", true},   {"11312", true},  {"11300", false}, {"11313", false},
               {"1130", false}, {"113050", false}, {"113A5", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsCompleteReportMonth(c.month), c.complete) << c.month;
  // The prompt's example month follows the clock: 2026 minus 1911 gives year 115, and March gives
  // 03.
  const FixedClock clock(CivilDate{2026, 3, 9});
  EXPECT_EQ(ReportMonthMessage(clock), "請輸入完整正確作業月份(例:115年03月)");
}

TEST(ReportMenu, SalaryTableMessagesAndOptionTexts) {
  EXPECT_EQ(NoSalaryTableMessage(false), "尚無該年度俸薪點資料");
  EXPECT_EQ(NoSalaryTableMessage(true),
            "尚無該年度俸薪點資料，請確認連上網路檢查有無薪俸點資料或\n\r直接連到本局網站-軟體下載看是否有新版本");
  const char* texts[] = {"整月清單、異動清單、繳費存款單(僅列印一聯)", "整月清單、異動清單、繳費存款單(列印三聯)",
                         "整月清單、異動清單公自繳明細(機關自用，毋需彙繳本會)", "參加人員名冊",
                         "育嬰全額自繳明細(有案號之全額自繳)"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReportOptionText(static_cast<ReportOption>(i)), texts[i]);
  EXPECT_EQ(ReportOptionText(ReportOption::BackPay, "1140701"),
            "整月清單、異動清單、繳費存款單(僅供114年待遇調整補差額使用)");
}
