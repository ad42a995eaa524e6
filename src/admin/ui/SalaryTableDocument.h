#pragma once
// The printed salary-point and contribution tables: the common layout of the
// civil servants and educators (titled with the identity kind, with the
// matching kind-2 point) and the military layout (without it).
#include <QString>

#include "admin/SalaryTableQuery.h"
#include "ui/TableDocument.h"

namespace wm {

// "YYY/MM/DD" of a 7-digit date, the text itself otherwise.
QString SlashDate(const std::string& date);

// The list of one identity kind: the common layout for kinds 1 and 2, the
// military layout for kind 3.
TableReportSection SalaryTableSection(const SalaryTableView& view);

}  // namespace wm
