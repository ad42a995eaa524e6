#pragma once
// A private session bus with an unlocked login keyring (gnome-keyring's Secret
// Service) in a scratch home, for tests of what the program keeps in the
// desktop's secret store. While a session lives, this process's
// DBUS_SESSION_BUS_ADDRESS names the bus; Stop() (or the session's end) ends
// the keyring and puts the variable back.
//
// One bus serves the whole test process and ends with it: the secret library
// keeps the bus connection it first made for the life of the process, so a
// bus started for a later session would never be reached. The bus starts no
// service by itself (a keyring started behind a test's back answers for a
// keyring the test stopped, and outlives it). Each session starts a keyring
// of its own in a scratch home, waits until its login keyring answers, and
// ends it with every process it started (its process group). The bus and the
// keyrings are also ended by the system should this process die.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/AgencyFixture.h"
#include "support/Process.h"

namespace wm::test {

namespace keyring_detail {

// The full path of a program on PATH; empty when there is none.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path && *path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// This process's environment without the variables named.
inline std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const std::string& n : names) dropped = dropped || n == name;
    if (!dropped) env.push_back(entry);
  }
  return env;
}

// Starts argv (argv[0] a full path) with env in a process group of its own,
// reading from input (or nothing), with printTo (when not -1) as its
// descriptor 3 and its output dropped. The system kills it when this process
// dies. Returns its process id (the group's), or -1.
inline pid_t StartInGroup(std::vector<std::string> argv, std::vector<std::string> env, int input, int printTo) {
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(input >= 0 ? input : nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(nothing, STDERR_FILENO);
    if (printTo == 3)
      ::fcntl(3, F_SETFD, 0);
    else if (printTo >= 0)
      ::dup2(printTo, 3);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);
  if (nothing >= 0) ::close(nothing);
  return pid;
}

// True when the process has ended (left unreaped: its group id stays ours).
inline bool Ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Ends the process group of pid: asked first, then killed, and reaped.
inline void EndGroup(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  for (int i = 0; i < 300 && !Ended(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(-pid, SIGKILL);  // whatever is left of the group (the leader, unreaped, still holds its id)
  ::waitpid(pid, nullptr, 0);
}

// The process's session bus (see above): started at its first use, ended
// when the process exits.
class SessionBus {
 public:
  static SessionBus& Get() {
    static SessionBus bus;
    return bus;
  }
  ~SessionBus() {
    if (::getpid() == owner_) EndGroup(pid_);  // not in a child that exits
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool ok() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  SessionBus() {
    const std::string program = FindProgram("dbus-daemon");
    if (program.empty()) return;
    const std::filesystem::path config = folder_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:path="
                          << (folder_ / "bus").string()
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    int printed[2];
    if (::pipe2(printed, O_CLOEXEC) != 0) return;
    pid_ = StartInGroup({program, "--config-file=" + config.string(), "--nofork", "--print-address=3"},
                        EnvironmentWithout({}), -1, printed[1]);
    ::close(printed[1]);
    std::string line;
    pollfd p{printed[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && ::poll(&p, 1, 5000) == 1 && ::read(printed[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(printed[0]);
    if (c == '\n') address_ = line;
  }

  TempFolder folder_{"wm_bus"};
  pid_t owner_ = ::getpid();
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace keyring_detail

class KeyringSession {
 public:
  KeyringSession() {
    keyring_detail::SessionBus& bus = keyring_detail::SessionBus::Get();
    const std::string program = keyring_detail::FindProgram("gnome-keyring-daemon");
    if (!bus.ok() || program.empty()) return;
    const std::string home = folder_.path().string();
    std::filesystem::create_directories(folder_ / "run");
    std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all);
    std::vector<std::string> env = keyring_detail::EnvironmentWithout(
        {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS",
         "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"});
    env.push_back("HOME=" + home);
    env.push_back("XDG_DATA_HOME=" + home + "/share");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/run");
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    // The login keyring's password, read by the keyring from its input.
    int password[2];
    if (::pipe2(password, O_CLOEXEC) != 0) return;
    (void)!::write(password[1], "keyring-test", 12);
    ::close(password[1]);
    pid_ = keyring_detail::StartInGroup({program, "--foreground", "--unlock", "--components=secrets"}, env, password[0],
                                        -1);
    ::close(password[0]);
    if (pid_ <= 0 || !AnswersOn(bus.address())) {
      Stop();
      return;
    }
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (before) previous_ = before, hadPrevious_ = true;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ok_ = true;
  }
  ~KeyringSession() { Stop(); }
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  bool ok() const { return ok_; }

  // Ends the keyring while the test goes on: the bus answers that no one
  // keeps secrets.
  void Stop() {
    keyring_detail::EndGroup(pid_);
    pid_ = 0;
    if (ok_) {
      if (hadPrevious_)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
      else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ok_ = false;
  }

 private:
  // Waits (up to 10 s) until the keyring's default collection is there and
  // unlocked; false when the keyring ended or never answered.
  bool AnswersOn(const std::string& address) const {
    const std::string send = "dbus-send --bus='" + address + "' --print-reply --dest=org.freedesktop.secrets ";
    for (int i = 0; i < 200 && !keyring_detail::Ended(pid_); ++i) {
      const std::string alias = OutputOf(
          send + "/org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null");
      const size_t start = alias.find("\"/org/freedesktop/secrets/collection/");
      if (start != std::string::npos) {
        const std::string path = alias.substr(start + 1, alias.find('"', start + 1) - start - 1);
        const std::string locked = OutputOf(send + "'" + path +
                                            "' org.freedesktop.DBus.Properties.Get "
                                            "string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null");
        if (locked.find("boolean false") != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  TempFolder folder_{"wm_keyring"};
  pid_t pid_ = 0;
  std::string previous_;
  bool hadPrevious_ = false;
  bool ok_ = false;
};

}  // namespace wm::test
