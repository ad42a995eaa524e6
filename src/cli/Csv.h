#pragma once
// A small reader of comma-separated UTF-8 text (RFC 4180): fields may be quoted
// with '"', a quoted field may hold commas, doubled quotes and line breaks;
// records end with LF or CR LF; a UTF-8 byte-order mark at the start is
// skipped; blank lines are skipped.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wm::cli {

struct CsvRecord {
  size_t line = 0;  // line of the text on which the record begins (from 1)
  std::vector<std::string> fields;
};

class CsvError : public std::runtime_error {
 public:
  CsvError(size_t line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
  size_t line() const { return line_; }

 private:
  size_t line_;
};

// Throws CsvError for text that is not UTF-8 (with the line of the first bad
// byte), a quote that is never closed or text after a closing quote.
std::vector<CsvRecord> ParseCsv(std::string_view text);

}  // namespace wm::cli
