#pragma once
// Error types shared by every module.
//
// UserError: a check refused something; what() is the exact text shown to the
// clerk. Screens catch it, show it and put the focus back.
// Other failures (database, file, network) are std::runtime_error subclasses.
#include <stdexcept>
#include <string>

namespace wm {

class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

// Text written after a failed multi-row write, and the message alone.
inline constexpr const char* kWriteFailedSuffix = "，資料寫入失敗，請重新處理";
inline constexpr const char* kWriteFailed = "資料寫入失敗，請重新處理";

}  // namespace wm
