/*
 * Checks the shape of fixed-width declaration fields: each check combines an exact or maximum
 * length with a character class, and the date and month checks also require a real calendar value
 * through the RocDate helpers. The former-point checks accept an empty value.
 */
#include "common/DeclarationColumns.h"

#include <algorithm>

#include "common/RocDate.h"

namespace wm::declared {

namespace {

template <typename Ok>
bool All(std::string_view text, Ok ok) {
  return std::all_of(text.begin(), text.end(), ok);
}

}  // namespace

bool IsWholeDate(std::string_view text) {
  // The length and digit checks come before ToCivilDate, so only seven-digit text is parsed as a
  // date.
  return text.size() == 7 && All(text, IsDigit) && ToCivilDate(text).has_value();
}

bool IsWholeMonth(std::string_view text) {
  // Five digits alone are not enough: FirstOfMonth must also find a first day, which an impossible
  // month does not have.
  return text.size() == 5 && All(text, IsDigit) && !FirstOfMonth(text).empty();
}

bool IsIdNumber(std::string_view text) {
  return text.size() == kIdNumberColumns && All(text, IsGraphAscii);
}

bool IsPoint(std::string_view text) {
  return text.size() == kPointColumns && All(text, IsAlnum);
}

bool IsPointKind(std::string_view text) {
  return text.size() == 1 && IsDigit(text[0]);
}

bool IsFormerPoint(std::string_view text) {
  // The length is an upper bound, so an empty former point is accepted.
  return text.size() <= kPointColumns && All(text, IsAlnum);
}

bool IsFormerPointKind(std::string_view text) {
  return text.empty() || IsPointKind(text);
}

bool IsReason(std::string_view text) {
  return text.size() == 1 && IsAlnum(text[0]);
}

bool IsCaseNumber(std::string_view text) {
  return text.size() <= kCaseNumberColumns && All(text, IsGraphAscii);
}

bool IsReadableWideName(std::string_view text) {
  // A leading blank passes; only an empty name, a trailing blank or two blanks in a row are
  // refused.
  return !text.empty() && text.back() != ' ' && text.find("  ") == std::string_view::npos;
}

}  // namespace wm::declared
