/*
 * Splits UTF-8 text into records of fields in one pass. The whole text is checked for bad UTF-8
 * first. A character loop then builds each field and switches to an inner loop for a quoted field.
 * A record is kept only when something other than a line end appeared in it. Line numbers are
 * counted as the loop goes, including breaks inside quoted fields, so each record gets the line it
 * begins on and each error gets the line where the problem is.
 */
#include "cli/Csv.h"

#include <algorithm>
#include <cstdio>

#include "common/Text.h"

namespace wm::cli {

std::vector<CsvRecord> ParseCsv(std::string_view text) {
  // Text in another encoding (a spreadsheet saved as Big5) is refused whole,
  // before any of it is read as data.
  if (std::optional<size_t> bad = FindInvalidUtf8(text)) {
    const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + *bad, '\n'));
    char byte[8];
    // The cast through unsigned char keeps a byte above 0x7F from sign-extending, so it prints as
    // exactly two hex digits.
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[*bad])));
    throw CsvError(line, std::string("the file is not UTF-8 text (byte ") + byte +
                             "); save it as UTF-8 (e.g. \"CSV UTF-8\") and try again");
  }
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
    // A line holding only a line end leaves this true and is dropped below; a comma, a quote (even
    // an empty "") or any character makes the record count.
    bool blank = true;  // nothing but a line end so far
    for (;;) {
      // End of text closes the last field, so text without a final line end still yields its last
      // record.
      if (i >= n) {
        rec.fields.push_back(std::move(field));
        break;
      }
      char c = text[i];
      if (atFieldStart && c == '"') {
        blank = false;
        // An unclosed quote is reported on the line where it opened, not where the text ran out.
        const size_t openLine = line;
        ++i;
        for (;;) {
          if (i >= n) throw CsvError(openLine, "a quoted field is never closed");
          char q = text[i];
          if (q == '"') {
            // A doubled quote inside quotes stands for one '"' and does not close the field.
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
        // Only a comma, a line end or the end of text may follow a closing quote.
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
      // CR LF is taken as one line end; a lone CR also ends the record.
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
