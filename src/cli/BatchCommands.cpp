/*
 * Registers the batch commands appraisal, transfer-out and transfer-in. Each has an option check
 * that runs before its handler. With --dry-run, each command only plans and lists who would be
 * affected; otherwise it runs the batch and reports the posted count and any backup written. A
 * BatchRunFailure from any run or export becomes a CommandFailure with kExitFailed. Appraisal
 * follows one of two routes, either a request built from the options or the ministry's file.
 * Transfer-out posts the leavings and then exports a password-keyed file, and transfer-in refuses
 * a whole transfer file when any of its rows is refused.
 */
#include "cli/BatchCommands.h"

#include <filesystem>
#include <sstream>
#include <string>

#include "batch/Appraisal.h"
#include "batch/AppraisalFile.h"
#include "batch/Transfer.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "common/Prompter.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "store/Codes.h"
#include "store/PercRecord.h"
#include "store/TDM1.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace fs = std::filesystem;

namespace {

// An option that was not given yields an empty string, so callers cannot tell an absent option
// from one given with empty text.
std::string Extra(const Options& o, const char* name) {
  auto it = o.extra.find(name);
  return it == o.extra.end() ? std::string() : it->second;
}
// --dry-run takes no value, so only the presence of the key matters.
bool DryRun(const Options& o) {
  return o.extra.count("dry-run") > 0;
}

// With --file, the selection options are refused, because the file itself decides who is stepped;
// --problems is allowed only in that mode. The error_code overload of is_regular_file makes a
// filesystem error read as "not a file" instead of throwing. The remaining checks keep the request
// consistent: --point and --grades exclude each other, and both apply only to the military kind.
void CheckAppraisal(const Options& o) {
  if (!Extra(o, "file").empty()) {
    for (const char* other : {"kind", "date", "list", "ids", "point", "grades", "reason"})
      if (!Extra(o, other).empty()) throw UsageError("--" + std::string(other) + " does not apply with --file");
    std::error_code ec;
    if (!fs::is_regular_file(Extra(o, "file"), ec)) throw UsageError("--file: " + Extra(o, "file") + " is not a file");
    return;
  }
  if (!Extra(o, "problems").empty()) throw UsageError("--problems applies with --file");
  if (Extra(o, "date").empty()) throw UsageError("appraisal needs --date (or --file)");
  const std::string kind = Extra(o, "kind");
  if (!code::IsCategory(kind)) throw UsageError("--kind must be 1, 2 or 3");
  const std::string list = Extra(o, "list");
  if (!list.empty() && list != "positive" && list != "negative")
    throw UsageError("--list must be positive or negative");
  if (!Extra(o, "point").empty() && !Extra(o, "grades").empty())
    throw UsageError("--point and --grades exclude each other");
  const std::string grades = Extra(o, "grades");
  if (!grades.empty() && grades != "1" && grades != "2" && grades != "3")
    throw UsageError("--grades must be 1, 2 or 3");
  if ((!Extra(o, "point").empty() || !grades.empty()) && !code::IsMilitary(kind))
    throw UsageError("--point and --grades apply to --kind 3");
  if (!Extra(o, "ids").empty()) {
    std::error_code ec;
    if (!fs::is_regular_file(Extra(o, "ids"), ec)) throw UsageError("--ids: " + Extra(o, "ids") + " is not a file");
  }
}

// One identity number a line; blank lines and a trailing carriage return
// are ignored, letters are taken in upper case.
std::set<std::string> ReadIds(const fs::path& file) {
  // A std::set keeps the identity numbers sorted and drops duplicates. Only ASCII a to z are
  // upper-cased, so "a123456789" becomes "A123456789" and other bytes pass through unchanged.
  std::set<std::string> ids;
  std::istringstream in(ReadWholeFile(file));
  std::string line;
  while (std::getline(in, line)) {
    std::string id = Trim(line);
    for (char& c : id)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!id.empty()) ids.insert(id);
  }
  return ids;
}

