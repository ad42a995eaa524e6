#pragma once
// What a change line of the declaration file can carry, column by column: the
// writer (declaration/DeclarationWriter.h) writes each value as it is stored,
// the check that reads the file back (declaration/DeclarationReader.h) refuses
// any other, and posting refuses a value these rules refuse, so that every
// month whose changes were posted can be declared.
//
// Texts are counted in CP950 bytes (ASCII 1, every other character 2); the
// letters and digits are ASCII.
#include <cstddef>
#include <string_view>

namespace wm::declared {

// Widths of the columns that hold a value entered by a clerk.
inline constexpr size_t kNameColumns = 12;         // 93-104, the name (a wider one is written whole)
inline constexpr size_t kIdNumberColumns = 10;     // 105-114
inline constexpr size_t kPointColumns = 4;         // 146-149, the former point 237-240
inline constexpr size_t kFormerValueColumns = 10;  // 226-235, the value before an other change
inline constexpr size_t kCaseNumberColumns = 20;   // 166-185 the case, 186-205 the preceding case

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsAlnum(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// A printable ASCII character other than the blank.
inline bool IsGraphAscii(char c) {
  return c > ' ' && c < 0x7f;
}

// ROC YYYMMDD: exactly 7 digits that name a calendar date.
bool IsWholeDate(std::string_view text);
// YYYMM: exactly 5 digits, the month 01 to 12.
bool IsWholeMonth(std::string_view text);

// An identity number: exactly 10 printable ASCII characters, no blank.
bool IsIdNumber(std::string_view text);
// A salary point: exactly 4 letters or digits.
bool IsPoint(std::string_view text);
// A salary-point kind: one digit.
bool IsPointKind(std::string_view text);
// A former salary point: at most 4 letters or digits (none: blank columns).
bool IsFormerPoint(std::string_view text);
// A former salary-point kind: one digit, or none.
bool IsFormerPointKind(std::string_view text);
// A reason code: one letter or digit.
bool IsReason(std::string_view text);
// A case number: at most 20 printable ASCII characters, no blank (the
// case's own number has all 20).
bool IsCaseNumber(std::string_view text);

// A name wider than its 12 columns is written whole and moves the rest of its
// line to the right; the check finds where it ends by its last byte, which
// must not be a blank, and by no two blanks in a row inside it. True when the
// text (UTF-8 or CP950 alike: no byte of a double-byte character is a blank)
// is such a name.
bool IsReadableWideName(std::string_view text);

}  // namespace wm::declared
