#pragma once
// winmirl-cli reconcile: why the month's payable total (E) differs from last
// month's, per person kind, line by line with the persons of each line.
#include "cli/Json.h"
#include "reports/ReportData.h"

namespace wm {
struct MonthReconciliation;
}  // namespace wm

namespace wm::cli {

// Adds "reconcile" to the command table.
void RegisterReconcileCommands();

// The JSON form the command prints.
JsonValue ReconciliationJson(const MonthReconciliation& r);
// The CSV form (--csv): one row a line, then one row a person of the line.
ReportTable ReconciliationTable(const MonthReconciliation& r);

}  // namespace wm::cli
