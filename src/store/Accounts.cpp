/*
 * Checks account input against a password policy and saves an account in one transaction. It also
 * renews the admin password together with a fixed-size escrow record in the program folder.
 * CheckAccountInput runs the policy check before comparing the confirmation and checking the other
 * fields.
 */
#include "store/Accounts.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/Crypto.h"
#include "common/Errors.h"
#include "common/Settings.h"
#include "common/Text.h"
#include "store/FileErrors.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"

namespace wm {

namespace {

bool IsLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
// Only printable ASCII other than letters and digits counts; space and every byte from 127 up
// never count, so a non-ASCII symbol does not meet requireSpecial.
bool IsSpecial(unsigned char c) {
  return c > ' ' && c < 127 && !IsLetter(c) && !IsDigit(c);
}

template <typename Pred>
bool Any(std::string_view s, Pred pred) {
  for (unsigned char c : s) {
    if (pred(c)) return true;
  }
  return false;
}

}  // namespace

std::string CheckPasswordPolicy(std::string_view password, const PasswordPolicy& policy) {
  // Length is counted with Utf8Length rather than in bytes. The rules stop at the first failure,
  // and an empty result means the password passes.
  if (Utf8Length(password) < policy.minLength) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "密碼至少必須 %d 個字元以上!", static_cast<int>(policy.minLength));
    return buf;
  }
  // Only the ASCII space is tested at each end, and an empty password skips this rule.
  if (policy.checkBlankEnds && !password.empty() && (password.front() == ' ' || password.back() == ' ')) {
    return "密碼開頭及結尾不可為空白字元!";
  }
  if (policy.requireLetter && !Any(password, IsLetter)) return "密碼必須包含1個英文字母!";
  if (policy.requireUpper && !Any(password, [](unsigned char c) { return c >= 'A' && c <= 'Z'; })) {
    return "密碼必須包含1個英文大寫字母!";
  }
  if (policy.requireLower && !Any(password, [](unsigned char c) { return c >= 'a' && c <= 'z'; })) {
    return "密碼必須包含1個英文小寫字母!";
  }
  if (policy.requireDigit && !Any(password, IsDigit)) return "密碼必須包含1個數字!";
  if (policy.requireSpecial && !Any(password, IsSpecial)) return "密碼必須包含1個特殊字元!";
  return {};
}

std::optional<AccountRefusal> CheckAccountInput(const AccountInput& in, const PasswordPolicy& policy) {
  if (in.userId.empty()) return AccountRefusal{"使用者代碼不可空白!", AccountField::UserId};
  if (in.password.empty()) return AccountRefusal{"使用者密碼不可空白!", AccountField::Password};
  if (std::string m = CheckPasswordPolicy(in.password, policy); !m.empty()) {
    return AccountRefusal{m, AccountField::Password};
  }
  // A mismatch is reported only after the policy passes, so a weak password is refused before the
  // confirmation is compared.
  if (in.password != in.confirm) return AccountRefusal{"密碼不一致!請重新輸入!", AccountField::Password, true};
  if (in.userName.empty()) return AccountRefusal{"使用者姓名不可空白!", AccountField::UserName};
  if (in.userTel.empty()) return AccountRefusal{"聯絡電話不可空白!", AccountField::UserTel};
  return std::nullopt;
}

bool SaveAccount(TDM1& dm, const AccountInput& in, const std::string& storedHash, bool changeMode,
                 std::string* failure) {
  // When the field still holds the stored hash, that hash is kept as is instead of being hashed a
  // second time.
  const std::string value =
      (!storedHash.empty() && in.password == storedHash) ? in.password : PasswordHash(in.password);
  Db& sys = dm.sysdb();
  auto fail = [&](std::string why) {
    if (failure) *failure = std::move(why);
    return false;
  };
  if (!sys.IsOpen()) return fail(std::string("使用者資料無法寫入：") + msg::kSysMissing);
  try {
    Transaction tx(sys);
    if (changeMode) dm.DeleteOrdinaryUsers();
    dm.AddUser(in.userId, in.userName, value, in.userTel);  // a failure rolls back the deletion
    tx.Commit();
  } catch (const UserError& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    // Other errors get the generic prefix, with WithoutStatement applied to their text; UserError
    // text is shown as it stands.
    return fail(std::string("使用者資料無法寫入：") + WithoutStatement(e.what()));
  }
  dm.BackupSystemDatabase();
  return true;
}

std::string AdminEscrowRecord(std::string_view password, const Clock& clock, const MachineIdentity& identity) {
  std::string escrow = EscrowText(password, clock, identity);
  // resize pads with spaces or cuts to kEscrowFieldSize, so the text part has a fixed length
  // before the two hashes.
  escrow.resize(kEscrowFieldSize, ' ');
  return escrow + PasswordHash(identity.ComputerName()) + PasswordHash(identity.AdapterAddress());
}

bool RenewAdminPassword(TDM1& dm, const Clock& clock, const MachineIdentity& identity) {
  const std::filesystem::path info = dm.session().programFolder / kEscrowFileName;
  std::error_code ec;
  // A record counts only as a regular file of exactly kEscrowRecordSize with no error; the second
  // call reuses ec, and !ec catches a failing file_size.
  const bool haveRecord =
      std::filesystem::is_regular_file(info, ec) && std::filesystem::file_size(info, ec) == kEscrowRecordSize && !ec;
  // When a record is present, renewal needs the admin login to still accept the factory password;
  // otherwise nothing is written.
  if (haveRecord && !dm.CheckLogin(kAdminUser, Security().factoryAdminPassword)) return false;
  const std::string password = RandomAlnum(8);
  // Owner-only, built beside and renamed: the record must not be read by
  // other accounts nor written through a link planted at its name.
  PendingFile building(info, ".new");
  building.Write(AdminEscrowRecord(password, clock, identity));
  building.Commit();
  // The password changes only after the record has been committed.
  dm.SetUserPassword(kAdminUser, password);
  return true;
}

bool IsSupportResetCode(std::string_view agencyCode, std::string_view code, const Clock& clock) {
  // An empty code is refused outright, whatever SupportResetCode returns.
  return !code.empty() && code == SupportResetCode(agencyCode, clock);
}

}  // namespace wm
