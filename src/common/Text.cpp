/*
 * Converts and measures UTF-8 text against CP950, refuses entered text the declaration cannot
 * carry, slices text by character, and reads and writes whole files. A lenient decoder, DecodeAt,
 * drives widths, wrapping and slicing; a strict one, WellFormedLength, decides what counts as
 * UTF-8 when text is checked. Conversions run through a per-thread iconv Converter whose failure
 * callback turns iconv's stop position into an EncodingError. Utf8ToCp950Lossy and HasCp950Form
 * catch those errors, while ReplaceFileWhole relies on SyncFolder to make its rename last.
 */
#include "common/Text.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "common/Errors.h"

namespace wm {
namespace fs = std::filesystem;

namespace {

// One UTF-8 character at text[i]: its length in bytes (1 for an invalid byte)
// and its code point (the byte value for an invalid byte, flagged by valid).
struct Utf8Char {
  size_t length;
  char32_t code;
  bool valid;
};

// Checks only the lead-byte pattern and that continuation bytes start with 10, so overlong forms
// count as valid here. A broken or truncated sequence gives length 1, so every caller still
// advances. s[i] must exist. Example: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9, length 2.
Utf8Char DecodeAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, c, true};
  size_t n;
  char32_t code;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    code = c & 0x07;
  } else {
    return {1, c, false};
  }
  if (i + n > s.size()) return {1, c, false};
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return {1, c, false};
    code = (code << 6) | (cc & 0x3F);
  }
  return {n, code, true};
}

// Bytes a character takes in CP950 (U+0080 is the one single-byte character
// beyond ASCII in the table).
inline size_t Cp950CharWidth(const Utf8Char& ch) {
  // A byte that is not UTF-8 counts 2, as an unmappable character does.
  return ch.valid && ch.code <= 0x80 ? 1 : 2;
}

// Upper-case hex, zero-padded to at least digits and never cut. HexCode(0x5586, 4) is "5586";
// HexCode(0x2000B, 4) is "2000B".
std::string HexCode(char32_t code, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(code));
  return buf;
}

// A conversion descriptor per thread and direction, opened once.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of in; on a bad input sequence calls fail(offset) (which
  // throws).
  template <typename Fail>
  std::string Run(std::string_view in, size_t outCapacity, Fail fail) {
    // Resets the descriptor's shift state, so a run that stopped on a fault leaves nothing behind
    // for this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(outCapacity, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
      if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) continue;
      // The output is full. used is taken before resize because the buffer may move. Example:
      // capacity 20 with 15 bytes used grows to 56, and dst restarts at 15 with 41 bytes left.
      if (errno == E2BIG) {
        size_t used = dst - out.data();
        out.resize(out.size() * 2 + 16);
        dst = out.data() + used;
        dstLeft = out.size() - used;
      } else {
        // src stopped at the first input byte iconv could not convert, so this is that byte's
        // offset in in. fail must not return, since the loop would repeat the same call.
        fail(static_cast<size_t>(src - in.data()));
      }
    }
    // Trims the unused tail of the buffer.
    out.resize(dst - out.data());
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

// ---- CP950 ----------------------------------------------------------------

std::string Utf8ToCp950(std::string_view utf8) {
  // thread_local gives each thread its own descriptor, opened on its first call; the output starts
  // at the input size plus 16 and grows on E2BIG.
  thread_local Converter converter("CP950", "UTF-8");
  return converter.Run(utf8, utf8.size() + 16, [&](size_t offset) {
    // DecodeAt at the fault tells a stray byte (two hex digits) from a whole character that has no
    // CP950 code (its U+ value).
    Utf8Char ch = DecodeAt(utf8, offset);
    if (!ch.valid) throw EncodingError("位元組 0x" + HexCode(ch.code, 2) + " 不是有效的 UTF-8 文字", ch.code, offset);
    throw EncodingError("字元「" + std::string(utf8.substr(offset, ch.length)) + "」(U+" + HexCode(ch.code, 4) +
                            ") 沒有 Big5 (CP950) 碼，無法轉換",
                        ch.code, offset);
  });
}

