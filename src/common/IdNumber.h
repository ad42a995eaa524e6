#pragma once
// National identity numbers and agency-code classes.
#include <string_view>

namespace wm {

// True when text is a well-formed identity number with a correct check digit:
// 10 characters, a capital letter, then 9 digits (the second character may be
// A-D in the older resident format, counted as 0-3). Text beginning with "@"
// is accepted without further checks; empty text is refused.
bool IsValidIdNumber(std::string_view text);

// True when the agency code (10 characters, compared as text) belongs to an
// agency that may employ military staff.
bool IsMilitaryAgency(std::string_view agencyCode);

}  // namespace wm
