#include "cli/Cli.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>

#include "admin/Backup.h"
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
#include "store/FileErrors.h"
#include "store/ProgramFolder.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace fs = std::filesystem;

namespace {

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

using Exit = CommandFailure;

// ---- The run ----------------------------------------------------------------------

class Run;

// When a command runs, in this order: its option checks (before anything is
// opened), the program folder and system database, the login, the work month
// and the agency.
struct Command {
  std::string name;
  std::vector<std::string> options;   // allowed besides --folder, --json, --help
  std::vector<std::string> required;  // of those, the ones that must be given
  std::vector<std::string> flags;     // its options without a value ("1" in Options::extra)
  size_t operands = 0;                // exact number of operands
  std::string operandName;            // for the usage message
  bool data = true;                   // opens the program folder's system database
  bool login = true;                  // runs only after a successful login
  bool month = false;                 // --month is checked before the login
  bool agency = false;                // the agency of --agency is opened before it runs
  std::string usage;                  // its lines of --help
  std::function<void(Run&)> check;    // further checks of its options, before the login
  std::function<CommandResult(Run&)> run;
};

std::vector<Command>& Table();

const Command* FindCommand(const std::string& name) {
  for (const Command& c : Table())
    if (c.name == name) return &c;
  return nullptr;
}

const std::set<std::string> kFlagOptions = {"json", "replace", "help"};
const std::set<std::string> kValueOptions = {"folder", "user", "agency", "month", "out", "name", "tel"};

bool IsTableOption(const std::string& name) {
  for (const Command& c : Table())
    if (std::find(c.options.begin(), c.options.end(), name) != c.options.end()) return true;
  return false;
}

bool IsTableFlag(const std::string& name) {
  for (const Command& c : Table())
    if (std::find(c.flags.begin(), c.flags.end(), name) != c.flags.end()) return true;
  return false;
}

// ---- The run ----------------------------------------------------------------------

class Run {
 public:
  Run(const Options& o, const Environment& env)
      : o_(o), env_(env), out_(*env.out), err_(*env.err), prompter_(*env.err) {
    session_.programFolder = fs::absolute(o.folder ? *o.folder : env.defaultFolder).lexically_normal();
    session_.clock = env.clock;
  }

  CommandResult Go(const Command& c) {
    if (c.month) CheckMonth();
    if (c.check) c.check(*this);
    if (c.data) OpenData();
    if (c.login) Login();
    if (c.agency) OpenAgency();
    return c.run(*this);
  }

  const Options& options() const { return o_; }
  CommandContext Context() { return CommandContext{o_, *dm_, *calc_, prompter_, out_, err_}; }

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

  // ---- Option checks ----

  void CheckOutFolder() {
    const fs::path folder = o_.out ? *o_.out : session_.programFolder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw Exit(kExitFailed, "output folder " + folder.string() + " does not exist");
  }

  // ---- Commands ----

  CommandResult InitAccount() {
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
    CommandResult r;
    r.json = JsonValue::Object().Set("user", o_.user).Set("created", true);
    r.text = std::string(kAccountCreated) + "\n";
    return r;
  }

  CommandResult Agencies() {
    const std::optional<std::string> def = dm_->GetDefaultAgency();
    CommandResult r;
    JsonValue list = JsonValue::Array();
    for (const std::string& code : dm_->ListAgencyCodes()) {
      const std::string name = dm_->GetAgencyName(code);
      std::optional<AgencyDatabase> db = dm_->GetAgencyDatabase(code);
      std::error_code ec;
      const bool present = db && fs::exists(session_.Resolve(std::string_view(db->path)), ec);
      const bool isDefault = def && *def == code;
      list.Add(JsonValue::Object()
                   .Set("code", code)
                   .Set("name", name)
                   .Set("default", isDefault)
                   .Set("databasePresent", present));
      r.text += code + "  " + name + (isDefault ? "  (default)" : "") + (present ? "" : "  [database missing]") + "\n";
    }
    r.json = JsonValue::Object().Set("agencies", std::move(list));
    return r;
  }