// An empty --list counts as positive, because only the literal "negative" turns positiveList off.
// Without --reason, military requests get an empty reason and the other kinds get the appraisal
// salary code. The std::stoi call relies on CheckAppraisal having already limited --grades to 1, 2
// or 3.
AppraisalRequest Request(const CommandContext& c) {
  const Options& o = c.options;
  AppraisalRequest r;
  r.kind = Extra(o, "kind");
  r.positiveList = Extra(o, "list") != "negative";
  r.date = Extra(o, "date");
  r.workMonth = c.dm.session().Month();
  if (!Extra(o, "point").empty()) {
    r.mode = AppraisalMode::GivenPoint;
    r.point = Extra(o, "point");
  } else if (!Extra(o, "grades").empty()) {
    r.mode = AppraisalMode::Grades;
    r.grades = std::stoi(Extra(o, "grades"));
  }
  r.reason =
      Extra(o, "reason").empty() ? (code::IsMilitary(r.kind) ? "" : code::salary::kAppraisal) : Extra(o, "reason");
  if (!Extra(o, "ids").empty()) r.chosen = ReadIds(Extra(o, "ids"));
  return r;
}

// Plan entries are split by whether their skipped text is empty. Changed persons carry a from and
// to point, and skipped persons carry their point and the reason.
JsonValue PlanJson(const AppraisalPlan& plan) {
  JsonValue changes = JsonValue::Array(), skipped = JsonValue::Array();
  for (const AppraisalEntry& e : plan.entries) {
    if (e.skipped.empty())
      changes.Add(JsonValue::Object().Set("idno", e.person.Pidno).Set("from", e.person.Pleve).Set("to", e.newPoint));
    else
      skipped.Add(JsonValue::Object().Set("idno", e.person.Pidno).Set("point", e.person.Pleve).Set("why", e.skipped));
  }
  return JsonValue::Object().Set("changes", std::move(changes)).Set("skipped", std::move(skipped));
}

// The ministry's file: its classification, the problem list (also as CSV
// with --problems), then the step of the eligible persons.
CommandResult AppraisalFromFile(CommandContext& c) {
  // The whole file is read and classified before anything is written. Every problem row is printed
  // and added to the JSON in both modes.
  const Options& o = c.options;
  const AppraisalFileLoad load = LoadAppraisalFile(c.dm, ReadWholeFile(Extra(o, "file")));
  CommandResult result;
  std::ostringstream text;
  text << load.LoadedText() << "，可變俸數： " << load.Eligible().size() << " 筆，問題資料： " << load.Problems().size()
       << " 筆\n";
  JsonValue problems = JsonValue::Array();
  for (const MocsRow* r : load.Problems()) {
    text << r->idno << "  " << r->name << "  " << r->pleve << "  " << r->approvedPoint << "  " << r->memo << "\n";
    problems.Add(JsonValue::Object().Set("idno", r->idno).Set("point", r->pleve).Set("why", r->memo));
  }
  // The CSV replaces any existing file at that path. When the CSV writer reports replaced entries,
  // a note with that count is added.
  if (!Extra(o, "problems").empty()) {
    size_t replaced = 0;
    ReplaceWithOwnerOnlyFile(Extra(o, "problems"), ProblemCsv(load, &replaced));
    result.notes.push_back("problem list written (CP950): " + Extra(o, "problems"));
    if (replaced > 0) result.notes.push_back(ProblemCsvNote(replaced));
  }
  JsonValue eligible = JsonValue::Array();
  for (const MocsRow* r : load.Eligible()) eligible.Add(r->idno);
  // A dry run stops after listing the eligible persons, so the appraisal itself is never run. The
  // eligible array appears only in the dry-run JSON.
  if (DryRun(o)) {
    for (const MocsRow* r : load.Eligible()) text << r->idno << "  " << r->name << "  " << r->pleve << "  eligible\n";
    result.text = text.str();
    result.json = JsonValue::Object()
                      .Set("eligible", std::move(eligible))
                      .Set("problems", std::move(problems))
                      .Set("dry_run", true);
    result.notes.push_back("dry run: nothing written for " + c.dm.session().agencyCode);
    return result;
  }
  NullProgress progress;
  AppraisalRun run;
  try {
    // The step uses the session's work month. Each entry line shows either the new point or the
    // reason it was skipped.
    run = RunAppraisalFile(c.dm, load, c.dm.session().Month(), progress);
  } catch (const BatchRunFailure& e) {
    throw CommandFailure(kExitFailed, e.what());
  }
  for (const AppraisalEntry& e : run.plan.entries)
    text << e.person.Pidno << "  " << e.person.Pleve << " -> " << (e.skipped.empty() ? e.newPoint : e.skipped) << "\n";
  text << run.posted << " salary-point changes posted for " << c.dm.session().agencyCode << " in "
       << c.dm.session().MonthText() << "\n";
  result.text = text.str();
  result.json = JsonValue::Object().Set("posted", run.posted).Set("problems", std::move(problems));
  if (!run.backup.empty()) result.notes.push_back("backup written: " + run.backup.string());
  return result;
}

