// The command line of winmirl-cli: its options, checked against the command
// table, and the --help text.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>

#include "cli/ChangeCsv.h"
#include "cli/Cli.h"
#include "cli/CommandTable.h"

namespace wm::cli {

namespace {

// The options shared by every command: each flag sets its own bool and each value its own field of
// Options; options of a registered command are looked up in the table instead.
const std::set<std::string> kFlagOptions = {"json", "replace", "help"};
const std::set<std::string> kValueOptions = {"folder", "user", "agency", "month", "out", "name", "tel"};

// True when any command of the table lists name as a value option, so the parser can accept it
// before the command is known; whether it applies to the given command is checked only after the
// loop.
bool IsTableOption(const std::string& name) {
  for (const RegisteredCommand& c : Table())
    if (std::find(c.options.begin(), c.options.end(), name) != c.options.end()) return true;
  return false;
}

// The same lookup as IsTableOption, over the commands' flags instead of their value options.
bool IsTableFlag(const std::string& name) {
  for (const RegisteredCommand& c : Table())
    if (std::find(c.flags.begin(), c.flags.end(), name) != c.flags.end()) return true;
  return false;
}

}  // namespace

// Works in two passes: the loop sorts each argument into an option, the command (the first
// non-option) or an operand, and records every option name in given; only then, once the command
// is known, are the given options, required options and operand count checked against its table
// entry. Example: "post x.csv --agency=A1" gives command "post", agency "A1" and operands
// {"x.csv"}.
Options ParseArguments(const std::vector<std::string>& args) {
  Options o;
  std::set<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "-h" is the only short option; any other single-dash argument becomes the command or an
    // operand.
    if (a == "-h") {
      o.help = true;
      continue;
    }
    // A bare "--" has size 2, so it is not taken as an option and becomes the command or an
    // operand.
    if (a.rfind("--", 0) == 0 && a.size() > 2) {
      std::string name = a.substr(2);
      std::optional<std::string> value;
      // The split is at the first '=', so a value may itself contain '=' but a name cannot.
      if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      const bool own = kValueOptions.count(name) > 0;
      // Flags are tested before value options, so a name listed as a flag by one command and as a
      // value option by another is always parsed as a flag.
      if (kFlagOptions.count(name) || IsTableFlag(name)) {
        if (value) throw UsageError("--" + name + " takes no value");
        if (name == "json") o.json = true;
        if (name == "replace") o.replace = true;
        if (name == "help") o.help = true;
        if (!kFlagOptions.count(name)) o.extra[name] = "1";  // a registered command's flag
      } else if (own || IsTableOption(name)) {
        if (!value) {
          // In the "--name value" form the next argument is taken as the value even when it starts
          // with "--".
          if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
          value = args[++i];
        }
        // Refuses an empty value in both forms, "--user=" and "--user ''".
        if (value->empty()) throw UsageError("--" + name + " needs a value");
        if (name == "folder") o.folder = *value;
        if (name == "user") o.user = *value;
        if (name == "agency") o.agency = *value;
        if (name == "month") o.month = *value;
        if (name == "out") o.out = *value;
        if (name == "name") o.name = *value;
        if (name == "tel") o.tel = *value;
        // Shared value options stay only in their fields; only table options reach extra.
        if (!own) o.extra[name] = *value;
      } else {
        throw UsageError("unknown option --" + name);
      }
      // given is a set, so a repeated option is not refused; the later value overwrites the
      // earlier one.
      given.insert(name);
      continue;
    }
    if (o.command.empty()) {
      o.command = a;
    } else {
      o.operands.push_back(a);
    }
  }
  // Help returns before any command check, so "--help" alongside an unknown command or missing
  // options still yields help.
  if (o.command == "help") o.help = true;
  if (o.help) return o;
  if (o.command.empty()) throw UsageError("no command given");
  const RegisteredCommand* c = FindCommand(o.command);
  if (!c) throw UsageError("unknown command \"" + o.command + "\"");
  // --folder, --json and --help apply to every command; any other option given must be among the
  // command's own options or flags.
  for (const std::string& g : given) {
    if (g == "folder" || g == "json" || g == "help") continue;
    if (std::find(c->options.begin(), c->options.end(), g) == c->options.end() &&
        std::find(c->flags.begin(), c->flags.end(), g) == c->flags.end())
      throw UsageError("--" + g + " does not apply to " + o.command);
  }
  // Only presence is checked here, since empty values were already refused in the loop.
  for (const std::string& r : c->required)
    if (!given.count(r)) throw UsageError(o.command + " needs --" + r);
  if (o.operands.size() != c->operands) {
    // front() is reached only when the counts differ and the command takes none, so at least one
    // operand exists.
    if (c->operands == 0) throw UsageError(o.command + " takes no operand (\"" + o.operands.front() + "\")");
    // Covers both too few and too many operands for a command that takes some.
    throw UsageError(o.command + " needs " + c->operandName);
  }
  return o;
}

