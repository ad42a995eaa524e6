/*
 * Turns a work month's stored data into printable and exported files for the report, roster and
 * details commands. Each command is registered with its accepted and required options, a check run
 * before login, and a handler. The handler reads the session's month, checks its outputs, and runs
 * Prepare so a stale month is computed first. It then picks the person kinds through Kinds, builds
 * one model per kind, writes the files, and reports their paths through Written. Any PDF export
 * must follow EnsureApplication, because the page renderer needs a Qt application object.
 */
#include "cli/ReportCommands.h"

#include <QApplication>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "common/Prompter.h"
#include "reports/ContributionList.h"
#include "reports/ReportMenu.h"
#include "reports/Rosters.h"
#include "reports/ui/ContributionListDocument.h"
#include "reports/ui/ReportSections.h"
#include "store/Codes.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace fs = std::filesystem;

namespace {

// The page renderer needs an application object; the command has no display
// unless one is given.
void EnsureApplication() {
  // An application object made by the caller, or by an earlier call, is reused, so a second PDF
  // export in one process creates nothing new.
  if (QCoreApplication::instance()) return;
  // With no platform chosen, the offscreen one is set before the application starts, so rendering
  // works without a display; a value the user already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The argument count and array are static because a Qt application keeps referring to them for
  // as long as it lives.
  static int argc = 1;
  static char name[] = "winmirl-cli";
  static char* argv[] = {name, nullptr};
  // Lives until the process ends.
  new QApplication(argc, argv);
}

// A missing option gives an empty string, so callers treat an absent option and an empty one
// alike.
std::string Extra(const Options& o, const char* name) {
  auto it = o.extra.find(name);
  return it == o.extra.end() ? std::string() : it->second;
}
std::string Extra(const CommandContext& c, const char* name) {
  return Extra(c.options, name);
}

// An output file: its folder must exist.
fs::path OutputFile(const std::string& text, const char* option) {
  return OutputFileOption(text, option);
}

// The categories to print: --kind, else those with anything to show (the
// civil servants when none has).
std::vector<std::string> Kinds(CommandContext& c, const WorkMonth& month) {
  // An explicit --kind wins and is checked here again, because this runs after login on the same
  // options.
  const std::string kind = Extra(c, "kind");
  if (!kind.empty()) {
    if (!code::IsCategory(kind)) throw UsageError("--kind must be 1, 2 or 3");
    return {kind};
  }
  std::vector<std::string> kinds;
  // Kinds are visited in the order of kReportCategories, so the PDF sections and CSV rows follow
  // that order; a kind is kept when any of its counts or its payable total is non-zero.
  for (const char* k : kReportCategories) {
    const PaymentAmounts a = ReadPaymentAmounts(c.calc.MainDb(), c.calc.ReadMoney(month, k), k);
    if (a.persons || a.changeCount || a.selfPaymentCount || a.payableTotal) kinds.push_back(k);
  }
  // With nothing to show, the civil-servant kind alone is used, so a command never runs with an
  // empty kind list.
  if (kinds.empty()) kinds.push_back(code::category::kCivil);
  return kinds;
}

void Prepare(CommandContext& c, const WorkMonth& month) {
  // No progress is shown from the command line; the context's prompter is still passed, so
  // preparing a month may ask the user.
  NullProgress progress;
  PrepareReportMonth(c.dm, c.calc, month, c.prompter, progress);
}

// Each path becomes one line of the text output and one entry of the JSON "files" array, in the
// order given.
CommandResult Written(CommandContext& c, const WorkMonth& month, const std::vector<fs::path>& files) {
  CommandResult r;
  JsonValue list = JsonValue::Array();
  for (const auto& f : files) {
    list.Add(f.string());
    r.text += f.string() + "\n";
  }
  r.json =
      JsonValue::Object().Set("agency", c.dm.session().agencyCode).Set("month", month.text()).Set("files", std::move(list));
  return r;
}

CommandResult Report(CommandContext& c) {
  const WorkMonth month = c.session.Month();
  const std::string copyText = Extra(c, "copy");
  // Only "1", "2" and "3" get past this check, which is what makes the std::stoi below unable to
  // throw.
  if (copyText != "1" && copyText != "2" && copyText != "3") throw UsageError("--copy must be 1, 2 or 3");
  const fs::path pdf = OutputFile(Extra(c, "pdf"), "pdf");
  Prepare(c, month);
  std::vector<ContributionListModel> lists;
  for (const std::string& kind : Kinds(c, month))
    lists.push_back(BuildContributionList(c.calc, {month, kind, c.dm.session().agencyCode, std::stoi(copyText)}));
  // Must come before the export, which draws pages through Qt.
  EnsureApplication();
  ReportOutput::ExportPdf(ContributionListDocument(std::move(lists)), QString::fromStdString(pdf.string()));
  return Written(c, month, {pdf});
}

// The outputs of a list command: at least one of --pdf, --csv, --xlsx.
struct Outputs {
  std::optional<fs::path> pdf, csv, xlsx;
};
// Each given output path is checked through OutputFile; options left empty are left unset.
Outputs ListOutputs(const Options& c, const std::string& command) {
  Outputs o;
  if (!Extra(c, "pdf").empty()) o.pdf = OutputFile(Extra(c, "pdf"), "pdf");
  if (!Extra(c, "csv").empty()) o.csv = OutputFile(Extra(c, "csv"), "csv");
  if (!Extra(c, "xlsx").empty()) o.xlsx = OutputFile(Extra(c, "xlsx"), "xlsx");
  // Options that are all absent are refused, so a list command always writes at least one file.
  if (!o.pdf && !o.csv && !o.xlsx) throw UsageError(command + " needs --pdf, --csv or --xlsx");
  return o;
}

// Writes the outputs: the PDF from the sections, the CSV from the export
// tables one after the other (one header row; their last column tells the
// category of each row), the XLSX one sheet per table.
CommandResult WriteLists(CommandContext& c, const WorkMonth& month, const Outputs& o,
                         const std::vector<TableReportSection>& sections, QPageLayout::Orientation orientation,
                         const std::vector<ReportTable>& tables) {
  // Files are written and listed in the order PDF, CSV, XLSX, for those that were asked for.
  std::vector<fs::path> files;
  if (o.pdf) {
    EnsureApplication();
    ReportOutput::ExportPdf(TableDocument(sections, orientation), QString::fromStdString(o.pdf->string()));
    files.push_back(*o.pdf);
  }
  if (o.csv) {
    ReportTable all;
    // The header row is taken from the first table alone; with no tables the CSV has neither a
    // header nor rows.
    if (!tables.empty()) all.headers = tables.front().headers;
    // Rows of every kind are appended in kind order; the category column added per table tells
    // them apart.
    for (const auto& t : tables) all.rows.insert(all.rows.end(), t.rows.begin(), t.rows.end());
    WriteCsv(*o.csv, all);
    files.push_back(*o.csv);
  }
  if (o.xlsx) {
    WriteXlsx(*o.xlsx, tables);
    files.push_back(*o.xlsx);
  }
  return Written(c, month, files);
}

CommandResult Roster(CommandContext& c) {
  const WorkMonth month = c.session.Month();
  const Outputs o = ListOutputs(c.options, "roster");
  Prepare(c, month);
  std::vector<TableReportSection> sections;
  std::vector<ReportTable> tables;
  for (const std::string& kind : Kinds(c, month)) {
    // The roster is read from Database1 for this agency and month, once per kind.
    const RosterModel r = BuildRoster(c.dm.Database1(), month, kind, c.dm.session().agencyCode);
    sections.push_back(RosterSection(r));
    // The category column is added before the tables are joined, so each CSV row keeps its kind.
    tables.push_back(WithCategoryColumn(RosterTable(r), kind));
  }
  // Roster pages are portrait.
  return WriteLists(c, month, o, sections, QPageLayout::Portrait, tables);
}

CommandResult Details(CommandContext& c) {
  const WorkMonth month = c.session.Month();
  const Outputs o = ListOutputs(c.options, "details");
  Prepare(c, month);
  std::vector<TableReportSection> sections;
  std::vector<ReportTable> tables;
  for (const std::string& kind : Kinds(c, month)) {
    const DetailListModel d = BuildDetailList(c.dm.Database1(), month, kind, c.dm.session().agencyCode);
    // One detail list can give several PDF sections, so they are moved in one by one.
    for (auto& s : DetailSections(d)) sections.push_back(std::move(s));
    // Only the change table is exported, so the CSV and XLSX files hold the change lists and not
    // the whole-month lists.
    tables.push_back(WithCategoryColumn(DetailChangeTable(d), kind));
  }
  // Detail pages are landscape.
  return WriteLists(c, month, o, sections, QPageLayout::Landscape, tables);
}

// Checks of the options, made before the login.
void CheckKind(const Options& o) {
  // An absent --kind passes, and Kinds then chooses from the data.
  const std::string kind = Extra(o, "kind");
  if (!kind.empty() && !code::IsCategory(kind)) throw UsageError("--kind must be 1, 2 or 3");
}

void CheckReport(const Options& o) {
  const std::string copyText = Extra(o, "copy");
  if (copyText != "1" && copyText != "2" && copyText != "3") throw UsageError("--copy must be 1, 2 or 3");
  // Called only for its exception when the --pdf path is unusable; the path itself is discarded.
  OutputFile(Extra(o, "pdf"), "pdf");
  CheckKind(o);
}

void CheckList(const Options& o) {
  // Called for its exception alone; the command's own name goes into the error message.
  ListOutputs(o, o.command);
  CheckKind(o);
}

}  // namespace

