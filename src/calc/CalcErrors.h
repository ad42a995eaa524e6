#pragma once
// Errors of the calculation that concern one person's history (a malformed
// date in a period, a change without the rows it refers to). The monthly
// computation reports them per person and goes on.
#include <stdexcept>
#include <string>

namespace wm {

class CalcError : public std::runtime_error {
 public:
  explicit CalcError(const std::string& message) : std::runtime_error(message) {}
};

namespace calc_msg {
// Shown after the identity number of a person whose rows could not be worked.
inline constexpr const char* kHistoryProblem = "經歷可能有問題";
// Raised when the month's computation fails as a whole (rolled back).
inline constexpr const char* kDataMayBeWrong = "data may be wrong!";
// The salary-point table has no rows for the month.
inline constexpr const char* kNoSalaryTable = "尚無該年度俸薪點資料";
// The declaration or report needs the month's MONEY rows first.
inline constexpr const char* kRunReportsFirst = "請先執行報表列印";
}  // namespace calc_msg

}  // namespace wm