// --file switches to the file route before any request is built. CheckAppraisalRequest runs ahead
// of both the dry run and the real run.
CommandResult Appraisal(CommandContext& c) {
  if (!Extra(c.options, "file").empty()) return AppraisalFromFile(c);
  const AppraisalRequest r = Request(c);
  CheckAppraisalRequest(r);
  const std::string& code = c.dm.session().agencyCode;
  CommandResult result;
  if (DryRun(c.options)) {
    const AppraisalPlan plan = PlanAppraisal(c.dm, r);
    result.json = PlanJson(plan).Set("dry_run", true);
    result.text = AppraisalSummary(plan, plan.entries.size()) + "\n";
    result.notes.push_back("dry run: nothing written for " + code);
    return result;
  }
  NullProgress progress;
  AppraisalRun run;
  try {
    run = RunAppraisal(c.dm, r, progress);
  } catch (const BatchRunFailure& e) {
    throw CommandFailure(kExitFailed, e.what());
  }
  result.json = PlanJson(run.plan).Set("posted", run.posted).Set("backup", run.backup.string());
  std::ostringstream text;
  // Two passes print every change before every skip, whatever order the plan holds them in.
  for (const AppraisalEntry& e : run.plan.entries)
    if (e.skipped.empty()) text << e.person.Pidno << "  " << e.person.Pleve << " -> " << e.newPoint << "\n";
  for (const AppraisalEntry& e : run.plan.entries)
    if (!e.skipped.empty()) text << e.person.Pidno << "  skipped: " << e.skipped << "\n";
  text << run.posted << " salary-point changes posted for " << code << " in " << *r.workMonth << "\n";
  result.text = text.str();
  if (!run.backup.empty()) result.notes.push_back("backup written: " + run.backup.string());
  return result;
}

// ---- Transfers -------------------------------------------------------------------

