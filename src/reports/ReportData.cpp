/*
 * Shared report helpers: category names, masking of identity texts, number and ROC date
 * formatting, lookups in CCODE and KEYN, and the export of ReportTable sheets. CellText turns each
 * int64_t or string cell into text for CSV, while the xlsx writer keeps numbers numeric. Both
 * writers hand their output to the SafeFiles helpers, which replace the target file; WriteXlsx
 * builds the workbook at the path those helpers give it.
 */
#include "reports/ReportData.h"

#include <xlsxwriter.h>

#include <set>
#include <stdexcept>

#include "common/Text.h"
#include "store/Codes.h"
#include "store/SafeFiles.h"

namespace wm {

std::string CategoryTabText(std::string_view kind) {
  if (kind == code::category::kCivil) return "公務人員";
  if (kind == code::category::kEducator) return "教育人員";
  if (code::IsMilitary(kind)) return "軍職人員";
  return "";
}

// Only flag "1" masks, and an empty text is returned as is. Length is counted by Utf8Length, so a
// 10-character text keeps LeftText of 4 followed by "******", and a text of 6 or fewer characters
// becomes just "******".
std::string HideWords(std::string_view text, std::string_view flag) {
  if (flag != "1" || text.empty()) return std::string(text);
  const size_t length = Utf8Length(text);
  if (length <= 6) return "******";
  return LeftText(text, length - 6) + "******";
}

// A comma follows a digit when the count of digits to its right is a positive multiple of 3:
// 1234567 gives 1,234,567 and -1000 gives -1,000.
std::string FormatThousands(int64_t value) {
  // Work on the magnitude as unsigned so that INT64_MIN is exact.
  const bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    out += digits[i];
    const size_t left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return negative ? "-" + out : out;
}

namespace {

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

}  // namespace

// Only exactly seven digits are formatted, split 3-2-2 into year, month and day; anything else
// comes back unchanged.
std::string RocDateText(std::string_view date) {
  if (date.size() != 7 || !AllDigits(date)) return std::string(date);
  return std::string(date.substr(0, 3)) + "年" + std::string(date.substr(3, 2)) + "月" +
         std::string(date.substr(5, 2)) + "日";
}

// The same rule applies to a five-digit work month, split 3-2.
std::string WorkMonthText(std::string_view month) {
  if (month.size() != 5 || !AllDigits(month)) return std::string(month);
  return std::string(month.substr(0, 3)) + "年" + std::string(month.substr(3, 2)) + "月";
}

// An unknown code yields a header with only code set and name and level empty.
AgencyHeader ReadAgencyHeader(Db& db, const std::string& code) {
  AgencyHeader h;
  h.code = code;
  Stmt st = db.Prepare("SELECT CODE1,CODE2,CODE4 FROM CCODE WHERE CODE1 = :CODE");
  st.Bind(":CODE", code);
  if (st.Step()) {
    h.name = st.Text("CODE2");
    h.level = st.Text("CODE4");
  }
  return h;
}

std::string KeynText(Db& db, std::string_view kind, std::string_view code) {
  Stmt st = db.Prepare("SELECT KCNT FROM KEYN WHERE KCDE_1 = :K1 AND KCDE_2 = :K2");
  st.Bind(":K1", kind).Bind(":K2", code);
  // Gives an empty text when the pair has no KEYN row.
  return st.Step() ? st.Text(0) : std::string();
}

std::string CellText(const ReportCell& cell) {
  if (const auto* s = std::get_if<std::string>(&cell)) return *s;
  return std::to_string(std::get<int64_t>(cell));
}

ReportTable WithCategoryColumn(ReportTable table, const std::string& kind) {
  const std::string text = CategoryTabText(kind);
  table.headers.push_back("身分別");
  for (auto& row : table.rows) row.push_back(text);
  return table;
}

namespace {

std::string CsvField(const std::string& text) {
  // A field is quoted only when it holds a comma, quote, CR or LF, and an inner quote is doubled,
  // so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void AppendCsvLine(std::string& out, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += CsvField(fields[i]);
  }
  out += "\r\n";
}

}  // namespace

