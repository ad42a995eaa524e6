#pragma once
// A private session bus with an unlocked login keyring (gnome-keyring's Secret
// Service) in a scratch home, for tests of what the program keeps in the
// desktop's secret store. While it lives, this process's
// DBUS_SESSION_BUS_ADDRESS names its bus; the keyring daemon leaves with the
// bus when it stops.
#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/AgencyFixture.h"

namespace wm::test {

class KeyringSession {
 public:
  KeyringSession() {
    const std::string home = folder_.path().string();
    const std::string env = "HOME='" + home + "' XDG_DATA_HOME='" + home + "/share' XDG_RUNTIME_DIR='" + home +
                            "/run' XDG_CONFIG_HOME='" + home + "/config' ";
    std::system(("mkdir -p -m 700 '" + home + "/run'").c_str());
    FILE* p = ::popen((env + "dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null").c_str(), "r");
    if (!p) return;
    char line[512] = {};
    if (std::fgets(line, sizeof line, p)) address_ = Chomp(line);
    if (std::fgets(line, sizeof line, p)) busPid_ = std::atoi(line);
    ::pclose(p);
    if (address_.empty() || busPid_ <= 0) return;
    const std::string unlock = "printf 'keyring-test' | " + env + "DBUS_SESSION_BUS_ADDRESS='" + address_ +
                               "' gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1";
    if (std::system(unlock.c_str()) != 0) return;
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (before) previous_ = before, hadPrevious_ = true;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ok_ = true;
  }
  ~KeyringSession() { Stop(); }
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  bool ok() const { return ok_; }

  // Ends the bus (and with it the keyring) while the test goes on.
  void Stop() {
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    busPid_ = 0;
    if (ok_) {
      if (hadPrevious_)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
      else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ok_ = false;
  }

 private:
  static std::string Chomp(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  TempFolder folder_{"wm_keyring"};
  std::string address_;
  pid_t busPid_ = 0;
  std::string previous_;
  bool hadPrevious_ = false;
  bool ok_ = false;
};

}  // namespace wm::test