  CommandResult AddAgency() {
    const std::string code = Upper(o_.operands.at(0));
    // The agency screen picks the code from the agency list.
    std::optional<TDM1::DepmRow> depm = dm_->GetDepm(code);
    if (!IsWellFormedAgencyCode(code) || !depm) throw Exit(kExitFailed, msg::kBadAgencyCode);
    if (dm_->AgencyExists(code) && !o_.replace)
      throw Exit(kExitFailed, std::string("已存在該繳費機關資料檔,是否清除所有資料重建?") +
                                  "\n(give --replace to replace it with an empty database)");
    fs::path file = dm_->CreateAgencyDatabase(code, session_.GetClock(), &prompter_);
    dm_->CloseMainDatabases();
    CommandResult r;
    r.json = JsonValue::Object().Set("code", code).Set("name", depm->dname).Set("database", file.string());
    r.text = code + "  " + depm->dname + "  " + file.string() + "\n";
    return r;
  }

  CommandResult Post() {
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
    CommandResult r;
    if (!report.refusals.empty()) {
      JsonValue refused = JsonValue::Array();
      for (const RowRefusal& x : report.refusals) {
        refused.Add(JsonValue::Object().Set("row", x.row).Set("idno", x.idno).Set("message", x.message));
        r.text += "row " + std::to_string(x.row) + "  " + (x.idno.empty() ? "-" : x.idno) + "  " + x.message + "\n";
      }
      r.json = JsonValue::Object().Set("posted", false).Set("refused", std::move(refused));
      r.exitCode = kExitInvalid;
      r.notes.push_back(std::to_string(report.refusals.size()) + " of " + std::to_string(rows.size()) +
                        " rows refused; nothing was written");
      return r;
    }
    JsonValue records = JsonValue::Array();
    for (const PostedRow& p : report.posted) {
      const ChangeRecord& c = p.record;
      JsonValue record = JsonValue::Object()
                             .Set("row", p.row)
                             .Set("idno", c.HIDNO)
                             .Set("kind", c.HUPDK)
                             .Set("reason", c.HADDK)
                             .Set("date", c.HDATE)
                             .Set("validUntil", c.HVDAT)
                             .Set("hno", static_cast<int64_t>(c.Hno));
      if (p.caseEvent) record.Set("case", p.caseEvent->SN).Set("reason1", p.caseEvent->HADK1);
      records.Add(std::move(record));
      std::ostringstream line;
      line << "row " << p.row << "  " << c.HIDNO << "  " << c.HUPDK << "/" << c.HADDK << "  " << c.HDATE << "  Hno "
           << c.Hno;
      if (p.caseEvent) line << "  case " << p.caseEvent->SN;
      line << "\n";
      r.text += line.str();
    }
    r.json = JsonValue::Object().Set("posted", true).Set("records", std::move(records));
    r.notes.push_back(std::to_string(report.posted.size()) + " change records posted for " + session_.agencyCode +
                      " in " + session_.workMonth);
    return r;
  }

  static JsonValue Money(const MoneyRow& m) {
    auto triple = [](int64_t r, int64_t s, int64_t d) {
      return JsonValue::Object().Set("total", r).Set("employee", s).Set("government", d);
    };
    return JsonValue::Object()
        .Set("kind", m.MKIND)
        .Set("A", triple(m.MMRMONY, m.MMSMONY, m.MMDMONY))
        .Set("B", triple(m.MCRMONY, m.MCSMONY, m.MCDMONY))
        .Set("C", triple(m.MLRMONY, m.MLSMONY, m.MLDMONY))
        .Set("note", m.MLNOTE)
        .Set("D", static_cast<int64_t>(m.MNSMONY))
        .Set("E", triple(m.MSRMONY, m.MSSMONY, m.MSDMONY));
  }

