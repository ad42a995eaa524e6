#pragma once
// What every program of the project does with --help: print its usage and do
// nothing else, before it touches a display, a folder or a database.
#include <cstdio>
#include <string_view>

namespace wm {

// True (after printing usage to standard output) when the command line asks
// for help (--help or -h).
inline bool AnsweredHelp(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(usage, stdout);
      return true;
    }
  }
  return false;
}

}  // namespace wm