// Converts as much as it can, and on each fault converts the part before it, writes '?' and
// restarts after the fault. Example: "A堃B" faults at offset 1, so "A" converts, then '?', then 3
// bytes are skipped and "B" converts; count is 1.
std::string Utf8ToCp950Lossy(std::string_view utf8, size_t* replaced) {
  size_t count = 0;
  std::string out;
  std::string_view rest = utf8;
  while (!rest.empty()) {
    try {
      out += Utf8ToCp950(rest);
      break;
    } catch (const EncodingError& e) {
      // The part before the fault converts; the faulty character is replaced.
      const size_t at = std::min(e.Offset(), rest.size());
      out += Utf8ToCp950(rest.substr(0, at));
      out += '?';
      ++count;
      // A byte that begins no UTF-8 character goes alone; a character whole.
      const std::optional<size_t> bad = FindInvalidUtf8(rest.substr(at));
      // The strict check decides whether the fault is a lone bad byte (skip 1) or a decodable
      // character (skip its DecodeAt length).
      const size_t length = bad && *bad == 0 ? 1 : DecodeAt(rest, at).length;
      // At least one byte always goes, so the loop ends; min keeps the cut within rest.
      rest.remove_prefix(std::min(rest.size(), at + std::max<size_t>(1, length)));
    }
  }
  if (replaced) *replaced = count;
  return out;
}

std::string Cp950ToUtf8(std::string_view cp950) {
  thread_local Converter converter("UTF-8", "CP950");
  return converter.Run(cp950, cp950.size() * 2 + 16, [&](size_t offset) {
    unsigned char lead = static_cast<unsigned char>(cp950[offset]);
    char32_t code = lead;
    int digits = 2;
    // A lead byte of 0x81 or above that has a following byte is reported as a two-byte code, for
    // example bytes 88 40 as 0x8840 with 4 digits; otherwise only the byte is shown.
    if (lead >= 0x81 && offset + 1 < cp950.size()) {
      code = (code << 8) | static_cast<unsigned char>(cp950[offset + 1]);
      digits = 4;
    }
    throw EncodingError("Big5 (CP950) 碼 0x" + HexCode(code, digits) + " 無法轉換", code, offset);
  });
}

// ASCII takes the fast path; any other byte goes through DecodeAt. Example: "王A" gives 2 + 1 = 3.
size_t Cp950Width(std::string_view utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      ++width;
      ++i;
      continue;
    }
    Utf8Char ch = DecodeAt(utf8, i);
    width += Cp950CharWidth(ch);
    i += ch.length;
  }
  return width;
}

// The fill counts one byte per copy. Example: PadLeft("王", 5) adds 3 spaces; a width of 2 or less
// returns "王" unchanged.
std::string PadLeft(std::string_view text, size_t width, char fill) {
  size_t w = Cp950Width(text);
  std::string out;
  if (w < width) out.assign(width - w, fill);
  out += text;
  return out;
}

