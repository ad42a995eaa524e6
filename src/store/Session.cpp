#include "store/Session.h"

#include <algorithm>

namespace wm {

void Session::ClearAgency() {
  agencyCode.clear();
  agencyName.clear();
  agencyLevel.clear();
}

std::filesystem::path Session::Resolve(std::string_view text) const {
  std::string s(text);
  if (s.find('/') == std::string::npos) std::replace(s.begin(), s.end(), '\\', '/');
  return Resolve(std::filesystem::path(s));
}

std::filesystem::path Session::Resolve(const std::filesystem::path& path) const {
  if (path.is_absolute()) return path;
  return (programFolder / path).lexically_normal();
}

}  // namespace wm
