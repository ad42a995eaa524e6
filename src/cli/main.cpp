// winmirl-cli: the process boundary of the command (see cli/Cli.h): the
// streams, the environment, the terminal for passwords and the folder of the
// executable. Nothing escapes as an exception.
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/AdminCommands.h"
#include "cli/BatchCommands.h"
#include "cli/CaseCommands.h"
#include "cli/Cli.h"
#include "cli/DeliveryCommands.h"
#include "cli/ExplainCommands.h"
#include "cli/ReconcileCommands.h"
#include "store/ProgramFolder.h"
#ifdef WM_CLI_REPORTS
#include "cli/ReportCommands.h"
#endif

namespace {

std::filesystem::path ExecutableFolder(const char* argv0) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, argv[0] is made absolute against the current folder; if that
  // fails too, the returned folder is empty.
  if (ec || exe.empty()) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path();
}

// One line of standard input; on a terminal the prompt is shown and the
// typing is not echoed.
std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  // The prompt and the echo change happen only on a terminal; piped input is read silently as it
  // comes.
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  bool restore = false;
  if (terminal) {
    std::cerr << prompt << std::flush;
    if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      // Only the echo flag is cleared, so line editing and Enter work as usual.
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // The saved settings are restored later only if they were actually changed, and TCSAFLUSH
      // drops any input typed before the prompt.
      restore = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (restore) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // Echo was off, so the user's Enter was not shown; this newline moves the cursor to the next
  // line.
  if (terminal) std::cerr << "\n";
  // End of input with nothing read gives nullopt, which callers can tell apart from an empty
  // password.
  if (!got) return std::nullopt;
  // Input with Windows line ends would otherwise keep a trailing carriage return in the secret.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Every command must be registered before RunCli, which looks commands up in the table that
    // these calls fill.
    wm::cli::RegisterCaseCommands();
    wm::cli::RegisterDeliveryCommands();
    wm::cli::RegisterExplainCommands();
    wm::cli::RegisterReconcileCommands();
    wm::cli::RegisterBatchCommands();
#ifdef WM_CLI_REPORTS
    wm::cli::RegisterReportCommands();
#endif
    wm::cli::RegisterAdminCommands();
    std::vector<std::string> args(argv + 1, argv + argc);
    wm::cli::Environment env;
    env.out = &std::cout;
    env.err = &std::cerr;
    env.getenv = [](const std::string& name) -> std::optional<std::string> {
      const char* v = std::getenv(name.c_str());
      if (!v) return std::nullopt;
      return std::string(v);
    };
    env.readSecretLine = ReadSecretLine;
    const wm::ProgramFolderChoice folder =
        wm::ChooseProgramFolder(ExecutableFolder(argc > 0 ? argv[0] : "winmirl-cli"));
    env.defaultFolder = folder.folder;
    env.defaultTemplates = folder.templates;
    const int code = wm::cli::RunCli(args, env);
    // Standard output is flushed before the exit code is returned, so buffered output is written
    // out first.
    std::cout.flush();
    return code;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "error: unexpected failure\n";
  }
  // Reached only after an exception, so any escaped failure ends with the failed exit code.
  return wm::cli::kExitFailed;
}