  CommandResult Compute() {
    NullProgress progress;
    const bool computed = calc_->MakeMonthCurrent(session_.workMonth, prompter_, progress);
    std::vector<MoneyRow> money = calc_->ReadMoney(session_.workMonth);
    CommandResult r;
    JsonValue list = JsonValue::Array();
    for (const MoneyRow& m : money) list.Add(Money(m));
    r.json = JsonValue::Object()
                 .Set("agency", session_.agencyCode)
                 .Set("month", session_.workMonth)
                 .Set("computed", computed)
                 .Set("money", std::move(list));
    if (!o_.json)
      err_ << session_.agencyCode << " " << session_.workMonth
           << (computed ? ": computed" : ": already current, nothing to compute") << "\n";
    r.text = "kind  group              total     employee   government\n";
    auto line = [&](const std::string& kind, const char* group, int64_t a, int64_t b, int64_t c) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%-5s %-12s %12lld %12lld %12lld\n", kind.c_str(), group,
                    static_cast<long long>(a), static_cast<long long>(b), static_cast<long long>(c));
      r.text += buf;
    };
    for (const MoneyRow& m : money) {
      line(m.MKIND, "(A) month", m.MMRMONY, m.MMSMONY, m.MMDMONY);
      line(m.MKIND, "(B) changes", m.MCRMONY, m.MCSMONY, m.MCDMONY);
      line(m.MKIND, "(C) carried", m.MLRMONY, m.MLSMONY, m.MLDMONY);
      line(m.MKIND, "(D) self-pay", m.MNSMONY, m.MNSMONY, 0);
      line(m.MKIND, "(E) payable", m.MSRMONY, m.MSSMONY, m.MSDMONY);
      if (!m.MLNOTE.empty()) r.text += m.MKIND + "     (C) note: " + m.MLNOTE + "\n";
    }
    return r;
  }

  CommandResult Declare() {
    const fs::path folder = o_.out ? *o_.out : session_.programFolder;
    if (!calc_->IsMonthCurrent(session_.workMonth) && calc_->ReadMoney(session_.workMonth).size() > 0)
      err_ << "warning: the changes of " << session_.workMonth
           << " are newer than its computed totals; run compute first to declare current amounts\n";
    fs::path file = WriteDeclarationFile(dm_->Database1(), session_.workMonth, folder);
    CommandResult r;
    r.json = JsonValue::Object()
                 .Set("agency", session_.agencyCode)
                 .Set("month", session_.workMonth)
                 .Set("file", file.string());
    r.text = file.string() + "\n";
    return r;
  }

  CommandResult CheckDeclaration() {
    const fs::path file = o_.operands.at(0);
    Declaration d;
    try {
      d = ReadDeclarationFile(file);
    } catch (const DeclarationFormatError& e) {
      CommandResult r;
      r.exitCode = kExitInvalid;
      r.json = JsonValue::Object()
                   .Set("file", file.string())
                   .Set("valid", false)
                   .Set("line", e.line())
                   .Set("column", e.column())
                   .Set("message", e.message());
      r.failure = file.string() + ": " + e.what();
      return r;
    }
    static const char* kGroups[] = {"A", "B", "C"};
    CommandResult r;
    for (const DeclarationWarning& w : d.warnings)
      err_ << file.string() << ": warning: line " << w.line << ", column " << w.column << ": " << w.message << "\n";
    JsonValue kinds = JsonValue::Array();
    for (size_t k = 0; k < d.kinds.size(); ++k) {
      const DeclarationKindTotals& t = d.kinds[k];
      const DeclarationAmounts* groups[] = {&t.m, &t.c, &t.l};
      JsonValue kind = JsonValue::Object().Set("kind", std::to_string(k + 1));
      for (int g = 0; g < 3; ++g)
        kind.Set(kGroups[g], JsonValue::Object()
                                 .Set("total", groups[g]->r)
                                 .Set("employee", groups[g]->s)
                                 .Set("government", groups[g]->d));
      kind.Set("note", t.lNote).Set("D", t.n);
      kinds.Add(std::move(kind));
    }
    const size_t parental = std::count_if(d.changes.begin(), d.changes.end(), [](auto& c) { return c.parentalLeave; });
    JsonValue warnings = JsonValue::Array();
    for (const DeclarationWarning& w : d.warnings)
      warnings.Add(JsonValue::Object().Set("line", w.line).Set("column", w.column).Set("message", w.message));
    r.json = JsonValue::Object()
                 .Set("file", file.string())
                 .Set("valid", true)
                 .Set("agency", d.agencyCode)
                 .Set("month", d.workMonth)
                 .Set("version", d.versionDigits)
                 .Set("kinds", std::move(kinds))
                 .Set("changeLines", d.changes.size())
                 .Set("parentalLeaveLines", parental)
                 .Set("warnings", std::move(warnings));

    std::ostringstream out;
    out << "file     " << d.fileName << "\n"
        << "agency   " << d.agencyCode << "\n"
        << "month    " << d.workMonth << "\n"
        << "version  " << d.versionDigits << "\n";
    out << "kind  group          total     employee   government\n";
    for (size_t k = 0; k < d.kinds.size(); ++k) {
      const DeclarationKindTotals& t = d.kinds[k];
      const DeclarationAmounts* groups[] = {&t.m, &t.c, &t.l};
      for (int g = 0; g < 3; ++g) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%-5zu (%s)     %12lld %12lld %12lld\n", k + 1, kGroups[g],
                      static_cast<long long>(groups[g]->r), static_cast<long long>(groups[g]->s),
                      static_cast<long long>(groups[g]->d));
        out << buf;
      }
      char buf[160];
      std::snprintf(buf, sizeof buf, "%-5zu (D)     %12lld %12lld %12lld\n", k + 1, static_cast<long long>(t.n),
                    static_cast<long long>(t.n), 0LL);
      out << buf;
      if (!t.lNote.empty()) out << k + 1 << "     (C) note: " << t.lNote << "\n";
    }
    out << "change lines  " << d.changes.size() << "\n";
    r.text = out.str();
    return r;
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

