/*
 * Tests the declaration reader on plaintext produced by the writer. A valid month is built in
 * memory, bytes are overwritten at a 1-based line and column, and ParseDeclarationPlaintext must
 * throw DeclarationFormatError at the first faulty position. Offset, Replace and Line address the
 * CR LF separated text, and ExpectFault checks both coordinates. Later tests cover long names that
 * shift columns with a warning, military transfer codes, and ReadDeclarationFile's checks on file
 * name, container head, file type and size.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/Text.h"
#include "declaration/DeclarationFixture.h"
#include "declaration/DeclarationReader.h"
#include "declaration/DeclarationWriter.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::decltest;

namespace {

// A month with every kind, one ordinary change (line 14) and one parental-leave
// change (line 15).
std::string ValidPlaintext(const std::string& name = "王小明") {
  // Every kind gets the same amounts, a note and a nonzero n, so each summary field holds
  // something to corrupt.
  Db db = MakeAgencyDb();
  for (const char* kind : {"1", "2", "3"}) {
    MoneyAmounts a;
    a.kind = kind;
    a.m[0] = 1000, a.m[1] = 500, a.m[2] = 500;
    a.c[0] = -1234, a.c[1] = -617, a.c[2] = -617;
    a.l[0] = 10, a.l[1] = 5, a.l[2] = 5;
    a.note = "補繳";
    a.n = 300;
    AddMoney(db, a);
  }
  AddPerson(db, "A123456789", name, "0700101");
  AddHist(db, {.idno = "A123456789"});
  AddCase(db, "11305B22345678900001", "B223456789", "林美", "", "1131231");
  AddNurHist(db, {.sn = "11305B22345678900001", .idno = "B223456789"});
  return BuildDeclarationPlaintext(db, kMonth).bytes;
}

// Offset of a 1-based (line, column) in the plaintext.
size_t Offset(const std::string& plain, size_t line, size_t column) {
  size_t pos = 0;
  for (size_t l = 1; l < line; ++l) pos = plain.find("\r\n", pos) + 2;
  return pos + column - 1;
}

std::string Replace(std::string plain, size_t line, size_t column, const std::string& bytes) {
  plain.replace(Offset(plain, line, column), bytes.size(), bytes);
  return plain;
}

std::string Line(const std::string& plain, size_t line) {
  size_t start = Offset(plain, line, 1);
  return plain.substr(start, plain.find("\r\n", start) - start);
}

void ExpectFault(const std::string& plain, size_t line, size_t column, const std::string& label,
                 std::string_view agency = kAgency, std::string_view month = kMonth) {
  try {
    // Reaching ADD_FAILURE means the broken text was accepted. Only DeclarationFormatError is
    // caught, so any other exception also fails the test.
    ParseDeclarationPlaintext(plain, agency, month);
    ADD_FAILURE() << label << ": accepted";
  } catch (const DeclarationFormatError& e) {
    EXPECT_EQ(e.line(), line) << label << ": " << e.what();
    EXPECT_EQ(e.column(), column) << label << ": " << e.what();
  }
}

}  // namespace

TEST(DeclarationReader, ParsesWhatTheWriterWrites) {
  Declaration d = ParseDeclarationPlaintext(ValidPlaintext(), kAgency, kMonth);
  EXPECT_EQ(d.workMonth, kMonth);
  for (const auto& k : d.kinds) {
    EXPECT_EQ(k.m, (DeclarationAmounts{1000, 500, 500}));
    EXPECT_EQ(k.c, (DeclarationAmounts{-1234, -617, -617}));
    EXPECT_EQ(k.l, (DeclarationAmounts{10, 5, 5}));
    EXPECT_EQ(k.lNote, "補繳");
    EXPECT_EQ(k.n, 300);
  }
  ASSERT_EQ(d.changes.size(), 2u);
  EXPECT_FALSE(d.changes[0].parentalLeave);
  EXPECT_EQ(d.changes[0].updk, "2");
  EXPECT_EQ(d.changes[0].idno, "A123456789");
  EXPECT_EQ(d.changes[0].military, "N");
  EXPECT_TRUE(d.changes[1].parentalLeave);
  EXPECT_EQ(d.changes[1].name, "林美");
  EXPECT_EQ(d.changes[1].previousCaseNo, "");
  EXPECT_EQ(d.changes[1].adk1, "1");
}

TEST(DeclarationReader, ReportsTheLineAndColumnOfTheFirstFault) {
  const std::string plain = ValidPlaintext();
  struct Case {
    const char* label;
    size_t line, column;
    std::string bytes;
    // The fault position can differ from where the bytes went, because some faults are reported at
    // the start of the field. With amount fields at columns 1-13, 14-25 and 26-37, a byte at 37 is
    // reported at 26 and a byte at 25 at 14. Month 13 written at column 8 is reported at column 5.
    size_t faultLine, faultColumn;
  } cases[] = {
      {"header magic", 1, 4, "2", 1, 1},
      {"header month", 1, 8, "13", 1, 5},
      {"header version", 1, 10, "3x", 1, 11},
      {"header of another program version", 1, 10, "38", 1, 10},
      {"header of another format", 1, 1, "V.12", 1, 1},
      {"letter in an amount", 4, 20, "x", 4, 20},
      {"sign inside an amount", 2, 5, "-", 2, 5},
      {"self-payment government share", 11, 37, "1", 11, 26},
      {"self-payment employee share", 11, 25, "9", 11, 14},
      {"change month", 14, 1, "11304", 14, 1},
      {"unknown change kind", 14, 6, "9", 14, 6},
      {"agency code of another agency", 14, 8, "4", 14, 8},
      {"text in a blank run", 14, 30, "x", 14, 30},
      {"person kind", 14, 60, "4", 14, 60},
      {"broken Big5 in the name", 14, 95, "\xff\x20", 14, 95},
      {"birth date", 14, 115, "0701301", 14, 115},
      {"effective date", 14, 158, "1130532", 14, 158},
      {"military flag for kind 1", 14, 165, "Y", 14, 165},
      {"unknown flag", 14, 165, "Q", 14, 165},
      {"validity date", 14, 241, "11305x1", 14, 246},
      {"case kind", 15, 6, "1", 15, 6},
      {"blank in the case number", 15, 170, " ", 15, 170},
      {"text after the case reason", 15, 210, "x", 15, 210},
  };
  for (const auto& c : cases)
    ExpectFault(Replace(plain, c.line, c.column, c.bytes), c.faultLine, c.faultColumn, c.label);
}

TEST(DeclarationReader, ReportsBrokenLinesAndOrder) {
  const std::string plain = ValidPlaintext();
  // The last line without its CR LF.
  std::string noEnd = plain.substr(0, plain.size() - 2);
  ExpectFault(noEnd, 15, 248, "no line end");
  // A bare line feed inside a line.
  ExpectFault(Replace(plain, 3, 5, "\n"), 3, 5, "bare LF");
  // Only twelve lines.
  ExpectFault(plain.substr(0, Offset(plain, 13, 1)), 13, 1, "short summary");
  // Extra text after an amount line that carries no note.
  std::string extra = plain;
  // Column 38 follows the 37 amount columns of a line that carries no note.
  extra.insert(Offset(plain, 2, 38), "x");
  ExpectFault(extra, 2, 38, "extra text");
  // The parental-leave line before the ordinary one.
  std::string swapped = plain.substr(0, Offset(plain, 14, 1)) + Line(plain, 15) + "\r\n" + Line(plain, 14) + "\r\n";
  ExpectFault(swapped, 15, 165, "order");
  // A change line one column short.
  std::string shortLine = plain;
  shortLine.erase(Offset(plain, 14, 20), 1);
  ExpectFault(shortLine, 14, 247, "short change line");
  // The header's month differs from the container's.
  ExpectFault(plain, 1, 5, "month", kAgency, "11304");
  ExpectFault("", 1, 1, "empty");
}

TEST(DeclarationReader, LongNameWrittenWholeIsReadWithAWarning) {
  // 14 bytes in Big5: every later column two to the right, as written.
  const std::string plain = ValidPlaintext("歐陽娜娜娜娜娜");
  Declaration d = ParseDeclarationPlaintext(plain, kAgency, kMonth);
  ASSERT_EQ(d.changes.size(), 2u);
  const DeclarationChange& c = d.changes[0];
  EXPECT_EQ(c.name, "歐陽娜娜娜娜娜");
  EXPECT_EQ(c.shift, 2u);
  EXPECT_EQ(c.idno, "A123456789");
  EXPECT_EQ(c.birth, "0700101");
  EXPECT_EQ(c.leve, "0190");
  EXPECT_EQ(c.date, "1130501");
  EXPECT_EQ(c.military, "N");
  EXPECT_EQ(c.lastDate, "1130501");
  EXPECT_EQ(d.changes[1].shift, 0u);
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_EQ(d.warnings[0].line, 14u);
  // Column 93 is where the name field starts.
  EXPECT_EQ(d.warnings[0].column, 93u);
  EXPECT_NE(d.warnings[0].message.find("14 bytes"), std::string::npos) << d.warnings[0].message;
  EXPECT_TRUE(ParseDeclarationPlaintext(ValidPlaintext(), kAgency, kMonth).warnings.empty());

  // Faults after the name are reported at the columns as written.
  ExpectFault(Replace(plain, 14, 117, "0701301"), 14, 117, "birth date after a long name");
  ExpectFault(Replace(plain, 14, 167, "Y"), 14, 167, "flag after a long name");
  // Columns here are as written, two to the right of the usual ones. The x sits at the sixth
  // character of the date, 243 + 5 = 248.
  ExpectFault(Replace(plain, 14, 243, "11305x1"), 14, 248, "validity date after a long name");
  // A line that is too long for another reason is still refused.
  std::string extra = ValidPlaintext();
  extra.insert(Offset(extra, 14, 248), "0");
  ExpectFault(extra, 14, 248, "text after the last column");
  std::string blankName = ValidPlaintext();
  // Blanks inside the name field lengthen the line as a long name would, but they are refused at
  // column 248 rather than read as a shift.
  blankName.insert(Offset(blankName, 14, 100), "  ");
  ExpectFault(blankName, 14, 248, "blanks added inside the name's columns");
}

TEST(DeclarationReader, RefusesMilitaryTransferCodesThatWereNotRemapped) {
  // Line 14 made a military change: person kind 3, flag Y.
  const std::string military = Replace(Replace(ValidPlaintext(), 14, 60, "3"), 14, 165, "Y");
  // With person kind 3 and flag Y, a reason of A for leaving or B for joining is refused at column
  // 7. The writer writes F and E instead.
  ExpectFault(Replace(military, 14, 6, "3A"), 14, 7, "transfer out written as A");
  ExpectFault(Replace(military, 14, 6, "2B"), 14, 7, "transfer in written as B");
  // Remapped, or not military: read.
  for (const char* kindAndReason : {"3F", "2E", "3B"})
    EXPECT_NO_THROW(ParseDeclarationPlaintext(Replace(military, 14, 6, kindAndReason), kAgency, kMonth))
        << kindAndReason;
  const std::string civil = ValidPlaintext();
  // Without the military kind and flag the same codes are ordinary and read.
  EXPECT_NO_THROW(ParseDeclarationPlaintext(Replace(civil, 14, 6, "3A"), kAgency, kMonth));
  EXPECT_NO_THROW(ParseDeclarationPlaintext(Replace(civil, 14, 6, "2B"), kAgency, kMonth));
}

TEST(DeclarationReader, ContainerAndFileNameFaults) {
  Db db = MakeAgencyDb();
  MoneyAmounts a;
  a.kind = "1";
  AddMoney(db, a);
  TempDir dir;
  fs::path file = WriteDeclarationFile(db, kMonth, dir.path());
  EXPECT_NO_THROW(ReadDeclarationFile(file));
  const std::string bytes = ReadWholeFile(file);

  auto fault = [&](const std::string& content, const std::string& name) -> std::pair<size_t, size_t> {
    fs::path f = dir.path() / name;
    WriteWholeFile(f, content);
    try {
      ReadDeclarationFile(f);
    } catch (const DeclarationFormatError& e) {
      return {e.line(), e.column()};
    }
    return {999, 999};
  };
  // Another name gives another key: the header does not decrypt.
  EXPECT_EQ(fault(bytes, "37500001.00X"), std::make_pair(size_t{1}, size_t{1}));
  EXPECT_EQ(fault(bytes, "declaration.txt"), std::make_pair(size_t{0}, size_t{1}));
  // Column 9 is where the dot of the eight-dot-two name should be.
  EXPECT_EQ(fault(bytes, "37500000_00X"), std::make_pair(size_t{0}, size_t{9}));
  // The head is 9 bytes of tag and month plus a 16-byte vector. A 20-byte file ends inside it, at
  // column 21.
  EXPECT_EQ(fault(bytes.substr(0, 20), "37500000.00X"), std::make_pair(size_t{0}, size_t{21}));
  EXPECT_EQ(fault("V.11" + bytes.substr(4), "37500000.00X"), std::make_pair(size_t{0}, size_t{1}));
  // The month 1313 in the head is refused at its first byte, column 5.
  EXPECT_EQ(fault("V.1011313" + bytes.substr(9), "37500000.00X"), std::make_pair(size_t{0}, size_t{5}));
  // A month in the head that differs from the plaintext's: the key differs too.
  EXPECT_EQ(fault("V.1011304" + bytes.substr(9), "37500000.00X"), std::make_pair(size_t{1}, size_t{1}));
  // A missing file is a plain runtime_error, not a format error.
  EXPECT_THROW(ReadDeclarationFile(dir.path() / "absent.00X"), std::runtime_error);
}

TEST(DeclarationReader, ReadsOnlyRegularFilesAndNoMoreThanADeclarationHolds) {
  Db db = MakeAgencyDb();
  MoneyAmounts a;
  a.kind = "1";
  AddMoney(db, a);
  TempDir dir;
  // With umask 022 a new file would keep read bits for group and others, so the check below tests
  // the writer's own narrowing, not the umask.
  const mode_t savedMask = ::umask(022);
  const fs::path written = WriteDeclarationFile(db, kMonth, dir.path());
  ::umask(savedMask);
  // Its key derives from its name: the file is for its owner only.
  EXPECT_EQ(fs::status(written).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  const std::string head = ReadWholeFile(written).substr(0, kContainerHeaderSize);

  // A FIFO (which would wait for a writer for ever) and a folder are refused.
  TempDir other;
  const fs::path fifo = other.path() / "37500000.00X";
  // DeclarationFormatError is caught before std::runtime_error, so a format error fails the test.
  // Only a runtime_error naming a non-regular file passes.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    ReadDeclarationFile(fifo);
    ADD_FAILURE() << "a FIFO was read";
  } catch (const DeclarationFormatError& e) {
    ADD_FAILURE() << e.what();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
  fs::remove(fifo);
  fs::create_directory(fifo);
  EXPECT_THROW(ReadDeclarationFile(fifo), std::runtime_error);

  // Files larger than a declaration (sparse, so they cost no disk): one with
  // a foreign head is refused at its head; one with a declaration's head at
  // the size limit, without reading past it.
  auto sparse = [&](const std::string& name, const std::string& start, uintmax_t size) {
    const fs::path f = dir.path() / name;
    WriteWholeFile(f, start);
    fs::resize_file(f, size);
    return f;
  };
  auto where = [](const fs::path& f) -> std::pair<size_t, size_t> {
    try {
      ReadDeclarationFile(f);
    } catch (const DeclarationFormatError& e) {
      return {e.line(), e.column()};
    }
    return {999, 999};
  };
  EXPECT_EQ(where(sparse("37500001.00X", "PK\x03\x04", 2 * uintmax_t{kMaxDeclarationFileSize})),
            std::make_pair(size_t{0}, size_t{1}));
  EXPECT_EQ(where(sparse("37500000.00X", head, kMaxDeclarationFileSize + 1)),
            std::make_pair(size_t{0}, kMaxDeclarationFileSize + 1));
}
