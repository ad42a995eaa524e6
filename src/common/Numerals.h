#pragma once
// Amounts in Chinese capital numerals (零壹貳參肆伍陸柒捌玖, 拾佰仟, 萬億兆京,
// 點, 負) for the printed payment forms.
#include <cstdint>
#include <string>

namespace wm {

// Exact for every int64_t. 1005 -> 壹仟零伍, 10500 -> 壹萬零伍佰, -3 -> 負參.
std::string ToChineseNumerals(int64_t value);

// The number in its shortest decimal form with at most 15 significant digits
// (as amounts are printed), so 120.5 -> 壹佰貳拾點伍. Forms that would need an
// exponent are written out in plain digits first. Throws std::out_of_range for
// NaN, infinities and magnitudes of 10^20 or more (no group unit beyond 京).
std::string ToChineseNumerals(double value);

}  // namespace wm