std::vector<Command>& Table() {
  static std::vector<Command> table = [] {
    std::vector<Command> t;
    {
      Command c;
      c.name = "init-account";
      c.options = c.required = {"user", "name", "tel"};
      c.login = false;
      c.usage =
          "  init-account --user ID --name NAME --tel TEL\n"
          "        create the ordinary account of a new installation (only while there is none);\n"
          "        the password must have 6 characters or more, a letter and a digit, and no blank\n"
          "        at either end; a second password line, when given, must repeat it\n";
      c.run = [](Run& r) { return r.InitAccount(); };
      t.push_back(std::move(c));
    }
    {
      Command c;
      c.name = "agencies";
      c.options = c.required = {"user"};
      c.usage =
          "  agencies --user ID\n"
          "        list the operating agencies kept in the folder\n";
      c.run = [](Run& r) { return r.Agencies(); };
      t.push_back(std::move(c));
    }
    {
      Command c;
      c.name = "add-agency";
      c.options = {"user", "replace"};
      c.required = {"user"};
      c.operands = 1;
      c.operandName = "CODE";
      c.usage =
          "  add-agency CODE --user ID [--replace]\n"
          "        add an operating agency (CODE from the agency list) with a new database keyed\n"
          "        with its own password; --replace empties an agency that exists already\n";
      c.run = [](Run& r) { return r.AddAgency(); };
      t.push_back(std::move(c));
    }
    {
      Command c;
      c.name = "post";
      c.options = c.required = {"user", "agency", "month"};
      c.operands = 1;
      c.operandName = "FILE.csv";
      c.month = true;  // the agency is opened once the file has been read
      c.usage =
          "  post FILE.csv --user ID --agency CODE --month YYYMM\n"
          "        post the change records of a CSV file in work month YYYMM under the rules of\n"
          "        the change screens; all or nothing: when any row is refused, nothing is written\n"
          "        and one line per refused row gives its row, identity number and message\n";
      c.run = [](Run& r) { return r.Post(); };
      t.push_back(std::move(c));
    }
    {
      Command c;
      c.name = "compute";
      c.options = c.required = {"user", "agency", "month"};
      c.month = c.agency = true;
      c.usage =
          "  compute --user ID --agency CODE --month YYYMM\n"
          "        compute the month when its changes are newer than its totals, and print the\n"
          "        month's totals (MONEY) per person kind\n";
      c.run = [](Run& r) { return r.Compute(); };
      t.push_back(std::move(c));
    }
    {
      Command c;
      c.name = "declare";
      c.options = {"user", "agency", "month", "out"};
      c.required = {"user", "agency", "month"};
      c.month = c.agency = true;
      c.usage =
          "  declare --user ID --agency CODE --month YYYMM [--out DIR]\n"
          "        write the month's encrypted declaration file (into DIR, default the program\n"
          "        folder) and print its path; the month must have been computed\n";
      c.check = [](Run& r) { r.CheckOutFolder(); };
      c.run = [](Run& r) { return r.Declare(); };
      t.push_back(std::move(c));
    }
    {
      Command c;
      c.name = "check-declaration";
      c.operands = 1;
      c.operandName = "FILE";
      c.data = c.login = false;
      c.usage =
          "  check-declaration FILE\n"
          "        decrypt and check a declaration file (the file keeps its 12-character name);\n"
          "        print its header, totals and number of change lines, or the line and column\n"
          "        of its first fault\n";
      c.run = [](Run& r) { return r.CheckDeclaration(); };
      t.push_back(std::move(c));
    }
    return t;
  }();
  return table;
}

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
      const bool own = kValueOptions.count(name) > 0;
      if (kFlagOptions.count(name) || IsTableFlag(name)) {
        if (value) throw UsageError("--" + name + " takes no value");
        if (name == "json") o.json = true;
        if (name == "replace") o.replace = true;
        if (name == "help") o.help = true;
        if (!kFlagOptions.count(name)) o.extra[name] = "1";  // a registered command's flag
      } else if (own || IsTableOption(name)) {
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
        if (!own) o.extra[name] = *value;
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
  const Command* c = FindCommand(o.command);
  if (!c) throw UsageError("unknown command \"" + o.command + "\"");
  for (const std::string& g : given) {
    if (g == "folder" || g == "json" || g == "help") continue;
    if (std::find(c->options.begin(), c->options.end(), g) == c->options.end() &&
        std::find(c->flags.begin(), c->flags.end(), g) == c->flags.end())
      throw UsageError("--" + g + " does not apply to " + o.command);
  }
  for (const std::string& r : c->required)
    if (!given.count(r)) throw UsageError(o.command + " needs --" + r);
  if (o.operands.size() != c->operands) {
    if (c->operands == 0) throw UsageError(o.command + " takes no operand (\"" + o.operands.front() + "\")");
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
  for (const Command& c : Table()) s << c.usage;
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
  Command c;
  c.name = command.name;
  c.options = command.options;
  c.required = command.required;
  c.flags = command.flags;
  // A registered command works on one agency in one month unless it says otherwise.
  std::vector<std::string> common = {"user"};
  if (command.agency) common.push_back("agency");
  if (command.month) common.push_back("month");
  for (const std::string& name : common) {
    c.options.push_back(name);
    c.required.push_back(name);
  }
  c.month = command.month;
  c.agency = command.agency;
  c.usage = command.usage;
  if (command.check) c.check = [check = command.check](Run& r) { check(r.options()); };
  c.run = [run = command.run](Run& r) {
    CommandContext context = r.Context();
    return run(context);
  };
  for (Command& existing : Table())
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
