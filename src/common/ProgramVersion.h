#pragma once
// The program's version in digits ("1137" for 1.137): the main window shows
// it, the declaration carries it and Cli.ini's [program] version holds it.
// It is the project's version (CMakeLists.txt), set at build time.
namespace wm {

const char* ProgramVersion();

}  // namespace wm
