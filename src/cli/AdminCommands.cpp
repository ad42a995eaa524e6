/*
 * Registers four administration commands: backup, restore, delete-month and salary-table. Each
 * handler turns the command context into a CommandResult that carries both a text and a JSON form.
 * Backup and restore close every database of the installation before the archive is written or
 * unpacked. Restore must then key the system database with this machine's key again before it
 * reports success. Delete-month accepts only the agency's latest history month. Salary-table reads
 * one table view per identity kind and prints it as tab-separated lines, and it can also export a
 * PDF in builds made with WM_CLI_REPORTS.
 */
#include "cli/AdminCommands.h"

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "admin/Backup.h"
#include "admin/MonthDeletion.h"
#include "admin/SalaryTableQuery.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "common/Errors.h"
#include "common/Machine.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/TDM1.h"

#ifdef WM_CLI_REPORTS
#include <QApplication>

#include "admin/ui/SalaryTableDocument.h"
#endif

namespace wm::cli {

namespace fs = std::filesystem;

namespace {

// An option that was not given yields an empty string, so callers cannot tell an absent option
// from one given with empty text.
std::string Extra(const Options& o, const char* name) {
  auto it = o.extra.find(name);
  return it == o.extra.end() ? std::string() : it->second;
}

// A relative archive path is resolved against the process's current working directory, not against
// the program folder.
fs::path ArchivePath(CommandContext& c, const std::string& text) {
  const fs::path p(text);
  return p.is_absolute() ? p : fs::absolute(p);
}

// Every database of the installation is closed before its files are copied
// or replaced.
void CloseEverything(TDM1& dm) {
  // The order is main databases, then reference databases, then the system database last.
  dm.CloseMainDatabases();
  dm.CloseReferenceDatabases();
  dm.sysdb().Close();
}

// Without --archive, the archive is named from the session clock's current time and placed in the
// program folder. The databases are closed before WriteBackupArchive copies their files, and the
// reported count is the number of archive entries it returns.
CommandResult Backup(CommandContext& c) {
  const Session& s = c.dm.session();
  const std::string given = Extra(c.options, "archive");
  const fs::path archive =
      given.empty() ? s.programFolder / ProposedBackupName(s.GetClock().Now()) : ArchivePath(c, given);
  CloseEverything(c.dm);
  const int count = WriteBackupArchive(s.programFolder, archive);
  CommandResult r;
  r.text = std::string(msg::kBackupCountPrefix) + std::to_string(count) + "\n" + archive.string() + "\n";
  r.json = JsonValue::Object().Set("archive", archive.string()).Set("entries", count);
  return r;
}

// Any outcome other than Restored becomes a failure that carries the restore's own message. After
// the files are replaced, the system database must accept this machine's key; otherwise the
// command fails with kSysBroken, even though the files are already back in place.
CommandResult Restore(CommandContext& c) {
  const fs::path archive = ArchivePath(c, Extra(c.options, "archive"));
  CloseEverything(c.dm);
  const RestoreOutcome outcome = RestoreBackupArchive(c.dm.session().programFolder, archive);
  if (outcome.status != RestoreOutcome::Restored) throw CommandFailure(kExitFailed, outcome.message);
  if (!c.dm.KeySystemDatabase(MachineKey())) throw CommandFailure(kExitFailed, msg::kSysBroken);
  CommandResult r;
  r.text = outcome.message + "\n";
  r.json = JsonValue::Object().Set("archive", archive.string()).Set("entries", outcome.count);
  return r;
}

// Only the newest history month can be deleted. For example, if the latest month is 11305, then
// --month 11304 is refused and the message names 11305 with its label. With no history at all, the
// command fails before anything is touched.
CommandResult DeleteMonthCommand(CommandContext& c) {
  Db& db = c.dm.Database1();
  const std::optional<WorkMonth> latest = LatestHistoryMonth(db);
  if (!latest) throw CommandFailure(kExitFailed, "沒有可刪除的異動資料");
  if (c.options.month != latest->text())
    throw CommandFailure(kExitFailed, "只能刪除最後的作業月份 " + latest->text() + " (" + latest->Label() + ")");
  NullProgress progress;
  const MonthDeletionResult d = DeleteMonth(db, *latest, progress);
  CommandResult r;
  r.text = latest->Label() + " 刪除 " + std::to_string(d.deleted) + " 筆\n";
  r.json = JsonValue::Object()
               .Set("agency", c.dm.session().agencyCode)
               .Set("month", latest->text())
               .Set("deleted", static_cast<int64_t>(d.deleted));
  // A partial failure does not throw: the deleted count is still reported, the exit code becomes
  // kExitFailed, and the error text goes into the notes.
  if (d.failed) {
    r.exitCode = kExitFailed;
    r.notes.push_back(d.error);
    r.failure = msg::kMonthDeleteFailed;
  }
  return r;
}

// Without --kind, all three identity kinds are listed, in the order civil, educator, military.
std::vector<std::string> Kinds(const Options& o) {
  const std::string kind = Extra(o, "kind");
  if (kind.empty()) return {code::category::kCivil, code::category::kEducator, code::category::kMilitary};
  return {kind};
}

// Runs before the handler, so a bad date or kind is a usage error and no database is opened. In
// builds without the report libraries, --pdf is refused here rather than silently ignored.
void CheckSalaryTable(const Options& o) {
  const std::string date = Extra(o, "date");
  if (!IsValidRocDate(date)) throw UsageError("--date needs a valid date YYYMMDD");
  const std::string kind = Extra(o, "kind");
  if (!kind.empty() && !code::IsCategory(kind)) throw UsageError("--kind must be 1, 2 or 3");
#ifndef WM_CLI_REPORTS
  if (!Extra(o, "pdf").empty()) throw UsageError("--pdf needs winmirl-cli built with the desktop libraries");
#endif
}

#ifdef WM_CLI_REPORTS
// PDF export needs a QApplication. One is created only if none exists, and it defaults to the
// offscreen platform unless QT_QPA_PLATFORM is already set. argc and argv are static because Qt
// requires them to stay valid for the whole life of the application object.
void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "winmirl-cli";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}
#endif

// The salary-point kind texts are read from winmirl.db in the program folder, opened read-only. If
// that file is missing, the texts stay default-constructed and the views are built with them.
CommandResult SalaryTableCommand(CommandContext& c) {
  const std::string date = Extra(c.options, "date");
  const fs::path folder = c.dm.session().programFolder;
  // the texts of the salary-point kinds come with the template database
  LevkText texts;
  if (fs::exists(folder / "winmirl.db")) {
    Db keyn((folder / "winmirl.db").string(), "", Db::ReadOnly);
    texts = LevkTextsFrom(keyn);
  }
  std::vector<SalaryTableView> views;
  for (const std::string& kind : Kinds(c.options)) views.push_back(QuerySalaryTable(c.dm.saladb(), date, kind, texts));

  CommandResult r;
  std::ostringstream text;
  JsonValue kinds = JsonValue::Array();
  for (const SalaryTableView& v : views) {
    text << IdentityKindTitle(v.kind) << "  有效日期 " << v.validFrom << " 至 " << v.validTo << "\n";
    const std::vector<std::string> headers = SalaryTableHeaders(v.kind);
    for (size_t i = 0; i < headers.size(); ++i) text << (i ? "\t" : "") << headers[i];
    text << "\n";
    JsonValue rows = JsonValue::Array();
    for (const SalaryTableLine& line : v.lines) {
      const std::vector<std::string> cells = SalaryTableCells(line, v.kind);
      JsonValue row = JsonValue::Object();
      // Each cell is paired with the header at the same position, so every JSON row is keyed by
      // the column titles printed above it.
      for (size_t i = 0; i < cells.size(); ++i) {
        text << (i ? "\t" : "") << cells[i];
        row.Set(headers[i], cells[i]);
      }
      text << "\n";
      rows.Add(std::move(row));
    }
    kinds.Add(JsonValue::Object()
                  .Set("kind", v.kind)
                  .Set("title", IdentityKindTitle(v.kind))
                  .Set("validFrom", v.validFrom)
                  .Set("validTo", v.validTo)
                  .Set("rows", std::move(rows)));
  }
  JsonValue json = JsonValue::Object().Set("date", date).Set("tables", std::move(kinds));
#ifdef WM_CLI_REPORTS
  const std::string pdf = Extra(c.options, "pdf");
  // The PDF path is made absolute before export, then appended to both the text and the JSON so
  // the caller sees where it went.
  if (!pdf.empty()) {
    const fs::path file = fs::absolute(fs::path(pdf));
    std::vector<TableReportSection> sections;
    for (const SalaryTableView& v : views) sections.push_back(SalaryTableSection(v));
    EnsureApplication();
    ReportOutput::ExportPdf(TableDocument(sections, QPageLayout::Landscape), QString::fromStdString(file.string()));
    text << file.string() << "\n";
    json.Set("pdf", file.string());
  }
#endif
  r.text = text.str();
  r.json = std::move(json);
  return r;
}

}  // namespace

