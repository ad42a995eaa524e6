#include "declaration/DeclarationReader.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/DeclarationColumns.h"
#include "common/ProgramVersion.h"
#include "common/Text.h"
#include "declaration/DeclarationWriter.h"
#include "store/Codes.h"

namespace wm {

namespace {

std::string Where(size_t line, size_t column) {
  if (line == 0) return "file, position " + std::to_string(column);
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The column rules posting shares (common/DeclarationColumns.h).
using declared::IsAlnum;
using declared::IsDigit;
using declared::IsGraphAscii;

bool IsWorkMonthText(std::string_view s) {
  return declared::IsWholeMonth(s);
}

// What the summary lines 2-13 hold.
enum class Group { M, C, L, N };
struct SummarySlot {
  // The index into Declaration::kinds that the line fills.
  int kind;  // 0..2
  Group group;
};
constexpr SummarySlot kSummary[12] = {{0, Group::M}, {1, Group::M}, {0, Group::C}, {1, Group::C},
                                      {0, Group::L}, {1, Group::L}, {2, Group::M}, {2, Group::C},
                                      {2, Group::L}, {0, Group::N}, {1, Group::N}, {2, Group::N}};

// Checks one plaintext line; columns are 1-based byte positions.
class Line {
 public:
  // shift: the columns from shiftFrom on stand that much further right in the
  // line as written (bytes holds them without the shift); faults are reported
  // at the written columns.
  Line(size_t number, std::string_view bytes, size_t shiftFrom = 0, size_t shift = 0)
      : number_(number), bytes_(bytes), shiftFrom_(shiftFrom), shift_(shift) {}

  [[noreturn]] void Fail(size_t column, const std::string& message) const {
    // A column at or past shiftFrom_ is moved right by shift_. With shiftFrom 105 and shift 2, a
    // fault at column 146 is reported at 148.
    throw DeclarationFormatError(number_, shift_ && column >= shiftFrom_ ? column + shift_ : column, message);
  }
  size_t size() const { return bytes_.size(); }
  std::string_view At(size_t column, size_t width) const {
    // Column 0 wraps to a huge value and also gives an empty view. A field that runs past the
    // line's end comes back shorter than width, and callers treat that as an early end.
    if (column - 1 >= bytes_.size()) return {};
    return bytes_.substr(column - 1, width);
  }

  // Each byte of the field must satisfy ok; the first that does not fails.
  template <typename Ok>
  std::string Chars(size_t column, size_t width, const std::string& what, Ok ok) const {
    std::string_view f = At(column, width);
    for (size_t i = 0; i < width; ++i) {
      // A short field fails at the first missing column, one past the line's last byte.
      if (i >= f.size()) Fail(column + i, what + ": the line ends early");
      if (!ok(f[i])) Fail(column + i, what + ": unexpected character '" + Printable(f[i]) + "'");
    }
    return std::string(f);
  }
  void Spaces(size_t column, size_t width, const std::string& what) const {
    Chars(column, width, what + " (blank)", [](char c) { return c == ' '; });
  }
  std::string Digits(size_t column, size_t width, const std::string& what) const {
    return Chars(column, width, what, IsDigit);
  }
  std::string Month(size_t column, const std::string& what) const {
    std::string m = Digits(column, 5, what);
    if (!IsWorkMonthText(m)) Fail(column, what + " \"" + m + "\" is not a year and month");
    return m;
  }
  std::string Date(size_t column, const std::string& what, bool blankAllowed = false) const {
    std::string_view f = At(column, 7);
    // Only a field of exactly seven blanks counts as blank; a partly blank field goes on to the
    // digit check and fails.
    if (blankAllowed && f == "       ") return {};
    std::string d = Digits(column, 7, what);
    if (!declared::IsWholeDate(d)) Fail(column, what + " \"" + d + "\" is not a date");
    return d;
  }
  int64_t Amount(size_t column, size_t width, const std::string& what) const {
    std::string_view f = At(column, width);
    size_t start = 0;
    // The minus sign takes one of the field's columns, so width 5 holding "-0012" gives -12.
    if (!f.empty() && f[0] == '-') start = 1;
    std::string digits = Chars(column + start, width - start, what, IsDigit);
    int64_t v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return start ? -v : v;
  }
  DeclarationAmounts Triple(size_t column) const {
    DeclarationAmounts a;
    a.r = Amount(column, kAmountWidthR, "total amount");
    a.s = Amount(column + kAmountWidthR, kAmountWidthS, "employee amount");
    a.d = Amount(column + kAmountWidthR + kAmountWidthS, kAmountWidthD, "government amount");
    return a;
  }
  // CP950 text of the field (the rest of the line when width is npos), as
  // UTF-8 without trailing blanks.
  std::string Text(size_t column, size_t width, const std::string& what) const {
    std::string_view f = At(column, width);
    // With npos the rest of the line is taken, possibly empty; a fixed width must be fully
    // present.
    if (width != std::string_view::npos && f.size() < width) Fail(column + f.size(), what + ": the line ends early");
    std::string utf8;
    try {
      utf8 = Cp950ToUtf8(f);
    } catch (const EncodingError& e) {
      // The encoding error's byte offset is added to the field column, so the fault points at the
      // bad byte.
      Fail(column + e.Offset(), what + ": " + e.what());
    }
    while (!utf8.empty() && utf8.back() == ' ') utf8.pop_back();
    return utf8;
  }

 private:
  static std::string Printable(char c) {
    // Non-printing bytes appear as \xHH in messages, for example a tab as "\x09".
    if (IsGraphAscii(c) || c == ' ') return std::string(1, c);
    static const char* hex = "0123456789ABCDEF";
    unsigned char u = static_cast<unsigned char>(c);
    return std::string("\\x") + hex[u >> 4] + hex[u & 15];
  }
  size_t number_;
  std::string_view bytes_;
  size_t shiftFrom_;
  size_t shift_;
};

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void ParseHeader(const Line& l, Declaration& out, std::string_view workMonth) {
  if (l.At(1, 4) != "V.11")
    l.Fail(1, "the header does not begin with \"V.11\" (a renamed file, or not a declaration file)");
  out.workMonth = l.Month(5, "work month");
  // An empty workMonth skips the comparison; ReadDeclarationFile passes the container head's
  // month, so the two must agree.
  if (!workMonth.empty() && out.workMonth != workMonth)
    l.Fail(5, "the header's month " + out.workMonth + " differs from the file's month " + std::string(workMonth));
  out.versionDigits = l.Digits(10, 2, "program version");
  // The header's two version digits must equal characters 3-4 of ProgramVersion().
  const std::string_view known = std::string_view(ProgramVersion()).substr(2, 2);
  if (out.versionDigits != known)
    l.Fail(10, "program version \"" + out.versionDigits + "\" in the header is not one this program knows (\"" +
                   std::string(known) + "\")");
  if (l.size() != 11) l.Fail(12, "the header is " + std::to_string(l.size()) + " columns long, expected 11");
}

void ParseSummary(const Line& l, size_t index, Declaration& out) {
  const SummarySlot slot = kSummary[index];
  DeclarationKindTotals& k = out.kinds[slot.kind];
  DeclarationAmounts a = l.Triple(1);
  switch (slot.group) {
    case Group::M:
      k.m = a;
      break;
    case Group::C:
      k.c = a;
      break;
    case Group::L:
      k.l = a;
      // Only these lines carry free text after the amounts, which is why the length check below
      // skips them.
      k.lNote = l.Text(kSummaryWidth + 1, std::string_view::npos, "reason text");
      break;
    case Group::N:
      // Self-payment lines must repeat the first amount in the second and hold zero in the third;
      // only the first is kept.
      if (a.s != a.r) l.Fail(kAmountWidthR + 1, "the self-payment line's second amount differs from its first");
      if (a.d != 0) l.Fail(kAmountWidthR + kAmountWidthS + 1, "the self-payment line's third amount is not zero");
      k.n = a.r;
      break;
  }
  if (slot.group != Group::L && l.size() != kSummaryWidth)
    l.Fail(kSummaryWidth + 1, "the summary line is " + std::to_string(l.size()) + " columns long, expected " +
                                  std::to_string(kSummaryWidth));
}

// Columns of the name on a change line, and the first column after it.
constexpr size_t kNameColumn = 93;
constexpr size_t kNameWidth = declared::kNameColumns;
constexpr size_t kAfterName = kNameColumn + kNameWidth;  // 105

DeclarationChange ParseChange(const Line& written, size_t number, Declaration& decl, std::string_view agencyCode,
                              bool& parentalSeen) {
  DeclarationChange c;
  c.line = number;
  std::string unshifted;  // the line as if the name took its 12 columns
  if (written.size() != kChangeLineWidth) {
    std::string message = "the change line is " + std::to_string(written.size()) + " columns long, expected " +
                          std::to_string(kChangeLineWidth);
    // A short line is always a fault; only a longer one can be a wide name.
    if (written.size() < kChangeLineWidth) written.Fail(written.size() + 1, message);
    // A name wider than its 12 columns is written whole and moves every later
    // column to the right. It then fills its columns to the last byte, with
    // no blank padding, and the identity number follows it.
    const size_t shift = written.size() - kChangeLineWidth;
    // With a line two bytes too long, the name takes columns 93-106 and the identity number starts
    // at 107.
    std::string_view name = written.At(kNameColumn, kNameWidth + shift);
    std::string_view idno = written.At(kAfterName + shift, 10);
    // A wide name is accepted only when it fills its widened columns and is followed by ten
    // printable ASCII bytes. Any other extra length is reported as a wrong line length.
    bool shiftedName = name.size() == kNameWidth + shift && declared::IsReadableWideName(name) && idno.size() == 10;
    for (char ch : idno) shiftedName = shiftedName && IsGraphAscii(ch);
    if (!shiftedName) written.Fail(kChangeLineWidth + 1, message);
    // The name is read from the written line because the rebuilt line below holds blanks in its
    // place.
    c.name = written.Text(kNameColumn, kNameWidth + shift, "name");
    c.shift = shift;
    decl.warnings.push_back({number, kNameColumn,
                             "the name is " + std::to_string(kNameWidth + shift) +
                                 " bytes wide (at most 12), written whole; every later column of the line is " +
                                 std::to_string(shift) + " further right"});
    std::string_view bytes = written.At(1, written.size());
    // The rebuilt line puts 12 blanks where the name was, so every fixed column below reads as on
    // a normal line. Its Line maps faults from column 105 on back to the written columns.
    unshifted = std::string(bytes.substr(0, kNameColumn - 1)) + std::string(kNameWidth, ' ') +
                std::string(bytes.substr(kAfterName - 1 + shift));
  }
  const Line l = c.shift ? Line(number, unshifted, kAfterName, c.shift) : written;
  const char flag = l.At(165, 1)[0];
  // A blank column 165 marks a parental-leave line. parentalSeen persists across calls, so once
  // such a line appears, every later line must be one too.
  if (flag == ' ') {
    c.parentalLeave = true;
  } else if (flag == 'Y' || flag == 'N') {
    if (parentalSeen) l.Fail(165, "an ordinary change line follows the parental-leave lines");
  } else {
    l.Fail(165, "column 165 must be \"Y\", \"N\" or blank");
  }
  parentalSeen = parentalSeen || c.parentalLeave;

  c.workMonth = l.Month(1, "work month");
  // Every change must carry the header's month, which ParseHeader has already filled in.
  if (c.workMonth != decl.workMonth) l.Fail(1, "the change's month " + c.workMonth + " is not the header's month");
  c.updk = std::string(l.At(6, 1));
  if (c.parentalLeave) {
    if (c.updk != code::change::kCase)
      l.Fail(6, "change kind \"" + c.updk + "\" is not the parental-leave case kind \"C\"");
    c.addk = l.Chars(7, 1, "reason", IsAlnum);
  } else {
    if (c.updk.size() != 1 || std::string_view("1234A").find(c.updk[0]) == std::string_view::npos)
      l.Fail(6, "change kind \"" + c.updk + "\" is not 1, 2, 3, 4 or A");
    // An ordinary change may leave its reason blank, which is trimmed to "".
    c.addk = Trimmed(l.Chars(7, 1, "reason", [](char ch) { return IsAlnum(ch) || ch == ' '; }));
  }
  c.agencyCode = l.Chars(8, 10, "agency code", IsAlnum);
  // An empty agencyCode skips the comparison with the file name.
  if (!agencyCode.empty() && c.agencyCode != agencyCode)
    l.Fail(8, "agency code " + c.agencyCode + " differs from the file name's " + std::string(agencyCode));
  l.Spaces(18, 42, "columns 18-59");
  c.kind = std::string(l.At(60, 1));
  if (!code::IsCategory(c.kind)) l.Fail(60, "person kind \"" + c.kind + "\" is not 1, 2 or 3");
  l.Spaces(61, 32, "columns 61-92");
  // On a shifted line the name was already taken from the written bytes.
  if (!c.shift) c.name = l.Text(kNameColumn, kNameWidth, "name");
  c.idno = l.Chars(105, 10, "identity number", IsGraphAscii);
  if (c.parentalLeave) {
    l.Spaces(115, 7, "columns 115-121");
  } else {
    // The birth date may be blank on ordinary lines; parental-leave lines must leave those columns
    // blank.
    c.birth = l.Date(115, "birth date", true);
  }
  l.Spaces(122, 24, "columns 122-145");
  c.leve = l.Chars(146, 4, "salary point", IsAlnum);
  c.levk = l.Digits(150, 1, "salary-point kind");
  l.Spaces(151, 7, "columns 151-157");
  c.date = l.Date(158, "effective date");
  if (c.parentalLeave) {
    c.caseNo = l.Chars(166, 20, "case number", IsGraphAscii);
    c.previousCaseNo =
        Trimmed(l.Chars(186, 20, "preceding case number", [](char ch) { return IsGraphAscii(ch) || ch == ' '; }));
    c.adk1 = l.Chars(206, 1, "case reason", IsAlnum);
    l.Spaces(207, 19, "columns 207-225");
    l.Spaces(226, 10, "columns 226-235");
  } else {
    c.military = std::string(1, flag);
    // Y must appear exactly when the person kind is military, and N otherwise.
    if (code::IsMilitary(c.kind) != (flag == 'Y')) l.Fail(165, "column 165 must be \"Y\" exactly for person kind 3");
    // The military transfer codes are remapped on the way out.
    if (code::IsMilitary(c.kind) && c.updk == code::change::kLeave && c.addk == code::leave::kTransferOut)
      l.Fail(7, "a military transfer out (change kind 3, reason A) must be written with reason \"F\"");
    if (code::IsMilitary(c.kind) && c.updk == code::change::kJoin && c.addk == code::join::kTransferIn)
      l.Fail(7, "a military transfer in (change kind 2, reason B) must be written with reason \"E\"");
    l.Spaces(166, 60, "columns 166-225");
    c.formerValue = l.Text(226, 10, "former agency or value");
  }
  c.oldLevk = Trimmed(l.Chars(236, 1, "former salary-point kind", [](char ch) { return IsDigit(ch) || ch == ' '; }));
  c.oldLeve = Trimmed(l.Chars(237, 4, "former salary point", [](char ch) { return IsAlnum(ch) || ch == ' '; }));
  // The last date may be blank only on parental-leave lines.
  c.lastDate = l.Date(241, c.parentalLeave ? "case end date" : "validity date", c.parentalLeave);
  return c;
}

}  // namespace

DeclarationFormatError::DeclarationFormatError(size_t line, size_t column, const std::string& message)
    : std::runtime_error(Where(line, column) + ": " + message), line_(line), column_(column), message_(message) {}

std::string AgencyCodeFromDeclarationName(std::string_view name) {
  const std::string shape = "the file name must be 8 letters or digits, \".\", 2 letters or digits and \"X\"";
  if (name.size() != 12) throw DeclarationFormatError(0, 1, shape + " (\"" + std::string(name) + "\")");
  for (size_t i = 0; i < 12; ++i) {
    char c = name[i];
    bool ok = i == 8 ? c == '.' : i == 11 ? (c == 'X' || c == 'x') : IsAlnum(c);
    if (!ok) throw DeclarationFormatError(0, i + 1, shape + " (\"" + std::string(name) + "\")");
  }
  // The eight characters before the dot and the two after it, so "ABCD1234.56X" gives
  // "ABCD123456".
  return std::string(name.substr(0, 8)) + std::string(name.substr(9, 2));
}

std::string DecryptDeclarationFile(std::string_view file, std::string_view fileName) {
  // Called for its throw alone: a badly shaped name fails before any key is derived.
  AgencyCodeFromDeclarationName(fileName);
  if (file.size() < kContainerHeaderSize)
    throw DeclarationFormatError(
        0, file.size() + 1, "the file is " + std::to_string(file.size()) + " bytes, shorter than its 25-byte head");
  if (file.substr(0, 4) != "V.10") throw DeclarationFormatError(0, 1, "the file does not begin with \"V.10\"");
  std::string_view month = file.substr(4, 5);
  if (!IsWorkMonthText(month)) throw DeclarationFormatError(0, 5, "bytes 5-9 are not a year and month");
  std::string key = DeclarationKey(fileName, month);
  // Bytes 10-25 of the head go to the decryption with the key; everything after the head is the
  // encrypted body.
  std::string plain = DecryptDeclarationBytes(key, file.substr(9, 16), file.substr(kContainerHeaderSize));
  OPENSSL_cleanse(key.data(), key.size());
  return plain;
}

Declaration ParseDeclarationPlaintext(std::string_view text, std::string_view agencyCode, std::string_view workMonth) {
  Declaration out;
  out.agencyCode = std::string(agencyCode);
  out.plaintextSize = text.size();
  if (text.empty()) throw DeclarationFormatError(1, 1, "the file holds no lines");
  // A wrong key (a renamed file) gives noise: say so before anything else.
  if (text.substr(0, 4) != "V.11")
    throw DeclarationFormatError(1, 1,
                                 "the header does not begin with \"V.11\" (a renamed file, or not a declaration file)");
  bool parentalSeen = false;
  size_t number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    ++number;
    size_t end = text.find("\r\n", pos);
    std::string_view bytes = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    Line l(number, bytes);
    size_t stray = bytes.find_first_of("\r\n");
    // A lone CR or LF inside a line is a fault, because lines split only on CR LF.
    if (stray != std::string_view::npos) l.Fail(stray + 1, "a line break inside the line (lines end with CR LF)");
    // This also throws before pos = end + 2 could wrap around with npos.
    if (end == std::string_view::npos) l.Fail(bytes.size() + 1, "the last line does not end with CR LF");
    if (number == 1) {
      ParseHeader(l, out, workMonth);
    } else if (number <= 13) {
      ParseSummary(l, number - 2, out);
    } else {
      out.changes.push_back(ParseChange(l, number, out, agencyCode, parentalSeen));
    }
    pos = end + 2;
  }
  if (number < 13)
    throw DeclarationFormatError(number + 1, 1,
                                 "the file ends after " + std::to_string(number) + " lines; the summary needs 13");
  return out;
}

namespace {

// The bytes of a declaration file: only a regular file (a FIFO or a device
// would block or never end), its container head checked before the rest is
// read, and never more than a declaration can hold.
std::string ReadDeclarationBytes(const std::filesystem::path& file) {
  auto fail = [&](const std::string& what) -> std::runtime_error {
    return std::runtime_error(file.string() + ": " + what);
  };
  // O_NONBLOCK: opening a FIFO does not wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // Failures to open, stat or read throw std::runtime_error naming the path, not
  // DeclarationFormatError.
  if (fd < 0) throw fail(std::string("cannot open: ") + std::strerror(errno));
  struct Closer {
    int fd;
    // Closes the descriptor on every exit, including each throw below.
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fail(std::string("cannot read: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw fail("not a regular file");

  std::string bytes;
  auto readUpTo = [&](size_t limit) {
    char buf[1 << 16];
    while (bytes.size() < limit) {
      const size_t want = std::min(sizeof buf, limit - bytes.size());
      const ssize_t n = ::read(fd, buf, want);
      if (n < 0) {
        // EAGAIN can come from the non-blocking open; both it and EINTR are retried.
        if (errno == EINTR || errno == EAGAIN) continue;
        throw fail(std::string("cannot read: ") + std::strerror(errno));
      }
      // End of file stops early, so bytes may stay shorter than limit.
      if (n == 0) return;
      bytes.append(buf, static_cast<size_t>(n));
    }
  };
  readUpTo(kContainerHeaderSize);
  // The head checks run only on what was read: a file under four bytes passes here and later fails
  // in DecryptDeclarationFile for its length.
  if (bytes.size() >= 4 && bytes.compare(0, 4, "V.10") != 0)
    throw DeclarationFormatError(0, 1, "the file does not begin with \"V.10\"");
  if (bytes.size() == kContainerHeaderSize && !IsWorkMonthText(std::string_view(bytes).substr(4, 5)))
    throw DeclarationFormatError(0, 5, "bytes 5-9 are not a year and month");
  // One byte past the limit tells a file that is too long.
  readUpTo(kMaxDeclarationFileSize + 1);
  if (bytes.size() > kMaxDeclarationFileSize)
    throw DeclarationFormatError(
        0, kMaxDeclarationFileSize + 1,
        "the file is longer than a declaration can be (" + std::to_string(kMaxDeclarationFileSize) + " bytes)");
  return bytes;
}

}  // namespace

Declaration ReadDeclarationFile(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  // The name is checked before the file is opened, so a misnamed file is never read.
  AgencyCodeFromDeclarationName(name);
  std::string bytes = ReadDeclarationBytes(file);
  std::string plain = DecryptDeclarationFile(bytes, name);
  Declaration d;
  try {
    // The month from container bytes 5-9 must match the plaintext header's month.
    d = ParseDeclarationPlaintext(plain, AgencyCodeFromDeclarationName(name), std::string_view(bytes).substr(4, 5));
  } catch (...) {
    // The plaintext is wiped on a parse fault before it is rethrown, as it is on success below.
    OPENSSL_cleanse(plain.data(), plain.size());
    throw;
  }
  OPENSSL_cleanse(plain.data(), plain.size());
  d.fileName = name;
  return d;
}

}  // namespace wm
