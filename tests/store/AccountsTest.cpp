// The account of the machine: password policy, account checks, saving, and
// the renewal of the reserved account's password with its escrow record.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Crypto.h"
#include "common/Settings.h"
#include "common/Text.h"
#include "store/Accounts.h"
#include "support/AgencyFixture.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using test::AgencyFixture;

// Each case expects only the first rule that fails, or an empty message when the password passes;
// "abc1234" passes the default policy but fails the eight-character one, and an empty password
// reports the length rule rather than the missing digit or letter.
TEST(PasswordPolicyTest, FirstFailingRuleIsReported) {
  // The default policy accepts "ab c12", so a blank inside the password is allowed; all adds the
  // upper, lower and special-character rules, and noEnds lets " abc123" pass by turning off the
  // check on leading and trailing blanks.
  PasswordPolicy all;
  all.requireUpper = all.requireLower = all.requireSpecial = true;
  PasswordPolicy noEnds;
  noEnds.checkBlankEnds = false;
  PasswordPolicy eight;
  eight.minLength = 8;
  struct Case {
    const char* password;
    PasswordPolicy policy;
    const char* message;
  } cases[] = {
      {"abcdef", {}, "密碼必須包含1個數字!"},
      {" abc123", {}, "密碼開頭及結尾不可為空白字元!"},
      {"abc123 ", {}, "密碼開頭及結尾不可為空白字元!"},
      {"ab12", {}, "密碼至少必須 6 個字元以上!"},
      {"abc1234", eight, "密碼至少必須 8 個字元以上!"},
      {"", {}, "密碼至少必須 6 個字元以上!"},
      {"123456", {}, "密碼必須包含1個英文字母!"},
      {"ab c12", {}, ""},
      {"abc123", {}, ""},
      {"A1b2C3", {}, ""},
      {" abc123", noEnds, ""},
      {"abc123", all, "密碼必須包含1個英文大寫字母!"},
      {"ABC123", all, "密碼必須包含1個英文小寫字母!"},
      {"Abc123", all, "密碼必須包含1個特殊字元!"},
      {"Abc12!", all, ""},
      {"Abc12~", all, ""},
      {"密碼密碼密碼", {}, "密碼必須包含1個英文字母!"},  // six characters, counted as characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(CheckPasswordPolicy(c.password, c.policy), c.message);
  }
}

// Each case fills one more field than the one before, so the refusal moves field by field; only
// the mismatched confirmation asks for both password fields to be cleared.
TEST(AccountInputTest, ChecksInDialogOrder) {
  const AccountInput good{"clerk01", "abc123", "abc123", "王小明", "02-12345678"};
  struct Case {
    AccountInput in;
    const char* message;
    AccountField field;
    bool clear;
  } cases[] = {
      {{"", "", "", "", ""}, "使用者代碼不可空白!", AccountField::UserId, false},
      {{"clerk01", "", "", "", ""}, "使用者密碼不可空白!", AccountField::Password, false},
      {{"clerk01", "abcdef", "abcdef", "", ""}, "密碼必須包含1個數字!", AccountField::Password, false},
      {{"clerk01", "abc123", "abc124", "", ""}, "密碼不一致!請重新輸入!", AccountField::Password, true},
      {{"clerk01", "abc123", "abc123", "", ""}, "使用者姓名不可空白!", AccountField::UserName, false},
      {{"clerk01", "abc123", "abc123", "王小明", ""}, "聯絡電話不可空白!", AccountField::UserTel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::optional<AccountRefusal> r = CheckAccountInput(c.in);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message, c.message);
    EXPECT_EQ(r->field, c.field);
    EXPECT_EQ(r->clearPasswords, c.clear);
  }
  // Fully filled input gives an empty optional, meaning no refusal.
  EXPECT_FALSE(CheckAccountInput(good));
}

class AccountsTest : public ::testing::Test {
 protected:
  AgencyFixture f;
  fs::path info() const { return f.folder() / kEscrowFileName; }
  // A query that yields no value gives -1, so a failed count can never match an expected number of
  // users.
  int64_t Users() { return f.dm().sysdb().QueryInt("select count(*) from sysuser").value_or(-1); }
};

// With the last argument false the account is created; with true the new user replaces clerk01,
// which then no longer logs in, and sysuser keeps two rows.
TEST_F(AccountsTest, CreateThenChangeReplacesTheOrdinaryAccount) {
  ASSERT_TRUE(SaveAccount(f.dm(), {"clerk01", "abc123", "abc123", "王小明", "02-1"}, "", false));
  EXPECT_TRUE(f.dm().CheckLogin("clerk01", "abc123"));
  EXPECT_TRUE(fs::exists(f.folder() / "sysbk"));

  ASSERT_TRUE(SaveAccount(f.dm(), {"clerk02", "xyz789", "xyz789", "李大同", "02-2"}, "", true));
  EXPECT_FALSE(f.dm().CheckLogin("clerk01", "abc123"));
  EXPECT_TRUE(f.dm().CheckLogin("clerk02", "xyz789"));
  EXPECT_EQ(Users(), 2);  // Admin and the one account
  EXPECT_EQ(f.dm().GetOrdinaryUser()->name, "李大同");
}

