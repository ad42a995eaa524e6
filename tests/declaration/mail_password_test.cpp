// Where the clerk's own mail password is kept: in the desktop's keyring when
// the session offers one (the agency database then holds only a reference),
// else protected in the database; a reference the keyring cannot answer is
// said plainly instead of sending with no password.
#include <gtest/gtest.h>

#include <string>

#include "common/Errors.h"
#include "common/SecretStore.h"
#include "declaration/DeclarationFixture.h"
#include "declaration/Delivery.h"
#include "support/KeyringSession.h"

using namespace wm;
using namespace wm::decltest;

namespace {

std::string StoredPassword(Db& db) { return db.QueryText("select PASSWORD from SetMail").value_or(""); }

BureauSettings Bureau() {
  BureauSettings b;
  b.mailHost = "mail.bureau.test";
  b.mailUser = "winmirl";
  b.mailPassword = "bureau-default";
  return b;
}

}  // namespace

TEST(MailPassword, KeptInTheDesktopKeyringWhenTheSessionHasOne) {
  test::KeyringSession keyring;
  ASSERT_TRUE(keyring.ok()) << "dbus-daemon and gnome-keyring-daemon are needed (scripts/setup installs them)";
  Db db = MakeAgencyDb();

  SaveMailSettings(db, {"mail.agency.test", "clerk", "Secret9!", "clerk@agency.test"});
  const std::string stored = StoredPassword(db);
  ASSERT_EQ(stored.rfind("S:", 0), 0u) << stored;
  const std::string id = stored.substr(2);
  EXPECT_EQ(LookupSecret(id).secret, "Secret9!");
  EXPECT_EQ(ReadMailSettings(db).password, "Secret9!");

  // A new password replaces the same entry; the row keeps its reference.
  SaveMailSettings(db, {"mail.agency.test", "clerk", "Other7#", "clerk@agency.test"});
  EXPECT_EQ(StoredPassword(db), stored);
  EXPECT_EQ(ReadMailSettings(db).password, "Other7#");

  // No password: the entry goes too.
  SaveMailSettings(db, {"mail.agency.test", "clerk", "", "clerk@agency.test"});
  EXPECT_EQ(StoredPassword(db), "");
  EXPECT_EQ(LookupSecret(id).status, SecretStatus::Missing);
}

TEST(MailPassword, AReferenceTheKeyringCannotAnswerIsSaidPlainly) {
  test::KeyringSession keyring;
  ASSERT_TRUE(keyring.ok());
  Db db = MakeAgencyDb();
  SaveMailSettings(db, {"mail.agency.test", "clerk", "Secret9!", "clerk@agency.test"});
  ASSERT_EQ(StoredPassword(db).rfind("S:", 0), 0u) << "the keyring did not take the password";
  const std::string id = StoredPassword(db).substr(2);

  struct Case {
    const char* name;
    bool stopKeyring;
  };
  for (const Case c : {Case{"entry removed from the keyring", false}, Case{"no keyring in this session", true}}) {
    SCOPED_TRACE(c.name);
    if (c.stopKeyring)
      keyring.Stop();
    else
      ForgetSecret(id);
    const MailSettings s = ReadMailSettings(db);
    EXPECT_TRUE(s.passwordUnreadable);
    EXPECT_EQ(s.password, "");
    try {
      ChooseMailAccount(Bureau(), s);
      ADD_FAILURE() << "sent with no password";
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), kMailPasswordUnreadable);
    }
    // The bureau's own account needs no stored password.
    MailSettings bureauRow = s;
    bureauRow.server = "mail.bureau.test";
    bureauRow.user = "winmirl";
    EXPECT_TRUE(ChooseMailAccount(Bureau(), bureauRow).bureauDefault);
  }

  // Saved again without a keyring: protected in the row, read back whole.
  SaveMailSettings(db, {"mail.agency.test", "clerk", "Again3$", "clerk@agency.test"});
  EXPECT_EQ(StoredPassword(db).rfind("P:", 0), 0u);
  EXPECT_EQ(ReadMailSettings(db).password, "Again3$");
  EXPECT_FALSE(ReadMailSettings(db).passwordUnreadable);
}
