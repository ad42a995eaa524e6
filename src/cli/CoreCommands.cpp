// The commands of a month's work: the account, the agencies, posting a change
// file, the month's computation, the declaration file and its check.
#include "cli/CoreCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "calc/CalcDM1.h"
#include "cli/ChangeCsv.h"
#include "cli/Csv.h"
#include "common/Crypto.h"
#include "common/Errors.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "declaration/DeclarationReader.h"
#include "declaration/DeclarationWriter.h"
#include "personnel/PersonnelOps.h"
#include "store/Accounts.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace fs = std::filesystem;

namespace {

// The text form of init-account's result once the account is saved.
const char* const kAccountCreated = "新增使用者完成,請直接登入!";

// Builds one money row as JSON with the same groups as the text table of Compute: A, B, C and E as
// total/employee/government triples, D as a single amount, plus the kind and the note of C.
JsonValue Money(const MoneyRow& m) {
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

// Runs without a login, since it creates the account that later commands log in with, and only
// while no ordinary user exists. The password comes from nextPassword and an optional confirmation
// from confirmLine; the input is checked, then saved.
CommandResult InitAccount(CommandContext& c) {
  if (c.dm.HasOrdinaryUser())
    throw CommandFailure(kExitFailed, "an ordinary account exists already; change it in the program");
  std::optional<std::string> password = c.nextPassword(1, "使用者密碼：");
  if (!password)
    throw CommandFailure(kExitFailed, "no password given (standard input or " + std::string(kPasswordVariable) + ")");
  AccountInput in;
  in.userId = c.options.user;
  in.password = *password;
  // Without a confirmation line the confirmation equals the password, so the match check passes.
  in.confirm = *password;
  // A second line, when there is one, confirms the password.
  if (std::optional<std::string> again = c.confirmLine("密碼再確認：")) in.confirm = *again;
  in.userName = c.options.name;
  in.userTel = c.options.tel;
  std::optional<AccountRefusal> refusal = CheckAccountInput(in);
  if (!refusal) {
    // A save failure is turned into a refusal on the user ID field, so it takes the same
    // wipe-then-throw path as a failed input check.
    if (std::string failure; !SaveAccount(c.dm, in, "", false, &failure))
      refusal = AccountRefusal{failure, AccountField::UserId};
  }
  // The wiping comes before the refusal is thrown, so the copies of the password are cleared on
  // both outcomes.
  WipeSecret(in.password);
  WipeSecret(in.confirm);
  WipeSecret(*password);
  if (refusal) throw CommandFailure(kExitFailed, refusal->message);
  CommandResult r;
  r.json = JsonValue::Object().Set("user", c.options.user).Set("created", true);
  r.text = std::string(kAccountCreated) + "\n";
  return r;
}

// Lists every agency code with its name, whether it is the default, and whether its database file
// exists. The stored path is resolved through the session; an agency without a database entry, or
// whose path cannot be checked, counts as missing.
CommandResult Agencies(CommandContext& c) {
  const std::optional<std::string> def = c.dm.GetDefaultAgency();
  CommandResult r;
  JsonValue list = JsonValue::Array();
  for (const std::string& code : c.dm.ListAgencyCodes()) {
    const std::string name = c.dm.GetAgencyName(code);
    std::optional<AgencyDatabase> db = c.dm.GetAgencyDatabase(code);
    std::error_code ec;
    const bool present = db && fs::exists(c.session.Resolve(std::string_view(db->path)), ec);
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

CommandResult AddAgency(CommandContext& c) {
  // The code is uppercased first, so "a1" and "A1" name the same agency.
  const std::string code = AsciiUpper(c.options.operands.at(0));
  // The agency screen picks the code from the agency list.
  std::optional<TDM1::DepmRow> depm = c.dm.GetDepm(code);
  if (!IsWellFormedAgencyCode(code) || !depm) throw CommandFailure(kExitFailed, msg::kBadAgencyCode);
  // An existing agency is refused unless --replace is given, in which case it is created anew as
  // an empty database.
  if (c.dm.AgencyExists(code) && !c.options.replace)
    throw CommandFailure(kExitFailed, std::string("已存在該繳費機關資料檔,是否清除所有資料重建?") +
                                          "\n(give --replace to replace it with an empty database)");
  fs::path file = c.dm.CreateAgencyDatabase(code, c.session.GetClock(), &c.prompter);
  // The main databases are closed once the agency database has been created.
  c.dm.CloseMainDatabases();
  CommandResult r;
  r.json = JsonValue::Object().Set("code", code).Set("name", depm->dname).Set("database", file.string());
  r.text = code + "  " + depm->dname + "  " + file.string() + "\n";
  return r;
}

// Reads and parses the whole file before opening the agency, so an unreadable file (exit 1) or a
// malformed CSV (exit 4) fails without touching the agency. Then the salary-point table must cover
// the month's first day, and the rows are posted together.
CommandResult Post(CommandContext& c) {
  const fs::path file = c.options.operands.at(0);
  std::string text;
  try {
    text = ReadWholeFile(file);
  } catch (const std::exception& e) {
    throw CommandFailure(kExitFailed, e.what());
  }
  std::vector<ChangeRow> rows;
  try {
    rows = ReadChangeRows(text);
  } catch (const CsvError& e) {
    throw CommandFailure(kExitInvalid, file.string() + ": " + e.what());
  }
  c.openAgency();
  // The data-entry menu's check: the salary-point table covers the month.
  if (!c.dm.SalaryTableCovers(c.session.Month().FirstDay()))
    throw CommandFailure(kExitFailed, c.session.salaryTableKnown ? personnel_msg::kNoSalaryTableOnline
                                                                 : personnel_msg::kNoSalaryTableOffline);
  PostReport report = PostChangeRows(c.dm, rows);
  CommandResult r;
  // Refusals end the command through the result's exit code (4) rather than a throw, so every
  // refused row is still printed as data before the note.
  if (!report.refusals.empty()) {
    JsonValue refused = JsonValue::Array();
    for (const RowRefusal& x : report.refusals) {
      refused.Add(JsonValue::Object().Set("row", x.row).Set("idno", x.idno).Set("message", x.message));
      // An empty identity number is shown as "-" so each line keeps all its fields.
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
    // This c is the change record and shadows the CommandContext inside the loop; the context is
    // used again only after the loop.
    const ChangeRecord& c = p.record;
    JsonValue record = JsonValue::Object()
                           .Set("row", p.row)
                           .Set("idno", c.HIDNO)
                           .Set("kind", c.HUPDK)
                           .Set("reason", c.HADDK)
                           .Set("date", c.HDATE)
                           .Set("validUntil", c.HVDAT)
                           .Set("hno", static_cast<int64_t>(c.Hno));
    // The case fields appear only for a row that raised a case event.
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
  r.notes.push_back(std::to_string(report.posted.size()) + " change records posted for " + c.session.agencyCode +
                    " in " + c.session.Month().text());
  return r;
}

// MakeMonthCurrent reports whether it computed anything; the totals are read and printed in either
// case. The status line goes to the error stream only without --json.
CommandResult Compute(CommandContext& c) {
  NullProgress progress;
  const bool computed = c.calc.MakeMonthCurrent(c.session.Month(), c.prompter, progress);
  std::vector<MoneyRow> money = c.calc.ReadMoney(c.session.Month());
  CommandResult r;
  JsonValue list = JsonValue::Array();
  for (const MoneyRow& m : money) list.Add(Money(m));
  r.json = JsonValue::Object()
               .Set("agency", c.session.agencyCode)
               .Set("month", c.session.Month().text())
               .Set("computed", computed)
               .Set("money", std::move(list));
  if (!c.options.json)
    c.err << c.session.agencyCode << " " << c.session.Month().text()
          << (computed ? ": computed" : ": already current, nothing to compute") << "\n";
  r.text = "kind  group              total     employee   government\n";
  // snprintf truncates an over-long line to the 160-byte buffer instead of overflowing it.
  auto line = [&](const std::string& kind, const char* group, int64_t a, int64_t b, int64_t c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%-5s %-12s %12lld %12lld %12lld\n", kind.c_str(), group, static_cast<long long>(a),
                  static_cast<long long>(b), static_cast<long long>(c));
    r.text += buf;
  };
  for (const MoneyRow& m : money) {
    line(m.MKIND, "(A) month", m.MMRMONY, m.MMSMONY, m.MMDMONY);
    line(m.MKIND, "(B) changes", m.MCRMONY, m.MCSMONY, m.MCDMONY);
    line(m.MKIND, "(C) carried", m.MLRMONY, m.MLSMONY, m.MLDMONY);
    // Group D has one amount, printed in both the total and employee columns with 0 for the
    // government, as check-declaration also prints it.
    line(m.MKIND, "(D) self-pay", m.MNSMONY, m.MNSMONY, 0);
    line(m.MKIND, "(E) payable", m.MSRMONY, m.MSSMONY, m.MSDMONY);
    if (!m.MLNOTE.empty()) r.text += m.MKIND + "     (C) note: " + m.MLNOTE + "\n";
  }
  return r;
}

// Writes into --out when given (its existence was checked before the login by CheckOutFolder),
// else into the program folder, and prints the file's path.
CommandResult Declare(CommandContext& c) {
  const fs::path folder = c.options.out ? *c.options.out : c.session.programFolder;
  // The warning needs both conditions: a month that is not current but has no money rows at all is
  // written without any warning. In either case the file is still written.
  if (!c.calc.IsMonthCurrent(c.session.Month()) && c.calc.ReadMoney(c.session.Month()).size() > 0)
    c.err << "warning: the changes of " << c.session.Month().text()
          << " are newer than its computed totals; run compute first to declare current amounts\n";
  fs::path file = WriteDeclarationFile(c.dm.Database1(), c.session.Month(), folder);
  CommandResult r;
  r.json = JsonValue::Object()
               .Set("agency", c.session.agencyCode)
               .Set("month", c.session.Month().text())
               .Set("file", file.string());
  r.text = file.string() + "\n";
  return r;
}

// Needs neither the program folder's data nor a login. A format error returns a result with exit
// code 4 instead of throwing, so the JSON (valid false, line, column) is printed and the failure
// line comes last.
CommandResult CheckDeclaration(CommandContext& c) {
  const fs::path file = c.options.operands.at(0);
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
  // Groups A, B and C are taken from the m, c and l amounts of each kind, in that order.
  static const char* kGroups[] = {"A", "B", "C"};
  CommandResult r;
  for (const DeclarationWarning& w : d.warnings)
    c.err << file.string() << ": warning: line " << w.line << ", column " << w.column << ": " << w.message << "\n";
  JsonValue kinds = JsonValue::Array();
  for (size_t k = 0; k < d.kinds.size(); ++k) {
    const DeclarationKindTotals& t = d.kinds[k];
    const DeclarationAmounts* groups[] = {&t.m, &t.c, &t.l};
    // Kinds are numbered from 1 by their position in the file's list.
    JsonValue kind = JsonValue::Object().Set("kind", std::to_string(k + 1));
    for (int g = 0; g < 3; ++g)
      kind.Set(
          kGroups[g],
          JsonValue::Object().Set("total", groups[g]->r).Set("employee", groups[g]->s).Set("government", groups[g]->d));
    kind.Set("note", t.lNote).Set("D", t.n);
    kinds.Add(std::move(kind));
  }
  // The count of parental-leave change lines appears only in the JSON form.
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

// The pre-login check of declare; without --out there is nothing to check. It throws
// CommandFailure, so a missing folder ends with exit 1 rather than the usage exit 2.
void CheckOutFolder(const Options& o) {
  std::error_code ec;
  if (o.out && !fs::is_directory(*o.out, ec))
    throw CommandFailure(kExitFailed, "output folder " + o.out->string() + " does not exist");
}

}  // namespace

// Each entry is aggregate-initialized in field order: name, options, required, usage, check, run,
// agency, month. Because each `c = {...}` builds a fresh value, fields set after it (operands,
// operandName, login, data) return to their defaults for the next command.
std::vector<RegisteredCommand> CoreCommands() {
  std::vector<RegisteredCommand> t;
  RegisteredCommand c;

  // Neither agency nor month applies; login is cleared below, and --user names the account to
  // create.
  c = {"init-account",
       {"user", "name", "tel"},
       {"user", "name", "tel"},
       "  init-account --user ID --name NAME --tel TEL\n"
       "        create the ordinary account of a new installation (only while there is none);\n"
       "        the password must have 6 characters or more, a letter and a digit, and no blank\n"
       "        at either end; a second password line, when given, must repeat it\n",
       nullptr,
       InitAccount,
       false,
       false};
  c.login = false;
  t.push_back(c);

  // Logs in and opens the folder's data but needs neither an agency nor a month.
  c = {"agencies",
       {},
       {},
       "  agencies --user ID\n"
       "        list the operating agencies kept in the folder\n",
       nullptr,
       Agencies,
       false,
       false};
  t.push_back(c);

  // "replace" is a shared flag; listing it among the options only lets --replace pass the check
  // that an option applies to the command.
  c = {"add-agency",
       {"replace"},
       {},
       "  add-agency CODE --user ID [--replace]\n"
       "        add an operating agency (CODE from the agency list) with a new database keyed\n"
       "        with its own password; --replace empties an agency that exists already\n",
       nullptr,
       AddAgency,
       false,
       false};
  c.operands = 1;
  c.operandName = "CODE";
  t.push_back(c);

  // The agency is opened once the file has been read.
  c = {"post",
       {"agency"},
       {"agency"},
       "  post FILE.csv --user ID --agency CODE --month YYYMM\n"
       "        post the change records of a CSV file in work month YYYMM under the rules of\n"
       "        the change screens; all or nothing: when any row is refused, nothing is written\n"
       "        and one line per refused row gives its row, identity number and message\n",
       nullptr,
       Post,
       false,
       true};
  c.operands = 1;
  c.operandName = "FILE.csv";
  t.push_back(c);

  // Keeps every default: login, the folder's data, the agency opened and the month checked before
  // it runs.
  c = {"compute",
       {},
       {},
       "  compute --user ID --agency CODE --month YYYMM\n"
       "        compute the month when its changes are newer than its totals, and print the\n"
       "        month's totals (MONEY) per person kind\n",
       nullptr,
       Compute};
  t.push_back(c);

  c = {"declare",
       {"out"},
       {},
       "  declare --user ID --agency CODE --month YYYMM [--out DIR]\n"
       "        write the month's encrypted declaration file (into DIR, default the program\n"
       "        folder) and print its path; the month must have been computed\n",
       CheckOutFolder,
       Declare};
  t.push_back(c);

  c = {"check-declaration",
       {},
       {},
       "  check-declaration FILE\n"
       "        decrypt and check a declaration file (the file keeps its 12-character name);\n"
       "        print its header, totals and number of change lines, or the line and column\n"
       "        of its first fault\n",
       nullptr,
       CheckDeclaration,
       false,
       false};
  c.operands = 1;
  c.operandName = "FILE";
  // Without data and login it works on any declaration file, with no program folder or account.
  c.data = c.login = false;
  t.push_back(c);
  return t;
}

}  // namespace wm::cli
