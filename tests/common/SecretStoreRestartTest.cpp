// The desktop's secret store when the keyring stops and another starts while
// the program runs (a keyring restarted, or started again on demand after it
// ended): the first call after the new one is there reaches it, whether or
// not a call met the gap.
#include <gtest/gtest.h>

#include <string>

#include "common/SecretStore.h"
#include "support/KeyringSession.h"

using namespace wm;

TEST(SecretStoreRestart, AKeyringStartedAgainIsReachedByTheNextCall) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("keyring " + std::to_string(round + 1));
    test::KeyringSession keyring;
    ASSERT_TRUE(keyring.ok()) << "dbus-daemon and gnome-keyring-daemon are needed (scripts/setup installs them)";
    const std::string id = "restart-" + std::to_string(round);
    const std::string secret = "Secret" + std::to_string(round) + "!";
    std::string detail;
    ASSERT_TRUE(StoreSecret(id, "winmirl test", secret, &detail)) << detail;
    EXPECT_EQ(LookupSecret(id).secret, secret);
    if (round > 0) {
      EXPECT_EQ(LookupSecret("restart-0").status, SecretStatus::Missing);  // a keyring of its own
    }
    keyring.Stop();
    // After the first keyring a call meets the gap; after the second none does.
    if (round == 0) {
      EXPECT_EQ(LookupSecret(id).status, SecretStatus::Unreachable);
    }
  }
}
