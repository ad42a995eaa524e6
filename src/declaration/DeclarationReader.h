#pragma once
// Reads and checks a declaration file (the format of DeclarationWriter.h):
// decrypts it with the key derived from its file name and the month in its
// header, then checks the plaintext line by line. The first fault is reported
// with its line and column (columns count CP950 bytes, from 1).
//
// What is refused beyond the column layout: a header of another format or
// program version than this program writes ("V.11", version digits "37"), and
// a military change line whose reason was not remapped (transfer out 3/A must
// read "F", transfer in 2/B "E"). A name wider than its 12 columns is written
// whole and shifts the rest of its line: that is read, with a warning.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wm {

// The first fault of a declaration file. line() is the plaintext line (from
// 1), or 0 for the container and the file name, where column() is the byte
// position in the file (or the character position in the name).
class DeclarationFormatError : public std::runtime_error {
 public:
  DeclarationFormatError(size_t line, size_t column, const std::string& message);
  size_t line() const { return line_; }
  size_t column() const { return column_; }
  const std::string& message() const { return message_; }

 private:
  size_t line_;
  size_t column_;
  std::string message_;
};

struct DeclarationAmounts {
  int64_t r = 0;  // total
  int64_t s = 0;  // employee share
  int64_t d = 0;  // government share
  bool operator==(const DeclarationAmounts&) const = default;
};

// The summary of one person kind (index 0 = kind "1").
struct DeclarationKindTotals {
  DeclarationAmounts m;  // (A) full month
  DeclarationAmounts c;  // (B) changes
  DeclarationAmounts l;  // (C) last month's under- or over-payment
  std::string lNote;     // its reason, UTF-8
  int64_t n = 0;         // (D) parental-leave self-payment, employee share
};

// One change line; texts are UTF-8 with the padding removed.
struct DeclarationChange {
  size_t line = 0;             // plaintext line number
  bool parentalLeave = false;  // a NUR_HIST line
  std::string workMonth;       // columns 1-5
  std::string updk;            // 6
  std::string addk;            // 7 (remapped on HIST lines)
  std::string agencyCode;      // 8-17
  std::string kind;            // 60
  std::string name;            // 93-104
  std::string idno;            // 105-114
  std::string birth;           // 115-121 (HIST)
  std::string leve;            // 146-149
  std::string levk;            // 150
  std::string date;            // 158-164
  std::string military;        // 165: "Y"/"N" (HIST), "" (NUR_HIST)
  std::string caseNo;          // 166-185 (NUR_HIST)
  std::string previousCaseNo;  // 186-205 (NUR_HIST)
  std::string adk1;            // 206 (NUR_HIST)
  std::string formerValue;     // 226-235 (HIST): former agency, or the value before an other change
  std::string oldLevk;         // 236
  std::string oldLeve;         // 237-240
  std::string lastDate;        // 241-247: HVDAT (HIST) or the case's end date (NUR_HIST)
  // Columns by which a name wider than its 12 columns, written whole, moves
  // every later column of the line to the right (the columns above count as
  // if it were 0).
  size_t shift = 0;
};

// Something the writer writes that the bureau's side may read differently: a
// name wider than its 12 columns.
struct DeclarationWarning {
  size_t line = 0;
  size_t column = 0;
  std::string message;
};

struct Declaration {
  std::string fileName;       // the 12-character name
  std::string agencyCode;     // from the file name
  std::string workMonth;      // header
  std::string versionDigits;  // header columns 10-11
  std::array<DeclarationKindTotals, 3> kinds;
  std::vector<DeclarationChange> changes;
  std::vector<DeclarationWarning> warnings;
  size_t plaintextSize = 0;
};

// The agency code a declaration file name stands for ("12345678.90X" ->
// "1234567890"); throws DeclarationFormatError (line 0) for any other name.
std::string AgencyCodeFromDeclarationName(std::string_view fileName);

// Decrypts the file's bytes; fileName is the file's own name (the key depends
// on it). Checks the container ("V.10", a valid month, the vector).
std::string DecryptDeclarationFile(std::string_view fileBytes, std::string_view fileName);

// Checks and parses a plaintext. agencyCode, when not empty, must be the code
// on every change line; workMonth, when not empty, the month of the header.
Declaration ParseDeclarationPlaintext(std::string_view plaintext, std::string_view agencyCode = {},
                                      std::string_view workMonth = {});

// The most bytes a declaration file is read to: the container head and a
// plaintext of the header, the 12 summary lines and about a million change
// lines (a month of a very large agency holds far fewer).
inline constexpr size_t kMaxDeclarationFileSize = size_t{256} << 20;

// Reads, decrypts and checks a declaration file. Throws
// DeclarationFormatError for the first fault (a file longer than
// kMaxDeclarationFileSize is one, found without reading past that size),
// std::runtime_error when the file cannot be read or is not a regular file
// (a FIFO, a device or a folder is refused without waiting on it).
Declaration ReadDeclarationFile(const std::filesystem::path& file);

}  // namespace wm
