#include "cli/Cli.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>

#include "calc/CalcDM1.h"
#include "cli/ChangeCsv.h"
#include "cli/Csv.h"
#include "cli/Json.h"
#include "common/Errors.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "declaration/DeclarationReader.h"
#include "declaration/DeclarationWriter.h"
#include "personnel/PersonnelOps.h"
#include "store/Accounts.h"
#include "store/Db.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace fs = std::filesystem;

namespace {

// ---- Commands and their options ---------------------------------------------

struct CommandInfo {
  const char* name;
  std::vector<const char*> options;   // allowed besides --folder, --json, --help
  std::vector<const char*> required;  // of those, the ones that must be given
  size_t operands;                    // exact number of operands
  const char* operandName;            // for the usage message
  bool login;                         // runs only after a successful login
};

const std::vector<CommandInfo>& Commands() {
  static const std::vector<CommandInfo> commands = {
      {"init-account", {"user", "name", "tel"}, {"user", "name", "tel"}, 0, "", false},
      {"agencies", {"user"}, {"user"}, 0, "", true},
      {"add-agency", {"user", "replace"}, {"user"}, 1, "CODE", true},
      {"post", {"user", "agency", "month"}, {"user", "agency", "month"}, 1, "FILE.csv", true},
      {"compute", {"user", "agency", "month"}, {"user", "agency", "month"}, 0, "", true},
      {"declare", {"user", "agency", "month", "out"}, {"user", "agency", "month"}, 0, "", true},
      {"check-declaration", {}, {}, 1, "FILE", false},
  };
  return commands;
}

std::vector<RegisteredCommand>& Registered() {
  static std::vector<RegisteredCommand> commands;
  return commands;
}

const RegisteredCommand* FindRegistered(const std::string& name) {
  for (const RegisteredCommand& c : Registered())
    if (c.name == name) return &c;
  return nullptr;
}

bool IsRegisteredOption(const std::string& name) {
  for (const RegisteredCommand& c : Registered())
    if (std::find(c.options.begin(), c.options.end(), name) != c.options.end()) return true;
  return false;
}

const std::set<std::string> kFlagOptions = {"json", "replace", "help"};
const std::set<std::string> kValueOptions = {"folder", "user", "agency", "month", "out", "name", "tel"};

// ---- Messages of the login dialog ---------------------------------------------

const char* const kLoginFailed = "使用者代碼或密碼錯誤,請重新輸入!";
const char* const kThreeAttempts = "你已經嘗試登錄3次!";
const char* const kFirstUse = "第一次使用系統,請設定使用者資料!";
const char* const kAccountCreated = "新增使用者完成,請直接登入!";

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

void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A failure that ends the command with its own exit code; the message has
// been written already when it is empty.
class Exit : public std::runtime_error {
 public:
  Exit(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// ---- The run ----------------------------------------------------------------------

class Run {
 public:
  Run(const Options& o, const Environment& env)
      : o_(o), env_(env), out_(*env.out), err_(*env.err), prompter_(*env.err) {
    session_.programFolder = fs::absolute(o.folder ? *o.folder : env.defaultFolder).lexically_normal();
    session_.clock = env.clock;
  }

  int Go() {
    const std::string& c = o_.command;
    if (c == "check-declaration") return CheckDeclaration();
    OpenData();
    if (c == "init-account") return InitAccount();
    Login();
    if (c == "agencies") return Agencies();
    if (c == "add-agency") return AddAgency();
    if (c == "post") return Post();
    if (c == "compute") return Compute();
    if (c == "declare") return Declare();
    if (const RegisteredCommand* r = FindRegistered(c)) {
      CheckMonth();
      OpenAgency();
      CommandContext context{o_, *dm_, *calc_, prompter_, out_, err_};
      return r->run(context);
    }
    throw UsageError("unknown command " + c);
  }

 private:
  // ---- Program folder, system database, login ----

  void OpenData() {
    std::error_code ec;
    if (!fs::is_directory(session_.programFolder, ec))
      throw Exit(kExitFailed, "program folder " + session_.programFolder.string() + " does not exist");
    calc_ = std::make_unique<TCalcDM1>(session_.Resolve(fs::path("sala")).string());
    dm_ = std::make_unique<TDM1>(session_);
    dm_->AddFollower(calc_.get());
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
      Wipe(*password);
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
    const std::string code = Upper(o_.agency);
    AgencyOpenOutcome r = dm_->OpenAgency(code, prompter_);
    if (r.status == AgencyOpenOutcome::NotFound)
      throw Exit(kExitFailed, "機關代碼 " + code + " 不是本機的作業機關 (see: winmirl-cli agencies)");
    if (!r.WorkAllowed()) throw Exit(kExitFailed, "");  // the message was shown
  }

  void CheckMonth() {
    if (std::optional<std::string> m = WorkMonthError(o_.month, session_.GetClock())) {
      throw Exit(kExitUsage, m->empty() ? "--month needs a work month YYYMM" : *m);
    }
    session_.workMonth = o_.month;
  }

  // ---- Commands ----

  int InitAccount() {
    if (dm_->HasOrdinaryUser()) throw Exit(kExitFailed, "an ordinary account exists already; change it in the program");
    std::optional<std::string> password = NextPassword(1, "使用者密碼：");
    if (!password)
      throw Exit(kExitFailed, "no password given (standard input or " + std::string(kPasswordVariable) + ")");
    AccountInput in;
    in.userId = o_.user;
    in.password = *password;
    in.confirm = *password;
    if (!env_.getenv || !env_.getenv(kPasswordVariable)) {
      // A second line, when there is one, confirms the password.
      if (std::optional<std::string> again = env_.readSecretLine ? env_.readSecretLine("密碼再確認：") : std::nullopt)
        in.confirm = *again;
    }
    in.userName = o_.name;
    in.userTel = o_.tel;
    std::optional<AccountRefusal> refusal = CheckAccountInput(in);
    if (!refusal) {
      if (!SaveAccount(*dm_, in, "", false)) refusal = AccountRefusal{"新增使用者失敗", AccountField::UserId};
    }
    Wipe(in.password);
    Wipe(in.confirm);
    Wipe(*password);
    if (refusal) throw Exit(kExitFailed, refusal->message);
    if (o_.json) {
      JsonWriter j;
      j.BeginObject().Member("user", o_.user).Member("created", true).EndObject();
      out_ << j.str() << "\n";
    } else {
      out_ << kAccountCreated << "\n";
    }
    return kExitOk;
  }

  int Agencies() {
    const std::optional<std::string> def = dm_->GetDefaultAgency();
    JsonWriter j;
    j.BeginObject().Key("agencies").BeginArray();
    for (const std::string& code : dm_->ListAgencyCodes()) {
      const std::string name = dm_->GetAgencyName(code);
      std::optional<AgencyDatabase> db = dm_->GetAgencyDatabase(code);
      std::error_code ec;
      const bool present = db && fs::exists(session_.Resolve(std::string_view(db->path)), ec);
      const bool isDefault = def && *def == code;
      if (o_.json) {
        j.BeginObject()
            .Member("code", code)
            .Member("name", name)
            .Member("default", isDefault)
            .Member("databasePresent", present)
            .EndObject();
      } else {
        out_ << code << "  " << name << (isDefault ? "  (default)" : "") << (present ? "" : "  [database missing]")
             << "\n";
      }
    }
    j.EndArray().EndObject();
    if (o_.json) out_ << j.str() << "\n";
    return kExitOk;
  }

  int AddAgency() {
    const std::string code = Upper(o_.operands.at(0));
    // The agency screen picks the code from the agency list.
    std::optional<TDM1::DepmRow> depm = dm_->GetDepm(code);
    if (!IsWellFormedAgencyCode(code) || !depm) throw Exit(kExitFailed, msg::kBadAgencyCode);
    if (dm_->AgencyExists(code) && !o_.replace)
      throw Exit(kExitFailed, std::string("已存在該繳費機關資料檔,是否清除所有資料重建?") +
                                  "\n(give --replace to replace it with an empty database)");
    fs::path file = dm_->CreateAgencyDatabase(code, session_.GetClock(), &prompter_);
    dm_->CloseMainDatabases();
    if (o_.json) {
      JsonWriter j;
      j.BeginObject().Member("code", code).Member("name", depm->dname).Member("database", file.string()).EndObject();
      out_ << j.str() << "\n";
    } else {
      out_ << code << "  " << depm->dname << "  " << file.string() << "\n";
    }
    return kExitOk;
  }

  int Post() {
    CheckMonth();
    const fs::path file = o_.operands.at(0);
    std::string text;
    try {
      text = ReadWholeFile(file);
    } catch (const std::exception& e) {
      throw Exit(kExitFailed, e.what());
    }
    std::vector<ChangeRow> rows;
    try {
      rows = ReadChangeRows(text);
    } catch (const CsvError& e) {
      throw Exit(kExitInvalid, file.string() + ": " + e.what());
    }
    OpenAgency();
    // The data-entry menu's check: the salary-point table covers the month.
    if (!dm_->SalaryTableCovers(FirstOfMonth(session_.workMonth)))
      throw Exit(kExitFailed, session_.salaryTableKnown ? personnel_msg::kNoSalaryTableOnline
                                                        : personnel_msg::kNoSalaryTableOffline);
    PostReport report = PostChangeRows(*dm_, rows);
    JsonWriter j;
    j.BeginObject();
    if (!report.refusals.empty()) {
      j.Member("posted", false).Key("refused").BeginArray();
      for (const RowRefusal& r : report.refusals) {
        if (o_.json)
          j.BeginObject().Member("row", r.row).Member("idno", r.idno).Member("message", r.message).EndObject();
        else
          out_ << "row " << r.row << "  " << (r.idno.empty() ? "-" : r.idno) << "  " << r.message << "\n";
      }
      j.EndArray().EndObject();
      if (o_.json) out_ << j.str() << "\n";
      err_ << report.refusals.size() << " of " << rows.size() << " rows refused; nothing was written\n";
      return kExitInvalid;
    }
    j.Member("posted", true).Key("records").BeginArray();
    for (const PostedRow& p : report.posted) {
      const ChangeRecord& r = p.record;
      if (o_.json) {
        j.BeginObject()
            .Member("row", p.row)
            .Member("idno", r.HIDNO)
            .Member("kind", r.HUPDK)
            .Member("reason", r.HADDK)
            .Member("date", r.HDATE)
            .Member("validUntil", r.HVDAT)
            .Member("hno", r.Hno)
            .EndObject();
      } else {
        out_ << "row " << p.row << "  " << r.HIDNO << "  " << r.HUPDK << "/" << r.HADDK << "  " << r.HDATE << "  Hno "
             << r.Hno << "\n";
      }
    }
    j.EndArray().EndObject();
    if (o_.json) out_ << j.str() << "\n";
    err_ << report.posted.size() << " change records posted for " << session_.agencyCode << " in " << session_.workMonth
         << "\n";
    return kExitOk;
  }

  void WriteMoney(JsonWriter& j, const MoneyRow& m) {
    auto triple = [&](const char* key, int64_t r, int64_t s, int64_t d) {
      j.Key(key).BeginObject().Member("total", r).Member("employee", s).Member("government", d).EndObject();
    };
    j.BeginObject().Member("kind", m.MKIND);
    triple("A", m.MMRMONY, m.MMSMONY, m.MMDMONY);
    triple("B", m.MCRMONY, m.MCSMONY, m.MCDMONY);
    triple("C", m.MLRMONY, m.MLSMONY, m.MLDMONY);
    j.Member("note", m.MLNOTE).Member("D", m.MNSMONY);
    triple("E", m.MSRMONY, m.MSSMONY, m.MSDMONY);
    j.EndObject();
  }

  int Compute() {
    CheckMonth();
    OpenAgency();
    NullProgress progress;
    const bool computed = calc_->MakeMonthCurrent(session_.workMonth, prompter_, progress);
    std::vector<MoneyRow> money = calc_->ReadMoney(session_.workMonth);
    if (o_.json) {
      JsonWriter j;
      j.BeginObject()
          .Member("agency", session_.agencyCode)
          .Member("month", session_.workMonth)
          .Member("computed", computed)
          .Key("money")
          .BeginArray();
      for (const MoneyRow& m : money) WriteMoney(j, m);
      j.EndArray().EndObject();
      out_ << j.str() << "\n";
      return kExitOk;
    }
    err_ << session_.agencyCode << " " << session_.workMonth
         << (computed ? ": computed" : ": already current, nothing to compute") << "\n";
    out_ << "kind  group              total     employee   government\n";
    auto line = [&](const std::string& kind, const char* group, int64_t r, int64_t s, int64_t d) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%-5s %-12s %12lld %12lld %12lld\n", kind.c_str(), group,
                    static_cast<long long>(r), static_cast<long long>(s), static_cast<long long>(d));
      out_ << buf;
    };
    for (const MoneyRow& m : money) {
      line(m.MKIND, "(A) month", m.MMRMONY, m.MMSMONY, m.MMDMONY);
      line(m.MKIND, "(B) changes", m.MCRMONY, m.MCSMONY, m.MCDMONY);
      line(m.MKIND, "(C) carried", m.MLRMONY, m.MLSMONY, m.MLDMONY);
      line(m.MKIND, "(D) self-pay", m.MNSMONY, m.MNSMONY, 0);
      line(m.MKIND, "(E) payable", m.MSRMONY, m.MSSMONY, m.MSDMONY);
      if (!m.MLNOTE.empty()) out_ << m.MKIND << "     (C) note: " << m.MLNOTE << "\n";
    }
    return kExitOk;
  }

