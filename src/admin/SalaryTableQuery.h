#pragma once
// The salary-point and contribution table in force on a date, as the query
// screen and its printed lists show it: for one identity kind the rows of
// salary-point kind 1 (3 for the military), each beside the kind-2 point of
// the same base salary.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calc/SalaryTable.h"

namespace wm {

class Db;

namespace msg {
inline constexpr const char* kEnterQueryDate = "請輸入查詢日期";
}  // namespace msg

struct SalaryTableLine {
  SalaRow row;             // the row of kind 1 (or 3)
  std::string kindText;    // 俸點類別1: text of row.slevk (KEYN C8)
  std::string kind2Text;   // 俸點類別2: text of the matching kind-2 row ("" when none)
  std::string kind2Point;  // 俸點2 ("" when none)
};

struct SalaryTableView {
  std::string date;                // the query date D
  std::string kind;                // "1", "2" or "3"
  std::string validFrom, validTo;  // Ssdat and Sedat of the rows shown ("" when none)
  std::vector<SalaryTableLine> lines;
};

// Text of a salary-point kind (KEYN kind C8); may be empty.
using LevkText = std::function<std::string(const std::string& levk)>;

// The rows of kind (the identity kind) valid on date, in the table's order.
// Salary-point kind 3 for kind "3", 1 otherwise; every kind-1 row is matched
// with the kind-2 row of the same date and kind whose base salary is equal.
SalaryTableView QuerySalaryTable(Db& sala, const std::string& date, const std::string& kind, const LevkText& text);

// Column headers of the grids and lists (the military list has neither
// 俸點類別2 nor 俸點2), and one line as its cells.
std::vector<std::string> SalaryTableHeaders(const std::string& kind);
std::vector<std::string> SalaryTableCells(const SalaryTableLine& line, const std::string& kind);

// "公務人員", "教育人員", "軍職人員".
std::string IdentityKindTitle(const std::string& kind);

// Reads the texts of KEYN kind C8 from a main database (or the template).
LevkText LevkTextsFrom(Db& main);

}  // namespace wm
