/*
 * Finds pkexec on PATH and runs apt-get through it to install a package file. The installer's
 * output goes to an owner-only log beside the package, and the caller's poll keeps running while
 * it waits. Afterwards the log is read and deleted, and the exit code together with the log's text
 * picks one PackageInstall outcome. PackageInstallText turns that outcome into the clerk's
 * sentence. IsDebianPackage checks a file's leading bytes for the ar magic followed by the
 * debian-binary member name.
 */
#include "update/PackageInstall.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace wm {
namespace {

// The program's path on PATH, or empty.
fs::path OnPath(const std::string& name) {
  // Splits PATH at colons and returns the first candidate that is executable. Empty entries are
  // skipped rather than read as the current directory, and an unset PATH gives an empty path.
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Trailing line breaks are dropped first, then the scan walks back to the lines-th newline.
// Example: "a\nb\nc\n" with 2 gives "b\nc". Text with fewer lines is returned whole.
std::string LastLines(const std::string& text, size_t lines) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  size_t start = end;
  for (size_t n = 0; start > 0; --start) {
    if (text[start - 1] == '\n' && ++n == lines) break;
  }
  return text.substr(start, end - start);
}

}  // namespace

bool IsDebianPackage(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // 8 bytes of ar magic, then the first member's 16-byte name field, of which 13 bytes must read
  // debian-binary. A missing or shorter file reads fewer bytes and gives false.
  char head[8 + 16] = {};
  in.read(head, sizeof head);
  return in.gcount() == sizeof head && std::string(head, 8) == "!<arch>\n" &&
         std::string(head + 8, 13) == "debian-binary";
}

PackageInstallResult InstallPackage(const fs::path& deb, const std::function<void()>& poll) {
  PackageInstallResult r;
  const fs::path helper = OnPath("pkexec");
  if (helper.empty()) {
    r.outcome = PackageInstall::NoHelper;
    return r;
  }
  // The installer's words go to a file beside the package (owner-only).
  const fs::path log = deb.string() + ".log";
  // With O_CLOEXEC the descriptor reaches the child only through the dup2 actions, which make it
  // stdout and stderr. If the log cannot be opened, the child keeps the caller's outputs and words
  // ends up empty.
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin comes from /dev/null, so the child cannot wait on terminal input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
  }
  // A newer package and an older one alike: the bureau's version is the one
  // to run.
  std::vector<std::string> args = {helper.string(),      "/usr/bin/apt-get", "install", "-y",
                                   "--allow-downgrades", deb.string()};
  std::vector<char*> argv;
  // argv points into args' strings, so args must outlive the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (fd >= 0) ::close(fd);
  // A spawn failure counts as a missing helper, and the empty log is removed.
  if (spawned != 0) {
    r.outcome = PackageInstall::NoHelper;
    std::error_code ec;
    fs::remove(log, ec);
    return r;
  }
  int status = 0;
  // waitpid with WNOHANG is polled every 50 ms so poll can run. EINTR retries; any other error
  // ends the wait.
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (poll) poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string words;
  {
    std::ifstream in(log, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    words = s.str();
  }
  std::error_code ec;
  fs::remove(log, ec);
  // A signal death is encoded as 128 plus the signal, as a shell does. Example: SIGTERM (15) gives
  // 143, which falls to Failed.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (code == 0) {
    r.outcome = PackageInstall::Installed;
  } else if (code == 127 && words.find("Error getting authority") != std::string::npos) {
    // pkexec could not reach the privilege service: nobody was asked.
    r.outcome = PackageInstall::NoService;
    r.detail = LastLines(words, 2);
  } else if (code == 126 || code == 127) {
    // pkexec: the prompt dismissed (126), or not authorized / no way to ask (127).
    r.outcome = PackageInstall::Refused;
    r.detail = LastLines(words, 2);
  } else {
    r.outcome = PackageInstall::Failed;
    r.detail = LastLines(words, 3);
    // With an empty log, the exit code alone becomes the detail, e.g. "exit 100".
    if (r.detail.empty()) r.detail = "exit " + std::to_string(code);
  }
  return r;
}

// The refusals append the package path so someone can install it by hand. Failed appends the
// installer's last lines instead.
std::string PackageInstallText(const PackageInstallResult& r, const fs::path& deb) {
  switch (r.outcome) {
    case PackageInstall::Installed:
      return kPackageInstalled;
    case PackageInstall::NoHelper:
      return kNoPrivilegeHelper + deb.string();
    case PackageInstall::NoService:
      return kNoPrivilegeService + deb.string();
    case PackageInstall::Refused:
      return kPrivilegeRefused + deb.string();
    case PackageInstall::Failed:
      break;
  }
  return kPackageInstallFailed + r.detail;
}

}  // namespace wm