  int Declare() {
    CheckMonth();
    fs::path folder = o_.out ? *o_.out : session_.programFolder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw Exit(kExitFailed, "output folder " + folder.string() + " does not exist");
    OpenAgency();
    if (!calc_->IsMonthCurrent(session_.workMonth) && calc_->ReadMoney(session_.workMonth).size() > 0)
      err_ << "warning: the changes of " << session_.workMonth
           << " are newer than its computed totals; run compute first to declare current amounts\n";
    fs::path file = WriteDeclarationFile(dm_->Database1(), session_.workMonth, folder);
    if (o_.json) {
      JsonWriter j;
      j.BeginObject()
          .Member("agency", session_.agencyCode)
          .Member("month", session_.workMonth)
          .Member("file", file.string())
          .EndObject();
      out_ << j.str() << "\n";
    } else {
      out_ << file.string() << "\n";
    }
    return kExitOk;
  }

  int CheckDeclaration() {
    const fs::path file = o_.operands.at(0);
    Declaration d;
    try {
      d = ReadDeclarationFile(file);
    } catch (const DeclarationFormatError& e) {
      if (o_.json) {
        JsonWriter j;
        j.BeginObject()
            .Member("file", file.string())
            .Member("valid", false)
            .Member("line", e.line())
            .Member("column", e.column())
            .Member("message", e.message())
            .EndObject();
        out_ << j.str() << "\n";
      }
      throw Exit(kExitInvalid, file.string() + ": " + e.what());
    }
    static const char* kGroups[] = {"A", "B", "C"};
    for (const DeclarationWarning& w : d.warnings)
      err_ << file.string() << ": warning: line " << w.line << ", column " << w.column << ": " << w.message << "\n";
    if (o_.json) {
      JsonWriter j;
      j.BeginObject()
          .Member("file", file.string())
          .Member("valid", true)
          .Member("agency", d.agencyCode)
          .Member("month", d.workMonth)
          .Member("version", d.versionDigits)
          .Key("kinds")
          .BeginArray();
      for (size_t k = 0; k < d.kinds.size(); ++k) {
        const DeclarationKindTotals& t = d.kinds[k];
        const DeclarationAmounts* groups[] = {&t.m, &t.c, &t.l};
        j.BeginObject().Member("kind", std::to_string(k + 1));
        for (int g = 0; g < 3; ++g)
          j.Key(kGroups[g])
              .BeginObject()
              .Member("total", groups[g]->r)
              .Member("employee", groups[g]->s)
              .Member("government", groups[g]->d)
              .EndObject();
        j.Member("note", t.lNote).Member("D", t.n).EndObject();
      }
      size_t parental = std::count_if(d.changes.begin(), d.changes.end(), [](auto& c) { return c.parentalLeave; });
      j.EndArray().Member("changeLines", d.changes.size()).Member("parentalLeaveLines", parental).Key("warnings");
      j.BeginArray();
      for (const DeclarationWarning& w : d.warnings)
        j.BeginObject().Member("line", w.line).Member("column", w.column).Member("message", w.message).EndObject();
      j.EndArray().EndObject();
      out_ << j.str() << "\n";
      return kExitOk;
    }
    out_ << "file     " << d.fileName << "\n"
         << "agency   " << d.agencyCode << "\n"
         << "month    " << d.workMonth << "\n"
         << "version  " << d.versionDigits << "\n";
    out_ << "kind  group          total     employee   government\n";
    for (size_t k = 0; k < d.kinds.size(); ++k) {
      const DeclarationKindTotals& t = d.kinds[k];
      const DeclarationAmounts* groups[] = {&t.m, &t.c, &t.l};
      for (int g = 0; g < 3; ++g) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%-5zu (%s)     %12lld %12lld %12lld\n", k + 1, kGroups[g],
                      static_cast<long long>(groups[g]->r), static_cast<long long>(groups[g]->s),
                      static_cast<long long>(groups[g]->d));
        out_ << buf;
      }
      char buf[160];
      std::snprintf(buf, sizeof buf, "%-5zu (D)     %12lld %12lld %12lld\n", k + 1, static_cast<long long>(t.n),
                    static_cast<long long>(t.n), 0LL);
      out_ << buf;
      if (!t.lNote.empty()) out_ << k + 1 << "     (C) note: " << t.lNote << "\n";
    }
    out_ << "change lines  " << d.changes.size() << "\n";
    return kExitOk;
  }

  const Options& o_;
  const Environment& env_;
  std::ostream& out_;
  std::ostream& err_;
  StreamPrompter prompter_;
  Session session_;
  std::unique_ptr<TCalcDM1> calc_;  // before dm_: destroyed after it
  std::unique_ptr<TDM1> dm_;
};

}  // namespace

