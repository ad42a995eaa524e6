#pragma once
// Pieces shared by every report model: categories, display formats, the
// report function HIDEWORDS, the operating agency's header fields and the
// tabular form of a report that the CSV and XLSX exports write.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/Codes.h"
#include "store/Db.h"

namespace wm {

// Categories (KEYN C1) in the order of the report tabs.
inline constexpr const char* kReportCategories[] = {code::category::kCivil, code::category::kEducator,
                                                    code::category::kMilitary};
// Tab text of a category: 公務人員, 教育人員, 軍職人員 ("" for other codes).
std::string CategoryTabText(std::string_view kind);

// The report function "HIDEWORDS"(text, flag): with flag "1" and a non-empty
// text, the text without its last six characters followed by "******" (a
// shorter text becomes "******"); otherwise the text unchanged.
std::string HideWords(std::string_view text, std::string_view flag);

// "#,##0": 1234567 -> "1,234,567", -1500 -> "-1,500", 0 -> "0".
std::string FormatThousands(int64_t value);
// A ROC date YYYMMDD as "YYY年MM月DD日"; other texts unchanged ("" stays "").
std::string RocDateText(std::string_view date);
// A work month YYYMM as "YYY年MM月"; other texts unchanged.
std::string WorkMonthText(std::string_view month);

// The operating agency as its own record (Ccode) describes it.
struct AgencyHeader {
  std::string code;   // Code1, 10 characters
  std::string name;   // Code2
  std::string level;  // Code4, government-level code
};
// The Ccode row of code; a missing row gives the code with empty name and level.
AgencyHeader ReadAgencyHeader(Db& db, const std::string& code);

// The KEYN text of (kind, code), "" when there is none.
std::string KeynText(Db& db, std::string_view kind, std::string_view code);

// ---- Tabular export ---------------------------------------------------------

// A cell: text, or a whole number that a spreadsheet keeps as a number.
using ReportCell = std::variant<std::string, int64_t>;
std::string CellText(const ReportCell& cell);

struct ReportTable {
  std::string name;  // sheet name (at most 31 characters are used)
  std::vector<std::string> headers;
  std::vector<std::vector<ReportCell>> rows;
};

// The table as exported, with the category it lists in a last column 身分別
// (公務人員, 教育人員 or 軍職人員): files of several categories, or files
// put side by side, still tell their rows apart.
ReportTable WithCategoryColumn(ReportTable table, const std::string& kind);

// Writes the table as a CSV file in UTF-8 (with a byte-order mark so that
// spreadsheets read the Chinese texts), comma separated, fields quoted when
// they hold a comma, a quote or a line break; lines end in CR LF. Throws
// std::runtime_error when the file cannot be written.
void WriteCsv(const std::filesystem::path& file, const ReportTable& table);
// The CSV text WriteCsv writes.
std::string CsvText(const ReportTable& table);

// Writes the tables as the sheets of one XLSX workbook: the headers in the
// first row, numbers as numbers. Throws std::runtime_error on failure.
void WriteXlsx(const std::filesystem::path& file, const std::vector<ReportTable>& sheets);

}  // namespace wm