void RegisterReportCommands() {
  // Each entry gives the name, the accepted options, the options that must be present, the help
  // text, the pre-login check and the handler; report requires --copy and --pdf.
  RegisterCommand({"report",
                   {"copy", "pdf", "kind"},
                   {"copy", "pdf"},
                   "  report --user ID --agency CODE --month YYYMM --copy 1|2|3 --pdf FILE [--kind 1|2|3]\n"
                   "        write copy 1, 2 or 3 of the month's contribution list with its payment form as a\n"
                   "        PDF file (every person kind with data, or the one of --kind); a month whose\n"
                   "        changes are newer than its totals is computed first\n",
                   CheckReport,
                   Report});
  // No option is required here, because ListOutputs itself demands one of --pdf, --csv or --xlsx.
  RegisterCommand({"roster",
                   {"pdf", "csv", "xlsx", "kind"},
                   {},
                   "  roster --user ID --agency CODE --month YYYMM (--pdf FILE | --csv FILE | --xlsx FILE)\n"
                   "         [--kind 1|2|3]\n"
                   "        write the participant roster of the month\n",
                   CheckList,
                   Roster});
  RegisterCommand({"details",
                   {"pdf", "csv", "xlsx", "kind"},
                   {},
                   "  details --user ID --agency CODE --month YYYMM (--pdf FILE | --csv FILE | --xlsx FILE)\n"
                   "         [--kind 1|2|3]\n"
                   "        write the whole-month and change lists with their employee and government parts\n"
                   "        (CSV and XLSX: the change lists)\n",
                   CheckList,
                   Details});
}

}  // namespace wm::cli
