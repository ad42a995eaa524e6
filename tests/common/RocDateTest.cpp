/*
 * Checks the ROC calendar helpers. A date is written as a three-digit year (the Gregorian year
 * minus 1911, so 115 is 2026), a two-digit month and a two-digit day; a work month is the year and
 * month alone. The validators return an error text, and the IsValid forms show that text through a
 * Prompter when one is given; ScriptedPrompter collects the messages so they can be compared.
 * Work-month limits are measured from a Clock, either passed in or the default clock, which one
 * test sets and then resets. The arithmetic helpers return an empty string or zero on bad input,
 * and day numbers count days from 1970-01-01.
 */
#include <gtest/gtest.h>

#include "common/Prompter.h"
#include "common/RocDate.h"

namespace wm {
namespace {

struct DateCase {
  const char* text;
  const char* message;  // "" = valid
};

TEST(RocDateTest, IsValidRocDateAcceptsAndRefusesWithMessages) {
  const DateCase cases[] = {
      {"", ""},
      {"1150501", ""},
      {"1130229", ""},                        // 2024 is a leap year
      {"0890229", ""},                        // 2000 is a leap year
      {"115 05 01", ""},                      // blanks are removed first
      {"1150229", "日期格式錯誤-無此日期!"},  // 2026 is not
      {"1150431", "日期格式錯誤-無此日期!"},
      {"1150001", "日期格式錯誤-無此日期!"},
      {"1151301", "日期格式錯誤-無此日期!"},
      {"1150500", "日期格式錯誤-無此日期!"},
      {"115051", "日期格式錯誤-格式異常!"},
      {"11505011", "日期格式錯誤-格式異常!"},
      {"11a0501", "日期格式錯誤-年月日須為數字!"},
      {"115年0501", "日期格式錯誤-格式異常!"},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    // An empty text counts as valid, with no message.
    EXPECT_EQ(RocDateError(c.text), c.message);
    ScriptedPrompter p;
    // With a prompter, an invalid text shows its one message exactly once and a valid text shows
    // nothing.
    EXPECT_EQ(IsValidRocDate(c.text, &p), std::string(c.message).empty());
    if (std::string(c.message).empty())
      EXPECT_TRUE(p.messages.empty());
    else
      EXPECT_EQ(p.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(IsValidRocDate(c.text), std::string(c.message).empty());  // no prompter: no message anywhere
  }
  EXPECT_EQ(RocDateError("115 0501 "), "");  // 7 digits once blanks are gone
  // Text made only of blanks leaves zero digits, which is a format error, unlike "" which is
  // accepted.
  EXPECT_EQ(RocDateError("   "), "日期格式錯誤-格式異常!");
}

TEST(RocDateTest, WorkMonthLimitIsThreeMonthsAfterToday) {
  // May 2026 is ROC work month 11505, so three months ahead is 11508.
  FixedClock may2026({2026, 5, 20});
  struct Case {
    const char* text;
    bool valid;
    const char* message;
  } const cases[] = {
      {"11505", true, ""},
      {"11508", true, ""},
      {"11509", false, "日期格式錯誤: :作業月份大於目前月份4個月以上!"},
      {"11601", false, "日期格式錯誤: :作業月份大於目前月份4個月以上!"},
      {"10001", true, ""},
      {"00001", true, ""},
      {"115 08", true, ""},
      {"11513", false, "日期格式錯誤: 無此月份!"},
      {"11500", false, "日期格式錯誤: 無此月份!"},
      {"1150", false, "日期格式錯誤: 格式異常!"},
      {"115080", false, "日期格式錯誤: 格式異常!"},
      {"11x08", false, "日期格式錯誤: 年月須為數字!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedPrompter p;
    // The limit counts whole months from today's month: 11508 is three months after 11505 and
    // passes, while 11509 is four months after and fails.
    EXPECT_EQ(IsValidWorkMonth(c.text, &p, may2026), c.valid);
    if (c.valid)
      EXPECT_TRUE(p.messages.empty());
    else
      EXPECT_EQ(p.messages, std::vector<std::string>{c.message});
  }
  // Empty text is refused silently.
  ScriptedPrompter p;
  EXPECT_FALSE(IsValidWorkMonth("", &p, may2026));
  EXPECT_TRUE(p.messages.empty());
  // WorkMonthError returns nullopt for a valid month and an empty message for empty text, and the
  // empty message is what keeps the refusal silent.
  EXPECT_EQ(WorkMonthError("", may2026), std::optional<std::string>(""));
  EXPECT_EQ(WorkMonthError("11508", may2026), std::nullopt);

  // Across a year end: in November 2026 February 2027 is allowed, March not.
  FixedClock nov2026({2026, 11, 30});
  // November 2026 plus three months is February 2027 (ROC 11602), so the limit crosses the year
  // end. nullptr means no prompter.
  EXPECT_TRUE(IsValidWorkMonth("11602", nullptr, nov2026));
  EXPECT_FALSE(IsValidWorkMonth("11603", nullptr, nov2026));
}

TEST(RocDateTest, WorkMonthUsesTheDefaultClock) {
  SetDefaultClock(std::make_shared<FixedClock>(CivilDate{2026, 5, 1}));
  EXPECT_TRUE(IsValidWorkMonth("11508"));
  EXPECT_FALSE(IsValidWorkMonth("11509"));
  // RocToday formats the default clock's date as a seven-digit ROC date.
  EXPECT_EQ(RocToday(), "1150501");
  EXPECT_EQ(CurrentWorkMonth(DefaultClock()), "11505");
  SetDefaultClock(nullptr);
}

TEST(RocDateTest, DaysBetweenCountsBothEnds) {
  struct Case {
    const char* first;
    const char* last;
    int days;
  } const cases[] = {
      {"1150501", "1150531", 31}, {"1150501", "1150501", 1},  {"1150501", "1150430", 0}, {"1150501", "1150429", -1},
      {"1130201", "1130301", 30}, {"1150201", "1150301", 29}, {"1141231", "1150101", 2}, {"1130101", "1131231", 366},
      {"1150501", "", 0},         {"1150532", "1150601", 0},  {"abcdefg", "1150601", 0}, {"0010101", "1150101", 41640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + ".." + c.last);
    // The count includes both ends, so equal dates give 1, the day before gives 0, and two days
    // before gives -1. Invalid or empty dates give 0. For example, 1912-01-01 to 2026-01-01 is 114
    // years with 29 leap days, so 41610 + 29 = 41639 days, plus 1 for counting both ends gives
    // 41640.
    EXPECT_EQ(RocDaysBetween(c.first, c.last), c.days);
  }
}

TEST(RocDateTest, AddDaysAndMonths) {
  EXPECT_EQ(RocAddDays("1150501", -1), "1150430");
  EXPECT_EQ(RocAddDays("1150301", -1), "1150228");
  EXPECT_EQ(RocAddDays("1130301", -1), "1130229");
  EXPECT_EQ(RocAddDays("1141231", 1), "1150101");
  EXPECT_EQ(RocAddDays("1150101", 365), "1160101");
  EXPECT_EQ(RocAddDays("0990101", 0), "0990101");
  // An impossible date such as 30 February gives an empty string.
  EXPECT_EQ(RocAddDays("1150230", 1), "");
  EXPECT_EQ(RocAddDays("", 1), "");

  // The day is clamped to the length of the target month: 31 March plus one month is 30 April, and
  // 31 January becomes 28 or 29 February.
  EXPECT_EQ(RocAddMonths("1150331", 1), "1150430");
  EXPECT_EQ(RocAddMonths("1151215", 1), "1160115");
  EXPECT_EQ(RocAddMonths("1150131", 1), "1150228");
  EXPECT_EQ(RocAddMonths("1130131", 1), "1130229");
  EXPECT_EQ(RocAddMonths("1150115", -1), "1141215");
  // May 2026 minus 15 months is February 2025, and day 31 clamps to 28.
  EXPECT_EQ(RocAddMonths("1150531", -15), "1140228");
  // Year 099 rolls to 100 and still takes three digits.
  EXPECT_EQ(RocAddMonths("0991231", 1), "1000131");
  EXPECT_EQ(RocAddMonths("115053", 1), "");
}

TEST(RocDateTest, DayNumbersMatchADayByDayWalk) {
  // Walk every day from 1912-01-01 to 2211-12-31 and compare with the helpers.
  CivilDate d{1912, 1, 1};
  // n starts from the helper's own value for 1912-01-01 and is then only incremented, so a skipped
  // or doubled day in DayNumber or FromDayNumber fails the walk.
  int64_t n = DayNumber(d);
  EXPECT_EQ(DayNumber({1970, 1, 1}), 0);
  // The walk covers 300 years, including 2000, which is a leap year, and 2100 and 2200, which are
  // not.
  while (d.year < 2212) {
    ASSERT_EQ(DayNumber(d), n);
    ASSERT_EQ(FromDayNumber(n), d);
    int len = DaysInMonth(d.year, d.month);
    if (++d.day > len) {
      d.day = 1;
      if (++d.month > 12) {
        d.month = 1;
        ++d.year;
      }
    }
    ++n;
  }
}

TEST(RocDateTest, MonthHelpers) {
  EXPECT_EQ(RocDaysInMonth("11302"), 29);
  // RocDaysInMonth reads only the year and month, so a full date works too. A bad month or text
  // that is too short gives 0.
  EXPECT_EQ(RocDaysInMonth("1150215"), 28);
  EXPECT_EQ(RocDaysInMonth("08902"), 29);  // 2000
  EXPECT_EQ(RocDaysInMonth("11504"), 30);
  EXPECT_EQ(RocDaysInMonth("11513"), 0);
  EXPECT_EQ(RocDaysInMonth("115"), 0);

  EXPECT_EQ(MonthEnd("11302"), "1130229");
  EXPECT_EQ(MonthEnd("11512"), "1151231");
  EXPECT_EQ(MonthEnd("1150415"), "1150430");
  EXPECT_EQ(FirstOfMonth("11505"), "1150501");
  EXPECT_EQ(FirstOfMonth("11500"), "");
  EXPECT_EQ(NextWorkMonth("11512"), "11601");
  EXPECT_EQ(PrevWorkMonth("11601"), "11512");
  // 11505 minus 17 months is December 2024, which is ROC 11312.
  EXPECT_EQ(AddWorkMonths("11505", -17), "11312");
  EXPECT_EQ(AddWorkMonths("09912", 1), "10001");
  EXPECT_EQ(AddWorkMonths("1x505", 1), "");

  EXPECT_EQ(NextRocYear("099"), "100");
  EXPECT_EQ(NextRocYear("114"), "115");
  // The result keeps three digits, with leading zeros.
  EXPECT_EQ(NextRocYear("009"), "010");
  EXPECT_EQ(NextRocYear("11a"), "");
  EXPECT_EQ(RocFromDate({2026, 5, 1}), "1150501");
  EXPECT_EQ(RocFromDate({1999, 12, 31}), "0881231");
  EXPECT_EQ(ToCivilDate("1150501"), (CivilDate{2026, 5, 1}));
  EXPECT_EQ(ToCivilDate("1150230"), std::nullopt);
  // Day 0 is 1970-01-01, which is in ROC year 59.
  EXPECT_EQ(RocDayNumber("0590101"), 0);
}

TEST(RocDateTest, MonthsBetweenRoundsToNearest) {
  // The first date minus the second is taken in days, converted to months and rounded to the
  // nearest month. The rounding point falls between 15 and 16 days in both directions.
  EXPECT_EQ(MonthsBetween({2026, 8, 1}, {2026, 5, 1}), 3);  // 92 days = 3.02
  EXPECT_EQ(MonthsBetween({2026, 9, 1}, {2026, 5, 1}), 4);  // 123 days = 4.04
  EXPECT_EQ(MonthsBetween({2026, 5, 1}, {2026, 9, 1}), -4);
  EXPECT_EQ(MonthsBetween({2026, 5, 16}, {2026, 5, 1}), 0);   // 15 days = 0.49
  EXPECT_EQ(MonthsBetween({2026, 5, 17}, {2026, 5, 1}), 1);   // 16 days = 0.53
  EXPECT_EQ(MonthsBetween({2026, 4, 16}, {2026, 5, 1}), 0);   // -15 days
  EXPECT_EQ(MonthsBetween({2026, 4, 15}, {2026, 5, 1}), -1);  // -16 days
  EXPECT_EQ(MonthsBetween({2036, 5, 1}, {2026, 5, 1}), 120);
}

}  // namespace
}  // namespace wm