std::string HelpText() {
  std::ostringstream s;
  s << "winmirl-cli: work on a winmirl program folder without the desktop program.\n"
       "\n"
       "usage: winmirl-cli [--folder DIR] [--json] COMMAND [OPTIONS] [OPERAND]\n"
       "\n"
       "Commands:\n";
  // The usage lines come from the table in its registration order.
  for (const RegisteredCommand& c : Table()) s << c.usage;
  s << "\n"
       "Options:\n"
       "  --folder DIR   the program folder. Default: the folder of this executable when it holds\n"
       "                 Cli.ini (a portable folder), else the user's own folder\n"
       "                 $XDG_DATA_HOME/winmirl (~/.local/share/winmirl), laid out from the\n"
       "                 installed templates at first use\n"
       "  --user ID      the account to log in with; the password is read from the environment\n"
       "                 variable "
    << kPasswordVariable
    << " when it is set, else from standard input, one line\n"
       "                 per attempt (three wrong passwords end the command)\n"
       "  --json         print data as JSON\n"
       "  --help         this text\n"
       "\n"
       "Change file (post): UTF-8 text, comma-separated, a header row naming the columns in any\n"
       "order (kind and idno are required; unknown columns are refused). Columns:\n";
  for (const CsvColumn& c : ChangeCsvColumns()) {
    std::string name = c.name;
    // Pads each column name to 17 characters, or adds one space to a longer name, so the meanings
    // line up; "idno" becomes "idno" followed by 13 spaces.
    name.resize(std::max<size_t>(name.size() + 1, 17), ' ');
    s << "  " << name << c.meaning << "\n";
  }
  s << "Example:\n"
       "  kind,idno,name,birth,date,category,levk,leve,reason\n"
       "  join,A123456789,王小明,0700101,1140501,1,1,0190,C\n"
       "  salary,A123456789,,,1140515,,,0200,A\n"
       "\n"
       "Exit codes: 0 done; 1 the operation failed or was refused; 2 bad command line;\n"
       "3 login failed; 4 rows of the change file refused, or a faulty declaration file.\n";
  return s.str();
}

// A relative path is made absolute against the current directory and normalized; the file itself
// need not exist yet. The error_code forms make an unreadable path count as not a folder instead
// of throwing.
std::filesystem::path OutputFileOption(const std::string& text, const char* option) {
  namespace fs = std::filesystem;
  const fs::path file = fs::absolute(fs::path(text)).lexically_normal();
  std::error_code ec;
  if (!fs::is_directory(file.parent_path(), ec))
    throw UsageError("--" + std::string(option) + ": folder " + file.parent_path().string() + " does not exist");
  if (fs::is_directory(file, ec)) throw UsageError("--" + std::string(option) + ": " + file.string() + " is a folder");
  return file;
}

}  // namespace wm::cli
