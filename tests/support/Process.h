#pragma once
// Running a shell command line from a test: its exit code and its output
// (standard error joined, unless the line redirects it itself).
//
//   const test::ProcessResult r = test::RunLine(cli + " --help");
//   EXPECT_EQ(r.code, 0) << r.out;
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace wm::test {

struct ProcessResult {
  int code = -1;  // the exit code; -1 when it did not exit normally
  std::string out;
};

inline ProcessResult RunLine(const std::string& line, bool joinErrors = true) {
  ProcessResult r;
  FILE* p = ::popen((joinErrors ? line + " 2>&1" : line).c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The output only (for pdftotext, pdfinfo and the like).
inline std::string OutputOf(const std::string& line) {
  return RunLine(line, false).out;
}

}  // namespace wm::test
