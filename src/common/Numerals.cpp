/*
 * Writes numbers as Chinese capital numerals. Both overloads reduce the number to ASCII integer
 * digits, fractional digits and a sign; Compose then reads the integer digits in groups of four
 * from the least significant, giving each nonzero digit its place unit and each nonzero group its
 * group unit, inserts 零 for skipped zeros, and appends 點 with one numeral per fractional digit.
 */
#include "common/Numerals.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace wm {
namespace {

constexpr const char* kDigits[10] = {"零", "壹", "貳", "參", "肆", "伍", "陸", "柒", "捌", "玖"};
constexpr const char* kPlaceUnits[4] = {"", "拾", "佰", "仟"};
constexpr const char* kGroupUnits[5] = {"", "萬", "億", "兆", "京"};
constexpr std::string_view kZero = "零";

// Text of a decimal number given as its integer digits, fractional digits and
// sign (digits are ASCII, no leading zeros needed).
std::string Compose(std::string_view intDigits, std::string_view fracDigits, bool negative) {
  // One group per four digits, rounded up; more than five groups, over 20 digits, has no unit
  // beyond 京.
  size_t groups = (intDigits.size() + 3) / 4;
  if (groups > 5) throw std::out_of_range("ToChineseNumerals: number too large");

  std::string result;
  bool belowWasZero = false;  // the next less significant digit was zero
  size_t pos = 0;             // position from the least significant digit
  for (size_t g = 0; g < groups; ++g) {
    std::string group;
    bool allZero = true;
    for (int k = 0; k < 4 && pos < intDigits.size(); ++k, ++pos) {
      int d = intDigits[intDigits.size() - 1 - pos] - '0';
      if (d != 0) {
        group.insert(0, std::string(kDigits[d]) + kPlaceUnits[k]);
        allZero = false;
      } else if (k > 0 && !belowWasZero) {
        group.insert(0, kZero);
      }
      belowWasZero = d == 0;
    }
    if (allZero) {
      // A zero group adds one 零 only when a lower part exists and does not already begin with 零:
      // 100000005 gives 零伍, skips the empty 萬 group, then 壹億零伍.
      if (!result.empty() && !result.starts_with(kZero)) result.insert(0, kZero);
    } else {
      result.insert(0, group + kGroupUnits[g]);
    }
  }
  if (!fracDigits.empty()) {
    result += "點";
    for (char c : fracDigits) result += kDigits[c - '0'];
  }
  if (result.empty()) result = kZero;
  // Only fractional digits: 0.5 becomes 零點伍.
  if (result.starts_with("點")) result.insert(0, kZero);
  if (negative) result.insert(0, "負");
  return result;
}

}  // namespace

std::string ToChineseNumerals(int64_t value) {
  bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the most negative int64_t exact.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
  std::string_view digits(buf, r.ptr - buf);
  // Zero is passed as no digits and comes back as 零 from Compose's empty result.
  if (digits == "0") digits = {};
  return Compose(digits, {}, negative);
}

std::string ToChineseNumerals(double value) {
  if (!std::isfinite(value)) throw std::out_of_range("ToChineseNumerals: not a finite number");
  if (value == 0) value = 0;  // no 負 for negative zero
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::general, 15);
  std::string_view text(buf, r.ptr - buf);

  // Split into mantissa digits and the power of ten of the decimal point.
  std::string mantissa;
  int exponent = 0;
  int pointAt = -1;
  size_t e = text.find('e');
  std::string_view body = text.substr(0, e);
  for (char c : body) {
    if (c == '.')
      pointAt = static_cast<int>(mantissa.size());
    else
      mantissa.push_back(c);
  }
  if (pointAt < 0) pointAt = static_cast<int>(mantissa.size());
  if (e != std::string_view::npos) {
    std::string_view exp = text.substr(e + 1);
    if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  }
  // Example: "1.5e-07" gives mantissa 15 with the point after one digit, then 1 - 7 = -6, so
  // fracDigits becomes six zeros followed by 15.
  pointAt += exponent;

  std::string intDigits, fracDigits;
  if (pointAt <= 0) {
    fracDigits = std::string(-pointAt, '0') + mantissa;
  } else if (pointAt >= static_cast<int>(mantissa.size())) {
    intDigits = mantissa + std::string(pointAt - mantissa.size(), '0');
  } else {
    intDigits = mantissa.substr(0, pointAt);
    fracDigits = mantissa.substr(pointAt);
  }
  while (!fracDigits.empty() && fracDigits.back() == '0') fracDigits.pop_back();
  size_t nz = intDigits.find_first_not_of('0');
  intDigits = nz == std::string::npos ? std::string() : intDigits.substr(nz);
  return Compose(intDigits, fracDigits, value < 0);
}

}  // namespace wm
