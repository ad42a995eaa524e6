#pragma once
// Text at the edge between the core (UTF-8 std::string) and Qt.
#include <QString>
#include <string>

namespace wm {

inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
  return s.toStdString();
}

}  // namespace wm
