#pragma once
// The user account of the machine: the password policy, the checks of the
// account dialog, saving the account, and the renewal of the reserved
// account's password after every successful login (with its escrow record in
// the file "info" of the program folder).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/Machine.h"

namespace wm {

class TDM1;

// ---- Password policy --------------------------------------------------------

struct PasswordPolicy {
  size_t minLength = 6;         // characters
  bool checkBlankEnds = true;   // first and last character not blank
  bool requireLetter = true;    // a-z or A-Z
  bool requireUpper = false;    // A-Z
  bool requireLower = false;    // a-z
  bool requireDigit = true;     // 0-9
  bool requireSpecial = false;  // printable ASCII that is neither letter, digit nor blank
};

// "" when the password passes; otherwise the message of the first rule it
// fails, rules tested in the order of the fields above. The defaults are the
// policy the program asks for everywhere (account, agency export and load,
// transfer files).
std::string CheckPasswordPolicy(std::string_view password, const PasswordPolicy& policy = {});

// ---- Account dialog -----------------------------------------------------------

struct AccountInput {
  std::string userId;
  std::string password;
  std::string confirm;
  std::string userName;
  std::string userTel;
};

// The field a refusal concerns, for the focus.
enum class AccountField { UserId, Password, Confirm, UserName, UserTel };

struct AccountRefusal {
  std::string message;
  AccountField field;
  bool clearPasswords = false;  // both password fields are emptied
};

// The checks of the account dialog's OK button in their order: account name,
// password, policy, confirmation, name, telephone.
std::optional<AccountRefusal> CheckAccountInput(const AccountInput& input, const PasswordPolicy& policy = {});

// Stores the account. The stored value is the password field itself when it
// equals storedHash (the password was not changed), else its PasswordHash.
// In change mode the old ordinary account is deleted and the new one added in
// one transaction, so a failing insert leaves the old account in place.
// On success the system database is backed up. False when nothing was saved;
// failure (when given) then holds the clerk's sentence with the cause.
bool SaveAccount(TDM1& dm, const AccountInput& input, const std::string& storedHash, bool changeMode,
                 std::string* failure = nullptr);

// ---- Reserved account ---------------------------------------------------------

inline constexpr const char* kAdminUser = "Admin";
inline constexpr const char* kEscrowFileName = "info";
inline constexpr size_t kEscrowRecordSize = 296;
inline constexpr size_t kEscrowFieldSize = 40;

// The escrow record of a password: the escrow text in a field of 40
// characters, then PasswordHash(computer name) and PasswordHash(adapter
// address), 296 bytes in all. The escrow text is cut to its first 40
// characters (30 protected bytes, which hold the whole password: the mixing
// puts the end of its source first) or padded with blanks to 40.
std::string AdminEscrowRecord(std::string_view password, const Clock& clock = DefaultClock(),
                              const MachineIdentity& identity = CurrentMachine());

// Run after every successful login. When "info" exists with exactly 296 bytes
// and the factory password (Security().factoryAdminPassword) no longer logs
// in, nothing is done. Otherwise a new random 8-character password replaces
// the reserved account's, after its escrow record was written to "info".
// True when the password was renewed. Throws when "info" cannot be written.
bool RenewAdminPassword(TDM1& dm, const Clock& clock = DefaultClock(),
                        const MachineIdentity& identity = CurrentMachine());

// True when the support reset code of the agency for today is code.
bool IsSupportResetCode(std::string_view agencyCode, std::string_view code, const Clock& clock = DefaultClock());

}  // namespace wm