// The first line of the file (the password is never given on the command line).
std::string PasswordFrom(const std::string& file) {
  // Only the first line is used, with a single trailing carriage return dropped for CRLF files.
  // Other whitespace is kept as part of the password, and an empty file gives an empty password.
  std::istringstream in(ReadWholeFile(file));
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// An empty option is accepted here; whether the option is required is decided elsewhere.
void CheckFileOption(const Options& o, const char* name) {
  const std::string v = Extra(o, name);
  std::error_code ec;
  if (!v.empty() && !fs::is_regular_file(v, ec))
    throw UsageError("--" + std::string(name) + ": " + v + " is not a file");
}

// The password file is needed only for a real run, since a dry run exports nothing. Kind, date and
// target are required through the registration.
void CheckTransferOutOptions(const Options& o) {
  const std::string kind = Extra(o, "kind");
  if (!code::IsCategory(kind)) throw UsageError("--kind must be 1, 2 or 3");
  CheckFileOption(o, "ids");
  CheckFileOption(o, "password-file");
  if (!DryRun(o) && Extra(o, "password-file").empty()) throw UsageError("transfer-out needs --password-file");
}

// The target code is upper-cased with ASCII letters only, so "a01" and "A01" name the same agency.
// CheckTransferOut validates the request before either the dry run or the real run.
CommandResult TransferOut(CommandContext& c) {
  const Options& o = c.options;
  TransferOutRequest r;
  r.kind = Extra(o, "kind");
  r.date = Extra(o, "date");
  r.workMonth = c.dm.session().Month();
  r.target = Extra(o, "target");
  for (char& ch : r.target)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  if (!Extra(o, "ids").empty()) r.chosen = ReadIds(Extra(o, "ids"));
  CheckTransferOut(c.dm, r);
  CommandResult result;
  std::ostringstream text;
  JsonValue persons = JsonValue::Array(), unknown = JsonValue::Array();
  if (DryRun(o)) {
    const TransferOutPlan plan = PlanTransferOut(c.dm, r);
    for (const PersonRow& p : plan.persons) {
      text << p.Pidno << "  " << p.Pname << "  " << p.Pleve << "  -> " << r.target << "\n";
      persons.Add(JsonValue::Object().Set("idno", p.Pidno).Set("point", p.Pleve));
    }
    for (const std::string& id : plan.unknown) {
      text << id << "  skipped: " << appraisal_msg::kNotListed << "\n";
      unknown.Add(id);
    }
    text << plan.persons.size() << " persons would leave for " << r.target << "\n";
    result.text = text.str();
    result.json =
        JsonValue::Object().Set("leaving", std::move(persons)).Set("skipped", std::move(unknown)).Set("dry_run", true);
    result.notes.push_back("dry run: nothing written for " + c.dm.session().agencyCode);
    return result;
  }
  // The password is read only on the real path, after the dry-run return.
  const std::string password = PasswordFrom(Extra(o, "password-file"));
  NullProgress progress;
  TransferOutRun run;
  try {
    run = RunTransferOut(c.dm, r, progress);
  } catch (const BatchRunFailure& e) {
    throw CommandFailure(kExitFailed, e.what());
  }
  for (const PersonRow& p : run.plan.persons) text << p.Pidno << "  left for " << r.target << "\n";
  for (const std::string& id : run.plan.unknown) text << id << "  skipped: " << appraisal_msg::kNotListed << "\n";
  // The leavings are posted first, and then the month's transfers to the target are exported into
  // --out, or into EXPDATA under the program folder. The callback answers every path with
  // --replace. An empty file list is reported as an existing transfer file left in place.
  const fs::path folder = o.out ? *o.out : c.dm.session().programFolder / "EXPDATA";
  std::vector<ExportedFile> files;
  try {
    files = ExportTransfers(
        c.dm, c.dm.session().Month(), r.target, folder, password, [&](const fs::path&) { return o.replace; }, false);
  } catch (const BatchRunFailure& e) {
    throw CommandFailure(kExitFailed, e.what());
  }
  JsonValue written = JsonValue::Array();
  for (const ExportedFile& f : files) {
    text << f.file.string() << "  " << f.rows << " rows\n";
    written.Add(JsonValue::Object().Set("file", f.file.string()).Set("rows", f.rows));
  }
  if (files.empty()) result.notes.push_back("the transfer file exists; --replace writes it again");
  text << run.posted << " transfers out posted for " << c.dm.session().agencyCode << " in " << *r.workMonth << "\n";
  result.text = text.str();
  result.json = JsonValue::Object().Set("posted", run.posted).Set("files", std::move(written));
  if (!run.backup.empty()) result.notes.push_back("backup written: " + run.backup.string());
  return result;
}

// --file and --password-file are required through the registration. Only the optional --ids and
// the password file are checked as regular files here; the transfer file is checked when
// OpenTransferFile opens it.
void CheckTransferInOptions(const Options& o) {
  CheckFileOption(o, "ids");
  CheckFileOption(o, "password-file");
}

// The transfer file is opened and decrypted with the password before either path runs, so a wrong
// password or a bad file fails before any dry-run listing.
CommandResult TransferIn(CommandContext& c) {
  const Options& o = c.options;
  const TransferFile file = OpenTransferFile(c.dm, Extra(o, "file"), PasswordFrom(Extra(o, "password-file")));
  std::set<std::string> chosen;
  if (!Extra(o, "ids").empty()) chosen = ReadIds(Extra(o, "ids"));
  CommandResult result;
  std::ostringstream text;
  // Rows the joining rules refuse: the whole file is refused, each row named.
  auto refusedFile = [&](const std::vector<TransferRowRefusal>& refusals) {
    JsonValue refused = JsonValue::Array();
    for (const TransferRowRefusal& r : refusals) {
      text << "row " << r.row << "  " << (r.idno.empty() ? "-" : r.idno) << "  " << r.message << "\n";
      refused.Add(JsonValue::Object().Set("row", r.row).Set("idno", r.idno).Set("message", r.message));
    }
    result.text = text.str();
    result.json = JsonValue::Object().Set("posted", 0).Set("refused", std::move(refused));
    result.exitCode = kExitInvalid;
    result.notes.push_back(transfer_msg::kFileRefused);
    result.notes.push_back(std::to_string(refusals.size()) + " of " + std::to_string(file.rows.size()) +
                           " rows refused; nothing was imported");
    return result;
  };
  if (DryRun(o)) {
    // Any refused row refuses the whole file, even in a dry run.
    if (std::vector<TransferRowRefusal> refused = CheckTransferRows(c.dm, file, c.dm.session().Month());
        !refused.empty())
      return refusedFile(refused);
    JsonValue rows = JsonValue::Array();
    size_t joining = 0;
    // Rows outside a non-empty --ids set are skipped silently. A person already enrolled is listed
    // as skipped but not counted; for example, three rows with one enrolled print "2 persons would
    // join".
    for (const TransferRow& row : file.rows) {
      if (!chosen.empty() && !chosen.count(row.HIDNO)) continue;
      std::optional<PersonRow> p = ReadPerson(c.dm.Database1(), row.HIDNO);
      const bool enrolled = p && IsEnrolled(*p);
      text << row.HIDNO << "  " << row.Pname << "  " << row.HLEVE << "  from " << row.Hodep
           << (enrolled ? std::string("  skipped: ") + transfer_msg::kJoinedNotLeft : std::string()) << "\n";
      rows.Add(JsonValue::Object().Set("idno", row.HIDNO).Set("from", row.Hodep).Set("enrolled", enrolled));
      if (!enrolled) ++joining;
    }
    text << joining << " persons would join " << c.dm.session().agencyCode << "\n";
    result.text = text.str();
    result.json = JsonValue::Object().Set("rows", std::move(rows)).Set("dry_run", true);
    result.notes.push_back("dry run: nothing written for " + c.dm.session().agencyCode);
    return result;
  }
  NullProgress progress;
  TransferInRun run;
  try {
    // A refusal raised during the real run produces the same refused-file result as the dry-run
    // check. Other batch failures exit with kExitFailed.
    run = RunTransferIn(c.dm, file, c.dm.session().Month(), chosen, progress);
  } catch (const TransferFileRefused& e) {
    return refusedFile(e.refusals());
  } catch (const BatchRunFailure& e) {
    throw CommandFailure(kExitFailed, e.what());
  }
  // Persons who were already enrolled appear both as notes and in the JSON "enrolled" array.
  for (const std::string& id : run.alreadyEnrolled) result.notes.push_back(id + transfer_msg::kJoinedNotLeft);
  text << run.posted << " transfers in posted for " << c.dm.session().agencyCode << "\n";
  result.text = text.str();
  JsonValue enrolled = JsonValue::Array();
  for (const std::string& id : run.alreadyEnrolled) enrolled.Add(id);
  result.json = JsonValue::Object().Set("posted", run.posted).Set("enrolled", std::move(enrolled));
  if (!run.backup.empty()) result.notes.push_back("backup written: " + run.backup.string());
  return result;
}

}  // namespace

