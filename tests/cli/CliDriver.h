#pragma once
// winmirl-cli run in the test's process (RunCli with an environment of the
// test's own): the program folder, the clock, the password variable and the
// lines of standard input.
#include <deque>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace wm::cli {

struct CliResult {
  int code = 0;
  std::string out, err;
  int passwordRequests = 0;  // lines of standard input asked for
};

// The password variable is set when variable is; each line asked for takes
// the next of lines (none when they are used up, or the last one again with
// repeatLast).
inline CliResult RunCliIn(const std::filesystem::path& folder, const Clock* clock, const std::vector<std::string>& args,
                          std::deque<std::string> lines = {}, std::optional<std::string> variable = std::nullopt,
                          bool repeatLast = false) {
  std::ostringstream out, err;
  CliResult r;
  Environment env;
  env.out = &out;
  env.err = &err;
  env.getenv = [&](const std::string& name) -> std::optional<std::string> {
    if (name == kPasswordVariable) return variable;
    return std::nullopt;
  };
  env.readSecretLine = [&](const std::string&) -> std::optional<std::string> {
    ++r.passwordRequests;
    if (lines.empty()) return std::nullopt;
    std::string line = lines.front();
    if (!repeatLast || lines.size() > 1) lines.pop_front();
    return line;
  };
  env.defaultFolder = folder;
  env.clock = clock;
  r.code = RunCli(args, env);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace wm::cli
