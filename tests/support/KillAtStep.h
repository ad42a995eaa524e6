#pragma once
// A process stopped at a named step of the store's file swaps and batch runs
// (see ReachedStep in store/SafeFiles.h): the fork, the kill and the wait
// that the crash tests share.
//
//   EXPECT_TRUE(wm::test::KilledAt("agency.copied", [&] { dm.CreateAgencyDatabase(...); }));
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

#include "store/SafeFiles.h"

namespace wm::test {

inline char* KillStepName() {
  static char name[64];
  return name;
}

inline void KillAtNamedStep(const char* step) {
  if (std::strcmp(step, KillStepName()) == 0) ::raise(SIGKILL);
}

// Runs fn in a child process whose steps go to hook. True when the child
// was killed (false: it finished, or failed).
inline bool KilledBy(StepHook hook, const std::function<void()>& fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    SetStepHook(hook);
    try {
      fn();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Runs fn in a child process that is killed when it reaches step. True when
// the child died there (false: it finished, or failed, without reaching it).
inline bool KilledAt(const char* step, const std::function<void()>& fn) {
  std::snprintf(KillStepName(), 64, "%s", step);
  return KilledBy(KillAtNamedStep, fn);
}

inline int& KillCountdown() {
  static int left = 0;
  return left;
}

inline void KillAtCountedStep(const char*) {
  if (--KillCountdown() == 0) ::raise(SIGKILL);
}

// Runs fn in a child process that is killed at the n-th step it reaches,
// whatever its name (1 is the first). True when the child died there; false
// when it ended first (so n - 1 steps were all there were).
inline bool KilledAtStepNumber(int n, const std::function<void()>& fn) {
  KillCountdown() = n;
  return KilledBy(KillAtCountedStep, fn);
}

}  // namespace wm::test