Options ParseArguments(const std::vector<std::string>& args) {
  Options o;
  std::set<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h") {
      o.help = true;
      continue;
    }
    if (a.rfind("--", 0) == 0 && a.size() > 2) {
      std::string name = a.substr(2);
      std::optional<std::string> value;
      if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      if (kFlagOptions.count(name)) {
        if (value) throw UsageError("--" + name + " takes no value");
        if (name == "json") o.json = true;
        if (name == "replace") o.replace = true;
        if (name == "help") o.help = true;
      } else if (kValueOptions.count(name)) {
        if (!value) {
          if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
          value = args[++i];
        }
        if (value->empty()) throw UsageError("--" + name + " needs a value");
        if (name == "folder") o.folder = *value;
        if (name == "user") o.user = *value;
        if (name == "agency") o.agency = *value;
        if (name == "month") o.month = *value;
        if (name == "out") o.out = *value;
        if (name == "name") o.name = *value;
        if (name == "tel") o.tel = *value;
      } else if (IsRegisteredOption(name)) {
        if (!value) {
          if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
          value = args[++i];
        }
        if (value->empty()) throw UsageError("--" + name + " needs a value");
        o.extra[name] = *value;
      } else {
        throw UsageError("unknown option --" + name);
      }
      given.insert(name);
      continue;
    }
    if (o.command.empty()) {
      o.command = a;
    } else {
      o.operands.push_back(a);
    }
  }
  if (o.command == "help") o.help = true;
  if (o.help) return o;
  if (o.command.empty()) throw UsageError("no command given");
  if (const RegisteredCommand* r = FindRegistered(o.command)) {
    std::vector<std::string> allowed = r->options, required = r->required;
    for (const char* common : {"user", "agency", "month"}) {
      allowed.push_back(common);
      required.push_back(common);
    }
    for (const std::string& g : given) {
      if (g == "folder" || g == "json" || g == "help") continue;
      if (std::find(allowed.begin(), allowed.end(), g) == allowed.end())
        throw UsageError("--" + g + " does not apply to " + o.command);
    }
    for (const std::string& q : required)
      if (!given.count(q)) throw UsageError(o.command + " needs --" + q);
    if (!o.operands.empty()) throw UsageError(o.command + " takes no operand (\"" + o.operands.front() + "\")");
    return o;
  }
  auto known =
      std::find_if(Commands().begin(), Commands().end(), [&](const CommandInfo& c) { return o.command == c.name; });
  if (known == Commands().end()) throw UsageError("unknown command \"" + o.command + "\"");
  for (const std::string& g : given) {
    if (g == "folder" || g == "json" || g == "help") continue;
    if (std::none_of(known->options.begin(), known->options.end(), [&](const char* n) { return g == n; }))
      throw UsageError("--" + g + " does not apply to " + o.command);
  }
  for (const char* r : known->required)
    if (!given.count(r)) throw UsageError(o.command + " needs --" + r);
  if (o.operands.size() != known->operands) {
    if (known->operands == 0) throw UsageError(o.command + " takes no operand (\"" + o.operands.front() + "\")");
    throw UsageError(o.command + " needs " + known->operandName);
  }
  return o;
}