TEST_F(AccountsTest, UnchangedPasswordKeepsTheStoredHash) {
  ASSERT_TRUE(SaveAccount(f.dm(), {"clerk01", "abc123", "abc123", "王小明", "02-1"}, "", false));
  // The saved row is taken before the change so its hash can be fed back as both password fields
  // and as the stored hash.
  const UserRow before = *f.dm().GetOrdinaryUser();
  // the system menu pre-fills the stored hash in both password fields
  ASSERT_TRUE(SaveAccount(f.dm(), {"clerk01", before.passwordHash, before.passwordHash, "王小明", "02-9"},
                          before.passwordHash, true));
  const UserRow after = *f.dm().GetOrdinaryUser();
  EXPECT_EQ(after.passwordHash, before.passwordHash);
  EXPECT_EQ(after.tel, "02-9");
  EXPECT_TRUE(f.dm().CheckLogin("clerk01", "abc123"));
}

// The trigger aborts only the insert of clerk02 with the message "refused"; SaveAccount must
// report false, pass that database message on after its own prefix, and leave clerk01 able to log
// in.
TEST_F(AccountsTest, FailingInsertInChangeModeKeepsTheOldAccount) {
  ASSERT_TRUE(SaveAccount(f.dm(), {"clerk01", "abc123", "abc123", "王小明", "02-1"}, "", false));
  f.dm().sysdb().Exec(
      "create trigger refuse_new before insert on sysuser when new.USER_ID = 'clerk02' "
      "begin select raise(abort, 'refused'); end");
  std::string failure;
  EXPECT_FALSE(SaveAccount(f.dm(), {"clerk02", "xyz789", "xyz789", "李大同", "02-2"}, "", true, &failure));
  EXPECT_EQ(failure, "使用者資料無法寫入：refused");
  EXPECT_TRUE(f.dm().CheckLogin("clerk01", "abc123"));
  EXPECT_TRUE(f.dm().HasOrdinaryUser());
}

// Reads the password back out of an escrow field: the protected bytes hold
// the start of the mixed text, whose R-characters are the end of the source
// reversed; the source ends with "." and the password (and "*" when odd).
std::string PasswordFromEscrowField(const std::string& field, size_t passwordLength) {
  // Odd steps take mixed[2i-1], even steps mixed[2i-2]; for mixed "abcdef" this gives r = "bcf",
  // reversed to "fcb", and after a trailing "*" is dropped the last passwordLength characters are
  // the password.
  const std::string mixed = UnprotectString(Trim(field));
  std::string r;
  for (size_t i = 1; 2 * i <= mixed.size(); ++i) r += (i % 2 == 1) ? mixed[2 * i - 1] : mixed[2 * i - 2];
  std::string tail(r.rbegin(), r.rend());
  if (!tail.empty() && tail.back() == '*') tail.pop_back();
  return tail.substr(tail.size() - passwordLength);
}

// The record is laid out as a 40-byte escrow field, then the 128-byte hash of the computer name at
// offset 40, then the 128-byte hash of the adapter address at offset 168: 40 + 128 + 128 = 296.
TEST_F(AccountsTest, RenewalWritesA296ByteRecordAndRetiresTheFactoryPassword) {
  const std::string factory = Security().factoryAdminPassword;
  ASSERT_TRUE(f.dm().CheckLogin(kAdminUser, factory));
  ASSERT_TRUE(RenewAdminPassword(f.dm(), f.clock()));
  ASSERT_EQ(fs::file_size(info()), kEscrowRecordSize);
  EXPECT_FALSE(f.dm().CheckLogin(kAdminUser, factory));
  const std::string record = ReadWholeFile(info());
  const FixedMachineIdentity machine(test::kMachineName, test::kAdapter);
  EXPECT_EQ(record.substr(40, 128), PasswordHash(machine.ComputerName()));
  EXPECT_EQ(record.substr(168, 128), PasswordHash(machine.AdapterAddress()));
  // the escrowed password is the one that now logs in
  const std::string escrowed = PasswordFromEscrowField(record.substr(0, 40), 8);
  EXPECT_TRUE(f.dm().CheckLogin(kAdminUser, escrowed));

  // renewed already: a second login leaves it alone
  EXPECT_FALSE(RenewAdminPassword(f.dm(), f.clock()));
  EXPECT_EQ(ReadWholeFile(info()), record);
  // a record of the wrong length counts as missing
  WriteWholeFile(info(), record.substr(0, 200));
  // Cutting the file to 200 bytes makes the next call renew again, which sets a new password, so
  // the one read from the escrow field earlier no longer logs in.
  EXPECT_TRUE(RenewAdminPassword(f.dm(), f.clock()));
  EXPECT_EQ(fs::file_size(info()), kEscrowRecordSize);
  EXPECT_FALSE(f.dm().CheckLogin(kAdminUser, escrowed));
}

// Computer names from empty up to fifteen characters must all give a record of the same size whose
// escrow field still yields the password.
TEST(AdminEscrowRecordTest, FixedSizeForEveryComputerName) {
  const FixedClock clock(CivilDate{2024, 11, 28});
  for (const char* name : {"", "PC", "WORKSTATION-015", "ACCOUNTING-PC01"}) {
    SCOPED_TRACE(name);
    const FixedMachineIdentity machine(name, "00155D0A0B0C");
    const std::string record = AdminEscrowRecord("Zx8Qw2Lp", clock, machine);
    ASSERT_EQ(record.size(), kEscrowRecordSize);
    EXPECT_EQ(PasswordFromEscrowField(record.substr(0, 40), 8), "Zx8Qw2Lp");
  }
}

}  // namespace
}  // namespace wm