// Each registration lists its accepted options, its required options, the usage text, the check,
// the handler, two flags both set true, and dry-run as a separate option that takes no value.
// Appraisal requires none of its own options, because CheckAppraisal enforces the two routes
// itself.
void RegisterBatchCommands() {
  RegisterCommand({"appraisal",
                   {"kind", "date", "list", "ids", "point", "grades", "reason", "file", "problems"},
                   {},
                   "  appraisal --user ID --agency CODE --month YYYMM --kind 1|2|3 --date YYYMMDD\n"
                   "            [--list positive|negative] [--ids FILE] [--point P | --grades 1|2|3]\n"
                   "            [--reason R] [--dry-run]\n"
                   "        the yearly salary step (one point up, reason E) of the current staff of a\n"
                   "        category ticked in the program (positive list, the default) or not ticked\n"
                   "        (negative list); --ids FILE ticks the identity numbers of the file instead\n"
                   "        (one a line). Military staff (--kind 3): --point P or --grades N with\n"
                   "        --reason M, N or G. All records or none; a backup of the agency is written\n"
                   "        to BACKUP first. --dry-run lists who would change and who is skipped\n"
                   "  appraisal --user ID --agency CODE --month YYYMM --file FILE [--problems CSV] [--dry-run]\n"
                   "        the same from the ministry's approved appraisal file (150-byte lines): its problem\n"
                   "        list (written as CP950 CSV with --problems), then the step of every eligible\n"
                   "        person effective 1 January of the file's year\n",
                   CheckAppraisal,
                   Appraisal,
                   true,
                   true,
                   {"dry-run"}});
  // Kind, date and target are required. The password file is enforced by CheckTransferOutOptions,
  // since a dry run does not need it.
  RegisterCommand({"transfer-out",
                   {"kind", "date", "target", "ids", "password-file", "out", "replace"},
                   {"kind", "date", "target"},
                   "  transfer-out --user ID --agency CODE --month YYYMM --kind 1|2|3 --date YYYMM01\n"
                   "               --target CODE --password-file FILE [--ids FILE] [--out DIR] [--replace]\n"
                   "               [--dry-run]\n"
                   "        the leaving by transfer to agency --target of the persons of a category ticked\n"
                   "        in the program (or listed in --ids), all or none, then the keyed transfer file\n"
                   "        DIR/<agency>_<target> (default EXPDATA) with the month's transfers to --target;\n"
                   "        its password is the first line of --password-file\n",
                   CheckTransferOutOptions,
                   TransferOut,
                   true,
                   true,
                   {"dry-run"}});
  // Both the transfer file and its password file are required, and --ids narrows the import to the
  // persons listed.
  RegisterCommand({"transfer-in",
                   {"file", "password-file", "ids"},
                   {"file", "password-file"},
                   "  transfer-in --user ID --agency CODE --month YYYMM --file FILE --password-file FILE\n"
                   "              [--ids FILE] [--dry-run]\n"
                   "        the joining by transfer of every person of a transfer file made for this\n"
                   "        agency (or of those listed in --ids); a file is imported once\n",
                   CheckTransferInOptions,
                   TransferIn,
                   true,
                   true,
                   {"dry-run"}});
}

}  // namespace wm::cli
