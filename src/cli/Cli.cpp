#include "cli/Cli.h"

#include <filesystem>
#include <memory>
#include <ostream>

#include "admin/Backup.h"
#include "calc/CalcDM1.h"
#include "cli/CommandTable.h"
#include "cli/CoreCommands.h"
#include "cli/Json.h"
#include "common/Crypto.h"
#include "common/Errors.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "store/Accounts.h"
#include "store/FileErrors.h"
#include "store/ProgramFolder.h"
#include "store/SafeFiles.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace fs = std::filesystem;

namespace {

// ---- Messages of the login dialog ---------------------------------------------

const char* const kLoginFailed = "使用者代碼或密碼錯誤,請重新輸入!";
const char* const kThreeAttempts = "你已經嘗試登錄3次!";
const char* const kFirstUse = "第一次使用系統,請設定使用者資料!";

// Messages and questions go to the error stream; every question is answered
// "no" (nothing is done that a clerk would have to agree to).
class StreamPrompter : public Prompter {
 public:
  explicit StreamPrompter(std::ostream& err) : err_(err) {}
  void ShowMessage(const std::string& text) override { err_ << text << "\n"; }
  bool AskYesNo(const std::string& text) override {
    err_ << text << " -> no\n";
    return false;
  }
  Answer AskYesNoCancel(const std::string& text) override {
    err_ << text << " -> no\n";
    return Answer::No;
  }

 private:
  std::ostream& err_;
};

using Exit = CommandFailure;

// ---- The run ----------------------------------------------------------------------

class Run {
 public:
  Run(const Options& o, const Environment& env)
      : o_(o), env_(env), out_(*env.out), err_(*env.err), prompter_(*env.err) {
    session_.programFolder = fs::absolute(o.folder ? *o.folder : env.defaultFolder).lexically_normal();
    session_.clock = env.clock;
    // Nothing is opened yet: OpenData opens the system database.
    calc_ = std::make_unique<TCalcDM1>(session_.Resolve(fs::path("sala")).string());
    dm_ = std::make_unique<TDM1>(session_);
    dm_->AddFollower(calc_.get());
  }

  // When a command runs, in this order: the work month and its option checks
  // (before anything is opened), the program folder and system database, the
  // login and the agency.
  CommandResult Go(const RegisteredCommand& c) {
    if (c.month) CheckMonth();
    if (c.check) c.check(o_);
    if (c.data) OpenData();
    if (c.login) Login();
    if (c.agency) OpenAgency();
    CommandContext context = Context();
    return c.run(context);
  }

  CommandContext Context() {
    return CommandContext{o_,
                          *dm_,
                          *calc_,
                          prompter_,
                          out_,
                          err_,
                          session_,
                          [this](int attempt, const std::string& prompt) { return NextPassword(attempt, prompt); },
                          [this](const std::string& prompt) -> std::optional<std::string> {
                            if (env_.getenv && env_.getenv(kPasswordVariable)) return std::nullopt;
                            return env_.readSecretLine ? env_.readSecretLine(prompt) : std::nullopt;
                          },
                          [this] { OpenAgency(); }};
  }

  // ---- Program folder, system database, login ----

  void OpenData() {
    std::error_code ec;
    if (!o_.folder && !env_.defaultTemplates.empty()) LayOutUserFolder(session_.programFolder, env_.defaultTemplates);
    if (!fs::is_directory(session_.programFolder, ec))
      throw Exit(kExitFailed, "program folder " + session_.programFolder.string() + " does not exist");
    // A restore stopped by a crash is finished (or thrown away) before sys opens.
    // While another process restores, its work folder is left alone.
    try {
      FinishInterruptedRestore(session_.programFolder);
    } catch (const RestoreInProgress& e) {
      throw Exit(kExitFailed, e.what());
    } catch (const std::exception&) {
    }
    // Every write of this command waits for a restore or backup of the
    // folder by another program, and they for it.
    SetProgramWriteLock(session_.programFolder / kRestoreLockFile);
    SystemDbResult r = dm_->OpenSystemDatabase();
    if (!r.ok && !r.message.empty()) throw Exit(kExitFailed, r.message);
    if (!dm_->sysdb().IsOpen()) throw Exit(kExitFailed, msg::kSysBroken);
  }

  // The next password: the variable's value once, or lines of standard input.
  std::optional<std::string> NextPassword(int attempt, const std::string& prompt) {
    if (std::optional<std::string> v = env_.getenv ? env_.getenv(kPasswordVariable) : std::nullopt) {
      if (attempt > 1) return std::nullopt;
      return v;
    }
    if (!env_.readSecretLine) return std::nullopt;
    return env_.readSecretLine(prompt);
  }

