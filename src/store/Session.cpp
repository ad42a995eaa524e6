/*
 * Implements Session's checked work-month access, its agency reset, and path resolution against
 * the program folder.
 */
#include "store/Session.h"

#include <algorithm>
#include <stdexcept>

namespace wm {

const WorkMonth& Session::Month() const {
  if (!workMonth) throw std::logic_error("no work month was chosen");
  return *workMonth;
}

void Session::ClearAgency() {
  agencyCode.clear();
  agencyName.clear();
  agencyLevel.clear();
}

std::filesystem::path Session::Resolve(std::string_view text) const {
  std::string s(text);
  // Backslashes become '/' only when the text has no forward slash, so ".\DBS\x" is read as
  // "./DBS/x" while mixed texts stay as written.
  if (s.find('/') == std::string::npos) std::replace(s.begin(), s.end(), '\\', '/');
  return Resolve(std::filesystem::path(s));
}

std::filesystem::path Session::Resolve(const std::filesystem::path& path) const {
  if (path.is_absolute()) return path;
  return (programFolder / path).lexically_normal();
}

}  // namespace wm
