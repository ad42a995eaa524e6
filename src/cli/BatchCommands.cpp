#include "cli/BatchCommands.h"

#include <filesystem>
#include <sstream>
#include <string>

#include "batch/Appraisal.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "common/Prompter.h"
#include "common/Text.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace fs = std::filesystem;

namespace {

std::string Extra(const Options& o, const char* name) {
  auto it = o.extra.find(name);
  return it == o.extra.end() ? std::string() : it->second;
}
bool DryRun(const Options& o) {
  return o.extra.count("dry-run") > 0;
}

void CheckAppraisal(const Options& o) {
  const std::string kind = Extra(o, "kind");
  if (kind != "1" && kind != "2" && kind != "3") throw UsageError("--kind must be 1, 2 or 3");
  const std::string list = Extra(o, "list");
  if (!list.empty() && list != "positive" && list != "negative")
    throw UsageError("--list must be positive or negative");
  if (!Extra(o, "point").empty() && !Extra(o, "grades").empty())
    throw UsageError("--point and --grades exclude each other");
  const std::string grades = Extra(o, "grades");
  if (!grades.empty() && grades != "1" && grades != "2" && grades != "3")
    throw UsageError("--grades must be 1, 2 or 3");
  if ((!Extra(o, "point").empty() || !grades.empty()) && kind != "3")
    throw UsageError("--point and --grades apply to --kind 3");
  if (!Extra(o, "ids").empty()) {
    std::error_code ec;
    if (!fs::is_regular_file(Extra(o, "ids"), ec)) throw UsageError("--ids: " + Extra(o, "ids") + " is not a file");
  }
}

// One identity number a line; blank lines and a trailing carriage return
// are ignored, letters are taken in upper case.
std::set<std::string> ReadIds(const fs::path& file) {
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

AppraisalRequest Request(const CommandContext& c) {
  const Options& o = c.options;
  AppraisalRequest r;
  r.kind = Extra(o, "kind");
  r.positiveList = Extra(o, "list") != "negative";
  r.date = Extra(o, "date");
  r.workMonth = c.dm.session().workMonth;
  if (!Extra(o, "point").empty()) {
    r.mode = AppraisalMode::GivenPoint;
    r.point = Extra(o, "point");
  } else if (!Extra(o, "grades").empty()) {
    r.mode = AppraisalMode::Grades;
    r.grades = std::stoi(Extra(o, "grades"));
  }
  r.reason = Extra(o, "reason").empty() ? (r.kind == "3" ? "" : "E") : Extra(o, "reason");
  if (!Extra(o, "ids").empty()) r.chosen = ReadIds(Extra(o, "ids"));
  return r;
}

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

CommandResult Appraisal(CommandContext& c) {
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
  for (const AppraisalEntry& e : run.plan.entries)
    if (e.skipped.empty()) text << e.person.Pidno << "  " << e.person.Pleve << " -> " << e.newPoint << "\n";
  for (const AppraisalEntry& e : run.plan.entries)
    if (!e.skipped.empty()) text << e.person.Pidno << "  skipped: " << e.skipped << "\n";
  text << run.posted << " salary-point changes posted for " << code << " in " << r.workMonth << "\n";
  result.text = text.str();
  if (!run.backup.empty()) result.notes.push_back("backup written: " + run.backup.string());
  return result;
}

}  // namespace

void RegisterBatchCommands() {
  RegisterCommand({"appraisal",
                   {"kind", "date", "list", "ids", "point", "grades", "reason", "dry-run"},
                   {"kind", "date"},
                   "  appraisal --user ID --agency CODE --month YYYMM --kind 1|2|3 --date YYYMMDD\n"
                   "            [--list positive|negative] [--ids FILE] [--point P | --grades 1|2|3]\n"
                   "            [--reason R] [--dry-run]\n"
                   "        the yearly salary step (one point up, reason E) of the current staff of a\n"
                   "        category ticked in the program (positive list, the default) or not ticked\n"
                   "        (negative list); --ids FILE ticks the identity numbers of the file instead\n"
                   "        (one a line). Military staff (--kind 3): --point P or --grades N with\n"
                   "        --reason M, N or G. All records or none; a backup of the agency is written\n"
                   "        to BACKUP first. --dry-run lists who would change and who is skipped\n",
                   CheckAppraisal,
                   Appraisal});
}

}  // namespace wm::cli
