/*
 * Checks identity-number validation, the military-agency code test and the conversion of integers
 * and doubles to formal Chinese numerals. Each test is a table of inputs and expected results, run
 * through one call per row. The double overload is checked against the same whole-number table
 * within ±10^15, then separately for fractions, rounding and out-of-range input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/IdNumber.h"
#include "common/Numerals.h"

namespace wm {
namespace {

TEST(IdNumberTest, CheckDigitAndForm) {
  struct Case {
    const char* id;
    bool valid;
  } const cases[] = {
      {"A123456789", true},
      {"A123456788", false},  // check digit changed
      {"A123456780", false},
      {"a123456789", false},   // lower-case letter
      {"A12345678", false},    // 9 characters
      {"A1234567890", false},  // 11 characters
      {"", false},
      {"@", true},
      {"@anything at all", true},
      {"Z123456780", true},  // Z = 33
      {"I123456781", true},  // I = 34
      {"O123456782", true},  // O = 35
      {"Z123456787", false},
      {"AC23456781", true},  // old resident format: C counts as 2
      {"A223456781", true},  // the same number written with the digit
      {"AC23456789", false},
      {"AE23456781", false},  // only A-D are letters in the second place
      {"A12345678X", false},
      {"1123456789", false},
  };
  // A valid number is an upper-case letter, eight digits and a check digit, so changing any one of
  // these fails. A second-place C is read as the digit 2, which is why "AC23456781" and
  // "A223456781" agree. Text starting with "@" is accepted whatever follows.
  for (const Case& c : cases) EXPECT_EQ(IsValidIdNumber(c.id), c.valid) << c.id;
}

TEST(IdNumberTest, MilitaryAgencies) {
  const char* yes[] = {"309009000C", "309009150C", "309009300C", "363010000C", "A47030000A", "200000000A",
                       "281659110A", "A05060000C", "395040000E", "123456789W", "123456789Q", "000000000V"};
  const char* no[] = {"309009301C", "308999999C", "363020001C", "A47030000B", "200000000B",
                      "123456789A", "123456789X", "",           "W"};
  // Acceptance depends on both the leading digits and the final letter: "A47030000A" passes, while
  // "A47030000B" and "123456789A" fail. Empty and one-letter codes fail.
  for (const char* code : yes) EXPECT_TRUE(IsMilitaryAgency(code)) << code;
  for (const char* code : no) EXPECT_FALSE(IsMilitaryAgency(code)) << code;
}

TEST(NumeralsTest, WholeNumbers) {
  struct Case {
    int64_t value;
    const char* text;
  } const cases[] = {
      {0, "零"},
      {1005, "壹仟零伍"},
      {10000, "壹萬"},
      {10500, "壹萬零伍佰"},
      {-3, "負參"},
      {100000000, "壹億"},
      {20003, "貳萬零參"},
      {10, "壹拾"},
      {110, "壹佰壹拾"},
      {100010000, "壹億零壹萬"},
      {1000000001, "壹拾億零壹"},
      {100050, "壹拾萬零伍拾"},
      {1001000, "壹佰萬壹仟"},
      {1000000000000, "壹兆"},
      {std::numeric_limits<int64_t>::max(), "玖佰貳拾貳京參仟參佰柒拾貳兆零參佰陸拾捌億伍仟肆佰柒拾柒萬伍仟捌佰零柒"},
      {std::numeric_limits<int64_t>::min(), "負玖佰貳拾貳京參仟參佰柒拾貳兆零參佰陸拾捌億伍仟肆佰柒拾柒萬伍仟捌佰零捌"},
  };
  // For 100010000 the 億 group is 1 and the 萬 group 0001 reads 零壹萬. For 1001000, 壹佰萬 is followed
  // directly by 壹仟, because the thousands digit leads its group, so no 零 is needed.
  for (const Case& c : cases) {
    EXPECT_EQ(ToChineseNumerals(c.value), c.text) << c.value;
    // The double overload is checked only below 10^15 in magnitude, where a double holds every
    // integer exactly. Larger entries such as INT64_MAX would be rounded.
    if (c.value > -1000000000000000 && c.value < 1000000000000000) {
      EXPECT_EQ(ToChineseNumerals(static_cast<double>(c.value)), c.text) << c.value;
    }
  }
}

TEST(NumeralsTest, Fractions) {
  EXPECT_EQ(ToChineseNumerals(120.5), "壹佰貳拾點伍");
  EXPECT_EQ(ToChineseNumerals(0.5), "零點伍");
  EXPECT_EQ(ToChineseNumerals(-0.25), "負零點貳伍");
  EXPECT_EQ(ToChineseNumerals(1005.05), "壹仟零伍點零伍");
  // 0.1 + 0.2 is 0.30000000000000004 as a double, which rounds to 0.3 at 15 significant digits.
  EXPECT_EQ(ToChineseNumerals(0.1 + 0.2), "零點參");  // 15 significant digits
  EXPECT_EQ(ToChineseNumerals(-0.0), "零");
  EXPECT_EQ(ToChineseNumerals(1e15), "壹仟兆");             // written with an exponent by %g
  EXPECT_EQ(ToChineseNumerals(0.00001), "零點零零零零壹");  // likewise
  // Both a value as large as 1e20 and NaN throw std::out_of_range instead of producing text.
  EXPECT_THROW(ToChineseNumerals(1e20), std::out_of_range);
  EXPECT_THROW(ToChineseNumerals(std::numeric_limits<double>::quiet_NaN()), std::out_of_range);
}

}  // namespace
}  // namespace wm
