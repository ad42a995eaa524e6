#pragma once
// winmirl-cli: the headless command over the core, for IT staff and
// automation. It works on a program folder, logs in with the account check of
// the login dialog, and runs one command of its table (`winmirl-cli --help`
// lists them all with their options).
//
// RunCli is the whole command except the process boundary (main.cpp supplies
// the streams, the environment, the terminal and the executable's folder), so
// that tests drive it in-process.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Json.h"

namespace wm {
struct Session;
class Clock;
class Prompter;
class TCalcDM1;
class TDM1;
}  // namespace wm

namespace wm::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the operation failed or was refused
inline constexpr int kExitUsage = 2;    // bad command line
inline constexpr int kExitLogin = 3;    // login failed (three wrong passwords, no account)
inline constexpr int kExitInvalid = 4;  // rows of the change file refused, or a faulty declaration file

// The environment variable that may hold the password.
inline constexpr const char* kPasswordVariable = "WINMIRL_PASSWORD";

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

struct Options {
  std::string command;
  std::vector<std::string> operands;  // after the command: CODE, FILE
  std::optional<std::filesystem::path> folder;
  std::string user;
  std::string agency;
  std::string month;
  std::optional<std::filesystem::path> out;
  std::string name;
  std::string tel;
  bool json = false;
  bool replace = false;
  bool help = false;
  std::map<std::string, std::string> extra;  // value options of registered commands
};

// Parses the arguments (without the program name). Options may come before or
// after the command, as "--name value" or "--name=value". Checks that the
// command exists and has its required options and operands; throws
// UsageError naming what is wrong. "--help" alone (or "help") asks for help.
Options ParseArguments(const std::vector<std::string>& args);

// The text of --help: commands, options, the password variable, the columns
// of the change file and the exit codes.
std::string HelpText();

struct Environment {
  std::ostream* out = nullptr;  // data (text or JSON)
  std::ostream* err = nullptr;  // messages
  // The value of an environment variable, if set.
  std::function<std::optional<std::string>(const std::string&)> getenv;
  // The next line of standard input for a password (without its line end),
  // nothing at the end of input. prompt is shown first when input is a
  // terminal (without echo).
  std::function<std::optional<std::string>(const std::string& prompt)> readSecretLine;
  // The program folder when --folder is not given: the executable's folder
  // when it holds Cli.ini, else the user's folder, laid out from
  // defaultTemplates before the first command that opens it.
  std::filesystem::path defaultFolder;
  std::filesystem::path defaultTemplates;  // empty: defaultFolder needs no layout
  // Today's date; nullptr: the system clock.
  const Clock* clock = nullptr;
};

// Runs the command; never throws. Returns the exit code.
int RunCli(const std::vector<std::string>& args, const Environment& env);

// ---- The command table -------------------------------------------------------

// What a command prints: data, printed as JSON with --json (one line) and as
// text otherwise, and notes for the error stream, written after the data.
// A command fails by throwing (a UserError, or a CommandFailure with its exit
// code); a result with an exit code other than 0 and a failure message prints
// its data and then the message.
struct CommandResult {
  int exitCode = kExitOk;
  std::optional<JsonValue> json;   // the --json form; none: nothing is printed with --json
  std::string text;                // the text form, printed as is
  std::vector<std::string> notes;  // one line each, to the error stream
  std::string failure;             // with exitCode != 0: the last line on the error stream
};

// Ends a command with an exit code; an empty message has been shown already.
class CommandFailure : public std::runtime_error {
 public:
  CommandFailure(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

struct CommandContext {
  const Options& options;
  TDM1& dm;
  TCalcDM1& calc;
  Prompter& prompter;
  std::ostream& out;
  std::ostream& err;  // notes that must appear while the command runs
  Session& session;
  // The next password: the variable's value (once), else a line of standard
  // input, shown prompt first on a terminal.
  std::function<std::optional<std::string>(int attempt, const std::string& prompt)> nextPassword;
  // A further line of standard input (a confirmation); none when the
  // password came from the variable.
  std::function<std::optional<std::string>(const std::string& prompt)> confirmLine;
  // Opens the agency of --agency (for a command that reads its input first).
  std::function<void()> openAgency;
};

// A command of the table. It runs after the login (unless it clears login)
// with the agency of --agency open and --month checked (both required,
// unless the command clears agency or month); --user is required when it
// logs in.
struct RegisteredCommand {
  std::string name;
  std::vector<std::string> options;   // its own value options, collected in Options::extra
  std::vector<std::string> required;  // of those, the ones that must be given
  std::string usage;                  // its lines of --help
  // Checks of its options before the login (may be empty); throws UsageError.
  std::function<void(const Options&)> check;
  std::function<CommandResult(CommandContext&)> run;
  bool agency = true;  // --agency is required and opened before it runs
  bool month = true;   // --month is required and checked before the login
  std::vector<std::string> flags;  // its own options without a value, "1" in Options::extra
  size_t operands = 0;             // exact number of operands
  std::string operandName;         // for the usage message
  bool data = true;                // opens the program folder's system database
  bool login = true;               // runs only after a successful login
};

// Adds a command to the table; a second registration of a name replaces the first.
void RegisterCommand(RegisteredCommand command);

// The file of an output option (--pdf, --csv ...) as an absolute path: its
// folder must exist and it must not be a folder (UsageError naming the option).
std::filesystem::path OutputFileOption(const std::string& text, const char* option);

}  // namespace wm::cli