  void Login() {
    if (!dm_->HasOrdinaryUser())
      throw Exit(kExitLogin, std::string(kFirstUse) +
                                 "\n(create the account with: winmirl-cli init-account --user ID "
                                 "--name NAME --tel TEL)");
    // The reserved account never logs in itself; its support path needs the
    // dialog.
    if (o_.user == kAdminUser) throw Exit(kExitLogin, kLoginFailed);
    for (int attempt = 1; attempt <= 3; ++attempt) {
      std::optional<std::string> password = NextPassword(attempt, "使用者密碼：");
      if (!password) {
        throw Exit(kExitLogin, attempt == 1
                                   ? "no password given (standard input or " + std::string(kPasswordVariable) + ")"
                                   : kLoginFailed);
      }
      const bool ok = dm_->CheckLogin(o_.user, *password);
      WipeSecret(*password);
      if (ok) {
        try {
          RenewAdminPassword(*dm_, session_.GetClock());
        } catch (const std::exception& e) {
          err_ << e.what() << "\n";
        }
        return;
      }
      if (attempt < 3) {
        err_ << kLoginFailed << "\n";
      } else {
        throw Exit(kExitLogin, kThreeAttempts);
      }
    }
  }

  // ---- Agency and work month ----

  void OpenAgency() {
    const std::string code = AsciiUpper(o_.agency);
    AgencyOpenOutcome r = dm_->OpenAgency(code, prompter_);
    if (r.status == AgencyOpenOutcome::NotFound)
      throw Exit(kExitFailed, "機關代碼 " + code + " 不是本機的作業機關 (see: winmirl-cli agencies)");
    if (!r.WorkAllowed()) throw Exit(kExitFailed, "");  // the message was shown
  }

  void CheckMonth() {
    WorkMonth::Checked m = WorkMonth::Entered(o_.month, session_.GetClock());
    if (!m.month) throw Exit(kExitUsage, m.error.empty() ? "--month needs a work month YYYMM" : m.error);
    session_.workMonth = m.month;
  }

 private:
  const Options& o_;
  const Environment& env_;
  std::ostream& out_;
  std::ostream& err_;
  StreamPrompter prompter_;
  Session session_;
  std::unique_ptr<TCalcDM1> calc_;  // before dm_: destroyed after it
  std::unique_ptr<TDM1> dm_;
};

// ---- The table ----------------------------------------------------------------------

// A command as the table keeps it: it works as a user, on one agency in one
// month, unless it says otherwise.
RegisteredCommand Expanded(RegisteredCommand c) {
  std::vector<std::string> common;
  if (c.login) common.push_back("user");
  if (c.agency) common.push_back("agency");
  if (c.month) common.push_back("month");
  for (const std::string& name : common) {
    c.options.push_back(name);
    c.required.push_back(name);
  }
  return c;
}

}  // namespace

std::vector<RegisteredCommand>& Table() {
  static std::vector<RegisteredCommand> table = [] {
    std::vector<RegisteredCommand> t;
    for (RegisteredCommand& c : CoreCommands()) t.push_back(Expanded(std::move(c)));
    return t;
  }();
  return table;
}

const RegisteredCommand* FindCommand(const std::string& name) {
  for (const RegisteredCommand& c : Table())
    if (c.name == name) return &c;
  return nullptr;
}

namespace {

// ---- The printers ---------------------------------------------------------------------

void PrintText(const CommandResult& r, std::ostream& out) {
  out << r.text;
}

void PrintJson(const CommandResult& r, std::ostream& out) {
  if (r.json) out << r.json->Text() << "\n";
}

int Print(const CommandResult& r, const Options& o, const Environment& env) {
  if (o.json) {
    PrintJson(r, *env.out);
  } else {
    PrintText(r, *env.out);
  }
  for (const std::string& note : r.notes) *env.err << note << "\n";
  if (r.exitCode != kExitOk && !r.failure.empty()) *env.err << r.failure << "\n";
  return r.exitCode;
}

}  // namespace

void RegisterCommand(RegisteredCommand command) {
  RegisteredCommand c = Expanded(std::move(command));
  for (RegisteredCommand& existing : Table())
    if (existing.name == c.name) {
      existing = std::move(c);
      return;
    }
  Table().push_back(std::move(c));
}

int RunCli(const std::vector<std::string>& args, const Environment& env) {
  std::ostream& err = *env.err;
  Options o;
  try {
    o = ParseArguments(args);
  } catch (const UsageError& e) {
    err << "winmirl-cli: " << e.what() << "\nTry 'winmirl-cli --help'.\n";
    return kExitUsage;
  }
  if (o.help) {
    *env.out << HelpText();
    return kExitOk;
  }
  try {
    Run run(o, env);
    return Print(run.Go(*FindCommand(o.command)), o, env);
  } catch (const Exit& e) {
    if (*e.what()) err << e.what() << "\n";
    return e.code();
  } catch (const UsageError& e) {
    err << "winmirl-cli: " << e.what() << "\n";
    return kExitUsage;
  } catch (const UserError& e) {
    err << e.what() << "\n";
    return kExitFailed;
  } catch (const DbError& e) {
    err << "資料庫錯誤：" << WithoutStatement(e.what()) << "\n";
    return kExitFailed;
  } catch (const std::exception& e) {
    err << "error: " << e.what() << "\n";
    return kExitFailed;
  } catch (...) {
    err << "error: unexpected failure\n";
    return kExitFailed;
  }
}

}  // namespace wm::cli
