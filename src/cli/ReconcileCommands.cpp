/*
 * Adds the reconcile command and the JSON and CSV forms of its result. Check validates --kind and
 * --csv. Reconcile computes a stale month first, then calls ReconcileMonth to explain how the
 * payable total differs from the previous month's for each kind. The same MonthReconciliation
 * feeds the JSON, the text lines and an optional CSV table. When the previous month is missing,
 * the command fails after printing only the title.
 */
#include "cli/ReconcileCommands.h"

#include <string>

#include "calc/CalcDM1.h"
#include "calc/Reconcile.h"
#include "cli/Cli.h"
#include "common/Prompter.h"
#include "reports/ReportMenu.h"
#include "store/Codes.h"
#include "store/TDM1.h"

namespace wm::cli {
namespace {

std::string Extra(const Options& o, const char* name) {
  auto it = o.extra.find(name);
  return it == o.extra.end() ? std::string() : it->second;
}

JsonValue AmountsJson(const Amounts& a) {
  return JsonValue::Object().Set("total", a.total).Set("employee", a.employee).Set("government", a.government);
}

// A value outside the three known bases maps to an empty string.
std::string BasisKey(ReconcileBasis b) {
  switch (b) {
    case ReconcileBasis::PreviousMonth:
      return "previous-month";
    case ReconcileBasis::FirstMonth:
      return "first-month";
    case ReconcileBasis::PreviousMissing:
      return "previous-missing";
  }
  return "";
}

std::string Text(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

void Check(const Options& o) {
  const std::string kind = Extra(o, "kind");
  // --kind is optional, but when given it must be a category code.
  if (!kind.empty() && !code::IsCategory(kind)) throw UsageError("--kind must be 1, 2 or 3");
  // --csv given with an empty value is rejected instead of being treated as absent.
  if (o.extra.count("csv") && Extra(o, "csv").empty()) throw UsageError("--csv needs a file name");
  // OutputFileOption runs here only for its checks; its result is dropped, and Reconcile computes
  // it again before writing.
  if (!Extra(o, "csv").empty()) OutputFileOption(Extra(o, "csv"), "csv");
}

CommandResult Reconcile(CommandContext& c) {
  const WorkMonth& month = c.session.Month();
  // NullProgress is passed to both calls, so no progress is shown for this command.
  NullProgress progress;
  PrepareReportMonth(c.dm, c.calc, month, c.prompter, progress);  // a stale month is computed first
  const MonthReconciliation r = ReconcileMonth(c.calc, month, Extra(c.options, "kind"), progress);
  CommandResult result;
  result.json = ReconciliationJson(r).Set("agency", c.dm.session().agencyCode);
  result.text = Text(ReconciliationLines(r));
  // With no previous month the text becomes only the title, the exit code is failure and no CSV is
  // written; the JSON, already built, carries the message.
  if (r.basis == ReconcileBasis::PreviousMissing) {
    result.text = ReconcileTitle(r) + "\n";
    result.exitCode = kExitFailed;
    result.failure = ReconcileMissingText(r);
    return result;
  }
  const std::string csv = Extra(c.options, "csv");
  if (!csv.empty()) {
    const auto file = OutputFileOption(csv, "csv");
    WriteCsv(file, ReconciliationTable(r));
    // The note names the file as OutputFileOption resolved it.
    result.notes.push_back("已寫入CSV檔：" + file.string());
  }
  return result;
}

}  // namespace

JsonValue ReconciliationJson(const MonthReconciliation& r) {
  JsonValue kinds = JsonValue::Array();
  for (const KindReconciliation& k : r.kinds) {
    JsonValue lines = JsonValue::Array();
    for (const ReconcileLine& l : k.lines) {
      JsonValue persons = JsonValue::Array();
      for (const ReconcilePerson& p : l.persons)
        persons.Add(JsonValue::Object()
                        .Set("idno", p.idno)
                        .Set("name", p.name)
                        .Set("detail", p.detail)
                        .Set("current", AmountsJson(p.current))
                        .Set("previous", AmountsJson(p.previous))
                        .Set("amounts", AmountsJson(p.amounts)));
      lines.Add(JsonValue::Object()
                    .Set("cause", ReconcileCauseKey(l.cause))
                    .Set("text", l.text)
                    .Set("detail", l.detail)
                    .Set("current", AmountsJson(l.current))
                    .Set("previous", AmountsJson(l.previous))
                    .Set("amounts", AmountsJson(l.amounts))
                    .Set("itemized", l.itemized)
                    .Set("persons", std::move(persons)));
    }
    kinds.Add(JsonValue::Object()
                  .Set("kind", k.kind)
                  .Set("kindText", k.kindText)
                  .Set("current", AmountsJson(k.current))
                  .Set("previous", AmountsJson(k.previous))
                  .Set("difference", AmountsJson(k.difference))
                  .Set("lines", std::move(lines)));
  }
  JsonValue messages = JsonValue::Array();
  for (const std::string& m : r.messages) messages.Add(m);
  JsonValue j = JsonValue::Object()
                    .Set("month", r.month)
                    .Set("previous", r.previous)
                    .Set("basis", BasisKey(r.basis))
                    .Set("title", ReconcileTitle(r));
  if (r.basis == ReconcileBasis::PreviousMissing) j.Set("message", ReconcileMissingText(r));
  j.Set("kinds", std::move(kinds)).Set("messages", std::move(messages));
  return j;
}

// Builds a table for each kind. Each line gets a numbered row, followed by one row per person
// under the same number, and each kind ends with a total row. For example, a kind whose first line
// has three persons and whose second has none gives rows numbered 1, 1, 1, 1, 2, then the total.
ReportTable ReconciliationTable(const MonthReconciliation& r) {
  ReportTable t;
  t.name = "與上月比較";
  t.headers = {"身分別", "序號", "差異原因", "說明", "身分證號", "姓名",
               "明細",   "本月", "上月",     "差額", "自繳差額", "政府撥繳差額"};
  for (const KindReconciliation& k : r.kinds) {
    // The sequence number restarts at 1 for each kind.
    int64_t n = 0;
    for (const ReconcileLine& l : k.lines) {
      ++n;
      // A line's row leaves the idno, name and person-detail columns empty; a person's row instead
      // leaves the line's detail empty.
      t.rows.push_back({k.kindText, n, l.text, l.detail, std::string(), std::string(), std::string(), l.current.total,
                        l.previous.total, l.amounts.total, l.amounts.employee, l.amounts.government});
      for (const ReconcilePerson& p : l.persons)
        t.rows.push_back({k.kindText, n, l.text, std::string(), p.idno, p.name, p.detail, p.current.total,
                          p.previous.total, p.amounts.total, p.amounts.employee, p.amounts.government});
    }
    // The total row takes the kind's own current, previous and difference amounts rather than
    // adding up the lines above it, and its sequence column is empty.
    t.rows.push_back({k.kindText, std::string(), std::string("總計實繳金額(E)"), std::string(), std::string(),
                      std::string(), std::string(), k.current.total, k.previous.total, k.difference.total,
                      k.difference.employee, k.difference.government});
  }
  return t;
}

void RegisterReconcileCommands() {
  RegisterCommand({"reconcile",
                   {"kind", "csv"},
                   {},
                   "  reconcile --user ID --agency CODE --month YYYMM [--kind 1|2|3] [--json] [--csv FILE]\n"
                   "        why the month's payable total (E) differs from last month's, per person kind:\n"
                   "        lines that add up to the difference, each with its cause and its persons (a\n"
                   "        stale month is computed first; a first month is compared with zero)\n",
                   Check,
                   Reconcile});
}

}  // namespace wm::cli
