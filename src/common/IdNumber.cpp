/*
 * Checks identity numbers by format and weighted check digit, and classes agency codes by text
 * ranges, exact codes and a tenth character; both functions are pure.
 */
#include "common/IdNumber.h"

namespace wm {
namespace {

// Values of the first letter, A to Z.
constexpr int kLetterValue[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                  22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};

struct CodeRange {
  std::string_view low, high;
};

constexpr CodeRange kMilitaryRanges[] = {
    {"309009000C", "309009300C"},
    {"363000000C", "363020000C"},
    {"A47000000C", "A47030000A"},
};
constexpr std::string_view kMilitaryCodesFirst[] = {"200000000A", "800000001A", "803000000A", "281659110A"};
constexpr std::string_view kMilitaryCodesRest[] = {"309000000E", "379040000E", "382040000E", "387040000E",
                                                   "397040000E", "380040000E", "395040000E", "309000001E",
                                                   "A09030000E", "A05060000C"};
constexpr std::string_view kMilitaryTenthChars = "QRSTUVW";

}  // namespace

// The first letter's table value is split into tens (weight 1) and units (weight 9), digits two to
// nine get weights 8 down to 1, and the tenth digit must equal (10 - sum % 10) % 10, so a sum
// ending in 0 needs check digit 0. A leading '@' passes before the length test, so "@" alone is
// accepted.
bool IsValidIdNumber(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '@') return true;
  if (text.size() != 10) return false;
  if (text[0] < 'A' || text[0] > 'Z') return false;
  int letter = kLetterValue[text[0] - 'A'];

  char digits[10];
  for (int i = 1; i < 10; ++i) digits[i] = text[i];
  if (digits[1] >= 'A' && digits[1] <= 'D') digits[1] = static_cast<char>('0' + (digits[1] - 'A'));
  for (int i = 1; i < 10; ++i)
    if (digits[i] < '0' || digits[i] > '9') return false;

  int sum = letter / 10 + (letter % 10) * 9;
  for (int i = 1; i <= 8; ++i) sum += (digits[i] - '0') * (9 - i);
  return (10 - sum % 10) % 10 == digits[9] - '0';
}

// Ranges compare as text, so any code between two bounds counts whatever its length, and any code
// whose tenth character is Q to W counts whatever its other characters.
bool IsMilitaryAgency(std::string_view code) {
  for (const CodeRange& r : kMilitaryRanges)
    if (code >= r.low && code <= r.high) return true;
  for (std::string_view c : kMilitaryCodesFirst)
    if (code == c) return true;
  if (code.size() >= 10 && kMilitaryTenthChars.find(code[9]) != std::string_view::npos) return true;
  for (std::string_view c : kMilitaryCodesRest)
    if (code == c) return true;
  return false;
}

}  // namespace wm
