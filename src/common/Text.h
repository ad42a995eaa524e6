#pragma once
// Text helpers. Text in memory is UTF-8; fixed-width outputs (declaration
// file, printed columns) count bytes in code page 950 (Big5), where ASCII
// takes 1 byte and every other character 2.
//
// CP950 policy (glibc iconv "CP950", Microsoft's table):
//  - Utf8ToCp950 refuses, with EncodingError naming the character, any
//    character without a CP950 form: rare name characters outside Big5
//    (e.g. 堃 U+5803, 𠀋 U+2000B), most symbols outside the table. Nothing is
//    replaced or dropped silently; callers tell the clerk which text to fix.
//  - The Euro sign maps to A3E1 and the box-drawing extension F9F9-F9FE is
//    present, as in Microsoft's table.
//  - A few Big5 codes share one Unicode character (A2CC and A451 are both 十,
//    A2CE and A4CA both 卅, F9F9 and A2A4 both ═): decoding gives the one
//    character, encoding writes the standard code, so text survives a round
//    trip but such bytes may not.
//  - The user-defined areas (8140-A0FE, FA40-FEFE) have no mapping: decoding
//    them throws EncodingError.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wm {

// A character (or byte) that has no form in the target encoding.
class EncodingError : public std::runtime_error {
 public:
  EncodingError(const std::string& message, char32_t codePoint, size_t offset)
      : std::runtime_error(message), codePoint_(codePoint), offset_(offset) {}
  // The offending Unicode character (Utf8ToCp950) or byte value (otherwise).
  char32_t CodePoint() const { return codePoint_; }
  // Byte offset of the offending input in the input text.
  size_t Offset() const { return offset_; }

 private:
  char32_t codePoint_;
  size_t offset_;
};

// ---- CP950 ----------------------------------------------------------------

std::string Utf8ToCp950(std::string_view utf8);   // throws EncodingError
std::string Cp950ToUtf8(std::string_view cp950);  // throws EncodingError
// For files the clerk opens in other programs (a CSV for Excel): each
// character without a CP950 form, or byte that is not UTF-8, becomes "?";
// replaced (when given) receives how many were replaced. Never throws.
std::string Utf8ToCp950Lossy(std::string_view utf8, size_t* replaced = nullptr);

// Bytes the UTF-8 text takes in CP950: ASCII 1, every other character 2
// (unmappable characters count 2 as well; never throws).
size_t Cp950Width(std::string_view utf8);

// The text preceded (PadLeft) or followed (PadRight) by fill characters until
// its CP950 width is width; unchanged when already as wide or wider.
std::string PadLeft(std::string_view text, size_t width, char fill = ' ');
std::string PadRight(std::string_view text, size_t width, char fill = ' ');

// The text without CR and LF.
std::string RemoveLineBreaks(std::string_view text);

// The text with "\r\n" inserted before every character that would make the
// current line wider than widthBytes CP950 bytes (a double-byte character
// counts 2 and is never split; a character wider than the width still gets a
// line of its own). A line feed in the text starts a new line.
std::string WrapAtWidth(std::string_view text, size_t widthBytes);

// ---- Text that enters the system ------------------------------------------
// Names and notes end up in the declaration file, which is CP950 text with
// one record per line: a character without a CP950 form or a control
// character would make the month's declaration impossible or broken. They
// are refused where the text is typed, posted or read from a file.

// The byte offset of the first byte that does not begin a well-formed UTF-8
// character (overlong forms, surrogates and code points above U+10FFFF are
// not well formed); nothing when the whole text is UTF-8.
std::optional<size_t> FindInvalidUtf8(std::string_view text);

// C0 controls (U+0000-U+001F), DEL (U+007F) and C1 controls (U+0080-U+009F).
bool IsControlCharacter(char32_t code);

enum class TextFaultKind {
  NotUtf8,  // a byte that does not begin a UTF-8 character
  Control,  // a control character
  NoBig5,   // a character without a CP950 form
};
struct TextFault {
  TextFaultKind kind;
  size_t offset;          // byte offset in the text
  char32_t code;          // the character, or the byte value (NotUtf8)
  std::string character;  // the character's bytes (NotUtf8: the one byte)
};

// Every fault of the text, in order. CR and LF count as faults unless
// lineBreaksAllowed (a note that the declaration writes on one line).
std::vector<TextFault> FindTextFaults(std::string_view text, bool lineBreaksAllowed = false);

// The message that refuses a text with faults, naming the field (what, e.g.
// "姓名") and the characters concerned; empty when the text has none.
//   姓名「王小喆」中的「喆」(U+5586) 沒有 Big5 碼，申報檔無法使用，請改用其他字
//   姓名含有控制字元 U+000A，請重新輸入
std::string TextFaultMessage(std::string_view text, std::string_view what, bool lineBreaksAllowed = false);

// Throws UserError(TextFaultMessage(...)) when the text has a fault.
void CheckEnteredText(std::string_view text, std::string_view what, bool lineBreaksAllowed = false);

// ---- Characters (UTF-8 aware) ---------------------------------------------

size_t Utf8Length(std::string_view text);                    // characters
std::string ReverseText(std::string_view text);              // characters reversed
std::string LeftText(std::string_view text, size_t count);   // first count characters
std::string RightText(std::string_view text, size_t count);  // last count characters

// True when the text's UTF-8 form fits a column of maxBytes bytes.
inline bool FitsBytes(std::string_view text, size_t maxBytes) {
  return text.size() <= maxBytes;
}

// The text without leading and trailing control characters and blanks
// (bytes up to and including ' ').
std::string Trim(std::string_view text);

// Conversions at the screen edge. The platform's code page is UTF-8, so they
// return the text unchanged; screens still call them so that any future
// conversion has one place.
inline std::string Utf8ToAnsi(std::string_view text) {
  return std::string(text);
}
inline std::string AnsiToUtf8(std::string_view text) {
  return std::string(text);
}

// ---- Files (throw std::filesystem::filesystem_error or std::runtime_error) --

// Deletes every file below folder and every sub-folder (making read-only
// entries writable first); the folder itself stays. A missing folder is left
// alone; a path that is not a folder throws. Symbolic links are removed, never
// followed.
void ClearFolder(const std::filesystem::path& folder);

// Writes text as the whole file (created or overwritten), byte for byte.
// The text with a to z in capitals (agency codes, identity numbers).
std::string AsciiUpper(std::string s);

void WriteWholeFile(const std::filesystem::path& file, std::string_view text);

// The whole file, byte for byte.
std::string ReadWholeFile(const std::filesystem::path& file);

// Flushes a folder's entries (a rename or a new file in it) to the disk.
// Throws std::filesystem::filesystem_error.
void SyncFolder(const std::filesystem::path& folder);

// Replaces file with text as one step that survives a power cut: written to
// a fresh owner-only file beside it, flushed, renamed over it, and the folder
// flushed. file holds either what it held or the whole text.
void ReplaceFileWhole(const std::filesystem::path& file, std::string_view text);

}  // namespace wm
