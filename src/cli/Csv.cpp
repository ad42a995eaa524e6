#include "cli/Csv.h"

namespace wm::cli {

std::vector<CsvRecord> ParseCsv(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  size_t line = 1;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    CsvRecord rec;
    rec.line = line;
    std::string field;
    bool atFieldStart = true;
    bool blank = true;  // nothing but a line end so far
    for (;;) {
      if (i >= n) {
        rec.fields.push_back(std::move(field));
        break;
      }
      char c = text[i];
      if (atFieldStart && c == '"') {
        blank = false;
        const size_t openLine = line;
        ++i;
        for (;;) {
          if (i >= n) throw CsvError(openLine, "a quoted field is never closed");
          char q = text[i];
          if (q == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (q == '\n') ++line;
          field += q;
          ++i;
        }
        atFieldStart = false;
        if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
          throw CsvError(line, "text after the closing quote of a field");
        continue;
      }
      if (c == ',') {
        blank = false;
        rec.fields.push_back(std::move(field));
        field.clear();
        atFieldStart = true;
        ++i;
        continue;
      }
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      if (c == '\n' || c == '\r') {
        ++i;
        ++line;
        rec.fields.push_back(std::move(field));
        break;
      }
      blank = false;
      atFieldStart = false;
      field += c;
      ++i;
    }
    if (!blank) records.push_back(std::move(rec));
  }
  return records;
}

}  // namespace wm::cli
