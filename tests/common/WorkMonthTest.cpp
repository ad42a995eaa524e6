/*
 * Checks WorkMonth, a five-digit month whose first three digits count the year (114 is 2025) and
 * whose last two run from 01 to 12. It covers parsing, calendar steps, comparison with stored
 * strings, the clerk's entry check and the label helpers. Parse reports a refusal as an empty
 * optional, while Of and the constructor throw for the same texts. Entered applies the same rule
 * and also checks the month against a clock.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/Clock.h"
#include "common/Prompter.h"
#include "common/WorkMonth.h"

namespace wm {
namespace {

TEST(WorkMonth, ParseTakesTheFirstFiveCharactersOfAMonthOrDate) {
  struct Case {
    const char* text;
    // A null month means Parse must refuse the text. Month 00 or 13, short texts, letters, a
    // leading blank and a sign are all refused, while a seven-character date gives its first five
    // characters.
    const char* month;  // nullptr: refused
  } cases[] = {
      {"11405", "11405"}, {"1140531", "11405"}, {"09912", "09912"}, {"00001", "00001"},
      {"11400", nullptr}, {"11413", nullptr},   {"1140", nullptr},  {"", nullptr},
      {"114A5", nullptr}, {" 1140", nullptr},   {"-1405", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<WorkMonth> m = WorkMonth::Parse(c.text);
    if (c.month) {
      ASSERT_TRUE(m) << c.text;
      EXPECT_EQ(m->text(), c.month) << c.text;
    } else {
      EXPECT_FALSE(m) << c.text;
    }
  }
  // Of and the constructor have no empty result, so they throw std::invalid_argument where Parse
  // returns nothing.
  EXPECT_THROW(WorkMonth::Of("11413"), std::invalid_argument);
  EXPECT_THROW(WorkMonth("1141"), std::invalid_argument);
}

TEST(WorkMonth, DaysNeighboursAndLabel) {
  struct Case {
    const char* month;
    int days;
    const char *last, *previous, *next;
  } cases[] = {
      {"11302", 29, "1130229", "11301", "11303"},                                              // 2024 is a leap year
      {"11402", 28, "1140228", "11401", "11403"}, {"08902", 29, "0890229", "08901", "08903"},  // 2000: divisible by 400
      {"11401", 31, "1140131", "11312", "11402"}, {"11412", 31, "1141231", "11411", "11501"},
      {"11404", 30, "1140430", "11403", "11405"}, {"09912", 31, "0991231", "09911", "10001"},
  };
  for (const Case& c : cases) {
    const WorkMonth m(c.month);
    EXPECT_EQ(m.Days(), c.days) << c.month;
    EXPECT_EQ(m.FirstDay(), std::string(c.month) + "01");
    EXPECT_EQ(m.LastDay(), c.last);
    EXPECT_EQ(m.Previous().text(), c.previous);
    EXPECT_EQ(m.Next().text(), c.next);
    EXPECT_EQ(m.Previous().Next(), m);
  }
  // Counting months as year*12 + month - 1, 11405 is 1372, and 1372 - 17 = 1355, which is year
  // 112, month 12. MonthsUntil is the same difference with a sign.
  EXPECT_EQ(WorkMonth("11405").Plus(-17).text(), "11212");
  EXPECT_EQ(WorkMonth("11212").MonthsUntil("11405"), 17);
  EXPECT_EQ(WorkMonth("11405").MonthsUntil("11212"), -17);
  EXPECT_EQ(WorkMonth("11405").Label(), "114年05月");
  EXPECT_EQ(WorkMonth("11405").gregorianYear(), 2025);
  EXPECT_TRUE(WorkMonth("11405").Contains("1140531"));
  EXPECT_FALSE(WorkMonth("11405").Contains("1140601"));
}

TEST(WorkMonth, OrdersAsItsTextAndAgainstStoredTexts) {
  EXPECT_LT(WorkMonth("09912"), WorkMonth("10001"));
  // Comparison with a std::string goes by the text alone, so a seven-character date never equals
  // its month.
  EXPECT_TRUE(WorkMonth("11405") == std::string("11405"));
  EXPECT_TRUE(std::string("11404") < WorkMonth("11405"));
  EXPECT_TRUE(WorkMonth("11405") <= std::string("11405"));
  EXPECT_FALSE(WorkMonth("11405") == std::string("1140501"));
}

TEST(WorkMonth, EnteredKeepsTheClerksMessages) {
  // The clock is fixed at 2025-05-15, which is month 11405. Against it 11408 is accepted and 11409
  // is refused.
  const FixedClock clock(CivilDate{2025, 5, 15}, 9, 0, 0);
  struct Case {
    const char* typed;
    const char* month;  // accepted month, else nullptr
    // Empty input is refused silently. The blank in "114 05" is ignored.
    bool message;       // a refusal shows a message (empty text shows none)
  } cases[] = {
      {"11405", "11405", false}, {"114 05", "11405", false}, {"11408", "11408", false},
      {"11409", nullptr, true},  // four months ahead
      {"11413", nullptr, true},  {"abcde", nullptr, true},   {"", nullptr, false},
  };
  for (const Case& c : cases) {
    const WorkMonth::Checked r = WorkMonth::Entered(c.typed, clock);
    if (c.month) {
      ASSERT_TRUE(r.month) << c.typed << ": " << r.error;
      EXPECT_EQ(r.month->text(), c.month);
      EXPECT_EQ(r.error, "");
    } else {
      EXPECT_FALSE(r.month) << c.typed;
      EXPECT_EQ(!r.error.empty(), c.message) << c.typed << ": " << r.error;
      if (c.message) {
        EXPECT_EQ(r.error.rfind("日期格式錯誤", 0), 0u) << r.error;
      }
    }
  }
  ScriptedPrompter said;
  EXPECT_FALSE(CheckEnteredMonth("11413", said, clock));
  EXPECT_EQ(said.LastMessage().rfind("日期格式錯誤", 0), 0u);
}

TEST(WorkMonth, LabelsOfStoredTexts) {
  EXPECT_EQ(MonthLabel("11405"), "114年05月");
  EXPECT_EQ(MonthLabel(""), "");
  // Each label helper formats only its own length, five characters for a month and seven for a
  // date, and returns any other text unchanged.
  EXPECT_EQ(MonthLabel("1140531"), "1140531");  // a date is not a month
  EXPECT_EQ(RocDateLabel("1140531"), "114年05月31日");
  EXPECT_EQ(RocDateLabel("11405"), "11405");
}

}  // namespace
}  // namespace wm