std::string CsvText(const ReportTable& table) {
  // These bytes come first, then the header line and one line per row, each ended by CR LF.
  std::string out = "\xEF\xBB\xBF";
  AppendCsvLine(out, table.headers);
  for (const auto& row : table.rows) {
    std::vector<std::string> fields;
    fields.reserve(row.size());
    for (const auto& cell : row) fields.push_back(CellText(cell));
    AppendCsvLine(out, fields);
  }
  return out;
}

void WriteCsv(const std::filesystem::path& file, const ReportTable& table) {
  ReplaceWithOwnerOnlyFile(file, CsvText(table));
}

namespace {

// Sheet names: at most 31 characters, none of []:*?/\ , unique in the book.
std::string SheetName(const std::string& wanted, std::set<std::string>& used) {
  std::string base;
  for (char c : wanted)
    if (std::string_view("[]:*?/\\").find(c) == std::string_view::npos) base += c;
  base = LeftText(base, 31);
  // A name made only of removed characters falls back to "Sheet".
  if (base.empty()) base = "Sheet";
  std::string name = base;
  // On a clash the base is cut so that base plus "(i)" still fits 31 characters, trying i = 2, 3
  // and so on; a second "Sheet" becomes "Sheet(2)".
  for (int i = 2; used.count(name); ++i) {
    const std::string suffix = "(" + std::to_string(i) + ")";
    name = LeftText(base, 31 - suffix.size()) + suffix;
  }
  used.insert(name);
  return name;
}

// The workbook written to part (the name file appears in messages).
void WriteXlsxBook(const std::filesystem::path& part, const std::filesystem::path& file,
                   const std::vector<ReportTable>& sheets) {
  lxw_workbook* book = workbook_new(part.string().c_str());
  if (!book) throw std::runtime_error("無法建立檔案 " + file.string());
  std::set<std::string> used;
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  for (const auto& table : sheets) {
    const std::string name = SheetName(table.name, used);
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.c_str());
    // The workbook is closed before throwing so that it is not left open.
    if (!sheet) {
      workbook_close(book);
      throw std::runtime_error("無法建立工作表 " + name);
    }
    for (size_t c = 0; c < table.headers.size(); ++c) {
      worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), table.headers[c].c_str(), bold);
      // The width is the header's CP950 width plus 2, and at least 10.
      const double width = std::max<double>(10, static_cast<double>(Cp950Width(table.headers[c])) + 2);
      worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
    }
    for (size_t r = 0; r < table.rows.size(); ++r) {
      // Data rows start at row 1, below the bold headers in row 0.
      const auto row = static_cast<lxw_row_t>(r + 1);
      for (size_t c = 0; c < table.rows[r].size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        const ReportCell& cell = table.rows[r][c];
        if (const auto* n = std::get_if<int64_t>(&cell)) {
          worksheet_write_number(sheet, row, col, static_cast<double>(*n), nullptr);
        } else {
          const auto& s = std::get<std::string>(cell);
          // Empty strings are not written, so the cell stays blank.
          if (!s.empty()) worksheet_write_string(sheet, row, col, s.c_str(), nullptr);
        }
      }
    }
  }
  // libxlsxwriter writes the file at workbook_close, so write errors surface here.
  const lxw_error rc = workbook_close(book);
  if (rc != LXW_NO_ERROR) throw std::runtime_error("無法寫入檔案 " + file.string() + ": " + lxw_strerror(rc));
}

}  // namespace

void WriteXlsx(const std::filesystem::path& file, const std::vector<ReportTable>& sheets) {
  // The callback receives the path to write to; file is passed on only for error messages.
  ReplaceThroughOwnerOnlyFile(file, [&](const std::filesystem::path& part) { WriteXlsxBook(part, file, sheets); });
}

}  // namespace wm