// The registration fields are name, accepted options, required options, usage text, option check
// and handler. restore requires --archive, and salary-table requires --date.
void RegisterAdminCommands() {
  RegisteredCommand backup{"backup",
                           {"archive"},
                           {},
                           "  backup --user ID [--archive FILE]\n"
                           "        write sys, sysbk, info and every database of DBS into one ZIP archive\n"
                           "        (default BACKUP/yyyymmddhhnnss.ZIP in the program folder)\n",
                           nullptr,
                           Backup};
  // backup, restore and salary-table clear both the agency and month flags, which matches their
  // usage lines taking neither --agency nor --month.
  backup.agency = backup.month = false;
  RegisterCommand(std::move(backup));

  RegisteredCommand restore{"restore",
                            {"archive"},
                            {"archive"},
                            "  restore --user ID --archive FILE\n"
                            "        put the files of a backup made on this computer back in place (an\n"
                            "        archive of another computer, or with other entries, is refused)\n",
                            nullptr,
                            Restore};
  restore.agency = restore.month = false;
  RegisterCommand(std::move(restore));

  RegisteredCommand deleteMonth{"delete-month",
                                {"month"},
                                {"month"},
                                "  delete-month --user ID --agency CODE --month YYYMM\n"
                                "        delete every change record of the agency's latest work month, which\n"
                                "        --month must name\n",
                                nullptr,
                                DeleteMonthCommand};
  // delete-month clears only the month flag and lists month among its own options instead, so its
  // handler compares --month with the latest month itself.
  deleteMonth.month = false;
  RegisterCommand(std::move(deleteMonth));

  RegisteredCommand salary{"salary-table",
                           {"date", "kind", "pdf"},
                           {"date"},
                           "  salary-table --user ID --date YYYMMDD [--kind 1|2|3] [--pdf FILE]\n"
                           "        print the salary-point and contribution table in force on the date\n"
                           "        (every identity kind, or the one of --kind; --pdf writes the printed lists)\n",
                           CheckSalaryTable,
                           SalaryTableCommand};
  salary.agency = salary.month = false;
  RegisterCommand(std::move(salary));
}

}  // namespace wm::cli