std::string HelpText() {
  std::ostringstream s;
  s << "winmirl-cli: work on a winmirl program folder without the desktop program.\n"
       "\n"
       "usage: winmirl-cli [--folder DIR] [--json] COMMAND [OPTIONS] [OPERAND]\n"
       "\n"
       "Commands:\n"
       "  init-account --user ID --name NAME --tel TEL\n"
       "        create the ordinary account of a new installation (only while there is none);\n"
       "        the password must have 6 characters or more, a letter and a digit, and no blank\n"
       "        at either end; a second password line, when given, must repeat it\n"
       "  agencies --user ID\n"
       "        list the operating agencies kept in the folder\n"
       "  add-agency CODE --user ID [--replace]\n"
       "        add an operating agency (CODE from the agency list) with a new database keyed\n"
       "        with its own password; --replace empties an agency that exists already\n"
       "  post FILE.csv --user ID --agency CODE --month YYYMM\n"
       "        post the change records of a CSV file in work month YYYMM under the rules of\n"
       "        the change screens; all or nothing: when any row is refused, nothing is written\n"
       "        and one line per refused row gives its row, identity number and message\n"
       "  compute --user ID --agency CODE --month YYYMM\n"
       "        compute the month when its changes are newer than its totals, and print the\n"
       "        month's totals (MONEY) per person kind\n"
       "  declare --user ID --agency CODE --month YYYMM [--out DIR]\n"
       "        write the month's encrypted declaration file (into DIR, default the program\n"
       "        folder) and print its path; the month must have been computed\n"
       "  check-declaration FILE\n"
       "        decrypt and check a declaration file (the file keeps its 12-character name);\n"
       "        print its header, totals and number of change lines, or the line and column\n"
       "        of its first fault\n";
  for (const RegisteredCommand& c : Registered()) s << c.usage;
  s << "\n"
       "Options:\n"
       "  --folder DIR   the program folder (default: the folder of this executable)\n"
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
    name.resize(std::max<size_t>(name.size() + 1, 17), ' ');
    s << "  " << name << c.meaning << "\n";
  }
  s << "Example:\n"
       "  kind,idno,name,birth,date,category,levk,leve,reason\n"
       "  join,A123456789,王小明,0700101,1130501,1,1,0190,1\n"
       "  salary,A123456789,,,1130515,,,0200,1\n"
       "\n"
       "Exit codes: 0 done; 1 the operation failed or was refused; 2 bad command line;\n"
       "3 login failed; 4 rows of the change file refused, or a faulty declaration file.\n";
  return s.str();
}

void RegisterCommand(RegisteredCommand command) {
  for (RegisteredCommand& c : Registered())
    if (c.name == command.name) {
      c = std::move(command);
      return;
    }
  Registered().push_back(std::move(command));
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
    return run.Go();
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
    err << "database error: " << e.what() << "\n";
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