std::string PadRight(std::string_view text, size_t width, char fill) {
  size_t w = Cp950Width(text);
  std::string out(text);
  if (w < width) out.append(width - w, fill);
  return out;
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

// line holds the CP950 bytes on the current output line. A break is added only when line > 0, so a
// character wider than the width starts a line instead of looping. Example: width 4 and "王小明" give
// "王小\r\n明".
std::string WrapAtWidth(std::string_view text, size_t widthBytes) {
  std::string out;
  // The reserve is only an estimate; the guard avoids dividing by zero when widthBytes is 0.
  out.reserve(text.size() + text.size() / (widthBytes ? widthBytes : 1) * 2);
  size_t line = 0;
  for (size_t i = 0; i < text.size();) {
    Utf8Char ch = DecodeAt(text, i);
    if (ch.code == '\n' && ch.valid) {
      line = 0;
    } else if (!(ch.code == '\r' && ch.valid)) {
      size_t w = Cp950CharWidth(ch);
      if (line > 0 && line + w > widthBytes) {
        out += "\r\n";
        line = 0;
      }
      line += w;
    }
    out.append(text.substr(i, ch.length));
    i += ch.length;
  }
  return out;
}

// ---- Text that enters the system ------------------------------------------

namespace {

// Length of the well-formed UTF-8 character at s[i]; 0 when it is not one.
size_t WellFormedLength(std::string_view s, size_t i) {
  // Applies the strict lead-byte ranges and narrows the second byte's range per lead. Examples: C0
  // 80 returns 0 because C0 is no lead, and ED A0 80 returns 0 because A0 is above 9F. s[i] must
  // exist.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c == 0xE0) {
    n = 3, low = 0xA0;  // no overlong forms
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    n = 3;
  } else if (c == 0xED) {
    n = 3, high = 0x9F;  // no surrogates
  } else if (c == 0xF0) {
    n = 4, low = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    n = 4;
  } else if (c == 0xF4) {
    n = 4, high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  const unsigned char second = static_cast<unsigned char>(s[i + 1]);
  if (second < low || second > high) return 0;
  for (size_t k = 2; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// Runs a trial conversion and treats the exception as the answer.
bool HasCp950Form(std::string_view character) {
  try {
    (void)Utf8ToCp950(character);
    return true;
  } catch (const EncodingError&) {
    return false;
  }
}

}  // namespace

std::optional<size_t> FindInvalidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = WellFormedLength(text, i);
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

bool IsControlCharacter(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// Each ill-formed byte is its own NotUtf8 fault and moves on by one byte, so one broken sequence
// can yield several faults. The control test comes first, so C1 controls are reported as Control,
// never as NoBig5. ASCII skips the iconv trial.
std::vector<TextFault> FindTextFaults(std::string_view text, bool lineBreaksAllowed) {
  std::vector<TextFault> faults;
  for (size_t i = 0; i < text.size();) {
    const size_t n = WellFormedLength(text, i);
    if (n == 0) {
      faults.push_back({TextFaultKind::NotUtf8, i, static_cast<unsigned char>(text[i]), std::string(1, text[i])});
      ++i;
      continue;
    }
    // For well-formed input DecodeAt and WellFormedLength agree, so code is the character itself.
    const char32_t code = DecodeAt(text, i).code;
    if (IsControlCharacter(code)) {
      if (!(lineBreaksAllowed && (code == '\r' || code == '\n')))
        faults.push_back({TextFaultKind::Control, i, code, std::string(text.substr(i, n))});
    } else if (code >= 0x80 && !HasCp950Form(text.substr(i, n))) {
      faults.push_back({TextFaultKind::NoBig5, i, code, std::string(text.substr(i, n))});
    }
    i += n;
  }
  return faults;
}

// Any NotUtf8 fault wins and names the first one by its 1-based byte position. Otherwise the
// control codes are listed, each once. Only then are the NoBig5 characters listed, since every
// remaining fault is of that kind.
std::string TextFaultMessage(std::string_view text, std::string_view what, bool lineBreaksAllowed) {
  const std::vector<TextFault> faults = FindTextFaults(text, lineBreaksAllowed);
  if (faults.empty()) return {};
  const std::string field(what);
  // The worst kind decides the message; the text itself is shown only when it
  // can be shown.
  for (const TextFault& f : faults)
    if (f.kind == TextFaultKind::NotUtf8)
      return field + "不是有效的 UTF-8 文字 (第 " + std::to_string(f.offset + 1) + " 個位元組 0x" + HexCode(f.code, 2) +
             ")，請重新輸入";
  std::string listed;
  for (const TextFault& f : faults) {
    if (f.kind != TextFaultKind::Control) continue;
    const std::string code = "U+" + HexCode(f.code, 4);
    if (listed.find(code) != std::string::npos) continue;
    listed += (listed.empty() ? "" : "、") + code;
  }
  if (!listed.empty()) return field + "含有控制字元 " + listed + "，請重新輸入";
  for (const TextFault& f : faults) {
    const std::string one = "「" + f.character + "」(U+" + HexCode(f.code, 4) + ")";
    // Lists a character only once: a name with 喆 twice names it once.
    if (listed.find(one) != std::string::npos) continue;
    listed += (listed.empty() ? "" : "、") + one;
  }
  // Line breaks are dropped from the quoted text so the message stays on one line, even when
  // lineBreaksAllowed let them through.
  return field + "「" + RemoveLineBreaks(text) + "」中的" + listed + "沒有 Big5 碼，申報檔無法使用，請改用其他字";
}

void CheckEnteredText(std::string_view text, std::string_view what, bool lineBreaksAllowed) {
  std::string message = TextFaultMessage(text, what, lineBreaksAllowed);
  if (!message.empty()) throw UserError(message);
}

// ---- Characters -----------------------------------------------------------

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  // Each invalid byte counts as one character, matching how DecodeAt advances.
  for (size_t i = 0; i < text.size(); i += DecodeAt(text, i).length) ++n;
  return n;
}

// Records every character's start and then copies from the last start backwards, so the bytes
// inside each character keep their order. Example: "aé" has starts {0, 1}, so "é" is copied first,
// then "a".
std::string ReverseText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t end = text.size();
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); i += DecodeAt(text, i).length) starts.push_back(i);
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    out.append(text.substr(*it, end - *it));
    end = *it;
  }
  return out;
}

// A count beyond the text's length returns the whole text.
std::string LeftText(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n) i += DecodeAt(text, i).length;
  return std::string(text.substr(0, i));
}

