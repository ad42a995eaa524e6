#pragma once
// The monthly declaration file handed to the bureau.
//
// Plaintext: fixed-column Big5 (CP950) text, lines ending CR LF:
//   line 1      "V.11" + work month (5 digits) + digits 3-4 of the program version
//   lines 2-13  the MONEY amounts, 37 columns each (R 13, S 12, D 12), the L
//               lines followed by the reason text
//   then        one 247-column change line per HIST row of the month, then one
//               per NUR_HIST row
// Container: "V.10" + work month (5 digits) + 16-byte vector + the plaintext
// encrypted with AES-256-CBC without padding (a short tail is XOR-ed with one
// more encryption of the chaining value), so the file is 25 bytes longer than
// the plaintext. The key is the first 32 bytes of SHA-512 of the passphrase
// that BuildDeclarationPassphrase makes from the agency code and the month.
//
// File name: characters 1-8 of the agency code, ".", characters 9-10, "X".
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/WorkMonth.h"

namespace wm {

class Db;

// Widths of the three amounts of a summary line and of a change line.
inline constexpr size_t kAmountWidthR = 13;
inline constexpr size_t kAmountWidthS = 12;
inline constexpr size_t kAmountWidthD = 12;
inline constexpr size_t kSummaryWidth = kAmountWidthR + kAmountWidthS + kAmountWidthD;  // 37
inline constexpr size_t kChangeLineWidth = 247;
inline constexpr size_t kContainerHeaderSize = 25;  // "V.10", month, vector

// The passphrase of the declaration key. codeAndMonth: the agency code's 10
// characters followed by the 5-digit work month (15 characters).
std::string BuildDeclarationPassphrase(std::string_view codeAndMonth);

// "12345678.90X" for agency code "1234567890".
std::string DeclarationFileName(std::string_view agencyCode);

// The 32-byte key of a declaration file: SHA-512 of the passphrase built from
// the file name's characters 1-8 and 10-11 and the work month (padded to 5
// digits with "0").
std::string DeclarationKey(std::string_view fileName, std::string_view workMonth);

// The declaration cipher: AES-256-CBC over the whole 16-byte blocks; a final
// n mod 16 bytes are XOR-ed with the encryption of the last ciphertext block
// (the vector when the data is shorter than one block). The output is as long
// as the input.
std::string EncryptDeclarationBytes(std::string_view key32, std::string_view iv16, std::string_view plain);
std::string DecryptDeclarationBytes(std::string_view key32, std::string_view iv16, std::string_view cipher);

// One amount field: a value of 0 or more zero-padded to width, a negative one
// as "-" and its absolute value zero-padded to width - 1.
std::string DeclarationAmount(int64_t value, size_t width);

struct DeclarationPlaintext {
  std::string agencyCode;  // CODE1 of the agency's Ccode row
  std::string fileName;    // DeclarationFileName(agencyCode)
  std::string bytes;       // the CP950 plaintext, CR LF line ends
  size_t changeLines = 0;  // HIST + NUR_HIST lines
};

// Builds the plaintext of the work month from the open agency database.
// Throws UserError "請先執行報表列印" when the month has no MONEY row, and
// one UserError that lists every name, note or other text of the month that
// has a character without a Big5 form or a control character (line breaks
// of a note excepted), each with the person or kind and the characters.
DeclarationPlaintext BuildDeclarationPlaintext(Db& main, const WorkMonth& workMonth);

// The whole file: "V.10", the month (5 digits), iv16, then the ciphertext.
std::string BuildDeclarationContainer(std::string_view fileName, std::string_view workMonth, std::string_view plain,
                                      std::string_view iv16);

// Builds, encrypts with a fresh random vector and writes the declaration file
// of the work month into outFolder (an existing file of that name is
// replaced; the file appears whole or not at all). Returns the file's path;
// its file name is the 12-character declaration name. Every failure throws
// (UserError for the refusals above); nothing is left behind then.
std::filesystem::path WriteDeclarationFile(Db& main, const WorkMonth& workMonth,
                                           const std::filesystem::path& outFolder);

}  // namespace wm