// Skips total - count characters from the front. Example: "王小明" with count 2 skips one character
// and gives "小明".
std::string RightText(std::string_view text, size_t count) {
  size_t total = Utf8Length(text);
  if (count >= total) return std::string(text);
  size_t i = 0;
  for (size_t n = 0; n < total - count; ++n) i += DecodeAt(text, i).length;
  return std::string(text.substr(i));
}

// Only bytes up to 0x20 are trimmed; DEL and any byte of a multi-byte character, such as U+3000,
// stay.
std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

// ---- Files ----------------------------------------------------------------

namespace {

// Gives the owner the rights needed to delete entry and, for a folder,
// everything below it. Symbolic links are not followed.
void MakeRemovable(const fs::path& entry) {
  // symlink_status sees a link as a link, so its target's rights are never changed and remove_all
  // later deletes only the link.
  fs::file_status st = fs::symlink_status(entry);
  if (fs::is_symlink(st)) return;
  if (fs::is_directory(st)) {
    // A folder needs owner read, write and search before its children can be listed and deleted,
    // so the rights are added before iterating.
    fs::permissions(entry, fs::perms::owner_all, fs::perm_options::add);
    for (const fs::directory_entry& child : fs::directory_iterator(entry)) MakeRemovable(child.path());
  } else {
    fs::permissions(entry, fs::perms::owner_write, fs::perm_options::add);
  }
}

}  // namespace

void ClearFolder(const fs::path& folder) {
  // status follows a link, so a link to a folder clears that folder's contents.
  fs::file_status st = fs::status(folder);
  if (!fs::exists(st)) return;
  if (!fs::is_directory(st))
    throw fs::filesystem_error("ClearFolder: not a folder", folder, std::make_error_code(std::errc::not_a_directory));
  // Deleting entries needs write and search rights on the folder itself.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    MakeRemovable(entry.path());
    fs::remove_all(entry.path());
  }
}

void WriteWholeFile(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write file " + file.string());
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // Checked again after close, since a write error can appear only when the buffer is flushed.
  if (!out) throw std::runtime_error("cannot write file " + file.string());
}

void SyncFolder(const fs::path& folder) {
  // An empty parent path, as for a bare file name, means the current folder.
  const fs::path f = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw fs::filesystem_error("cannot open the folder", f, std::error_code(errno, std::generic_category()));
  // Some file systems cannot flush a folder (EINVAL): their renames are
  // already on the disk or never will be.
  const int rc = ::fsync(fd);
  // errno is saved before close, which may change it.
  const int saved = errno;
  ::close(fd);
  if (rc != 0 && saved != EINVAL)
    throw fs::filesystem_error("cannot flush the folder", f, std::error_code(saved, std::generic_category()));
}

void ReplaceFileWhole(const fs::path& file, std::string_view text) {
  // The process id keeps two processes from sharing a temporary name. The unlink below clears a
  // leftover with the same name, and O_EXCL with O_NOFOLLOW then insists on a fresh regular file.
  const fs::path part = file.string() + ".new." + std::to_string(::getpid());
  auto fail = [&](const char* what) {
    // errno is read before unlink can change it.
    const std::error_code ec(errno, std::generic_category());
    ::unlink(part.c_str());
    throw fs::filesystem_error(what, file, ec);
  };
  ::unlink(part.c_str());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create");
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      // A write interrupted by a signal is retried.
      if (errno == EINTR) continue;
      ::close(fd);
      fail("cannot write");
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // The data must be on the disk before the rename makes the name point to it.
  if (::fsync(fd) != 0) {
    ::close(fd);
    fail("cannot flush");
  }
  if (::close(fd) != 0) fail("cannot close");
  if (::rename(part.c_str(), file.c_str()) != 0) fail("cannot replace");
  // Flushes the folder so that the rename itself survives a power cut.
  SyncFolder(file.parent_path());
}

std::string ReadWholeFile(const fs::path& file) {
  std::error_code ec;
  // A folder is refused with its own message; ec keeps a failing check from throwing, so the open
  // below reports the problem instead.
  if (fs::is_directory(file, ec)) throw std::runtime_error("cannot read file " + file.string() + ": it is a folder");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read file " + file.string());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as an error; reaching the end of the file sets other flags that are
  // expected.
  if (in.bad()) throw std::runtime_error("cannot read file " + file.string());
  return text;
}

std::string AsciiUpper(std::string s) {
  // Only a to z change; bytes of multi-byte UTF-8 characters are all 0x80 or above and stay as
  // they are.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace wm
