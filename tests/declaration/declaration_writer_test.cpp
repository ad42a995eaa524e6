/*
 * Tests the declaration writer from single amounts through to the file on disk. Covered are the
 * amount, passphrase and file-name helpers, the 13 summary lines and the fixed-width change lines
 * that BuildDeclarationPlaintext takes from HIST and NUR_HIST, the name and note checks, the
 * cipher and container, and WriteDeclarationFile's replace-whole behaviour. Expected lines are
 * laid out independently with Columns. ExpectedCipher recomputes the encryption from single ECB
 * blocks. Many results are read back through ParseDeclarationPlaintext or ReadDeclarationFile, so
 * writer and reader are held to one layout.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Errors.h"
#include "common/Text.h"
#include "declaration/DeclarationFixture.h"
#include "declaration/DeclarationReader.h"
#include "declaration/DeclarationWriter.h"

// Rows are built with designated initializers that leave the other fields at
// their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::decltest;

namespace {

// Splits on CR LF and drops each separator. Text after the last CR LF is reported as a failure but
// kept, so comparisons still show it.
std::vector<std::string> Lines(const std::string& plain) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < plain.size()) {
    // Starting each search at pos, just past the last separator, means a line is never split
    // inside a CR LF.
    size_t end = plain.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "plaintext does not end with CR LF";
      out.push_back(plain.substr(pos));
      break;
    }
    out.push_back(plain.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

// The summary line of a kind without a row: 13 + 12 + 12 zero columns.
const std::string kZeros37(37, '0');
// 補繳說明 and 明 in Big5.
const std::string kBig5Note = "\xb8\xc9\xc3\xba\xbb\xa1\xa9\xfa";
const std::string kBig5Ming = "\xa9\xfa";

// All amounts are zero rather than empty, so a row writes zeros unless a test sets a field. The
// note stays empty.
MoneyAmounts Money(const std::string& kind) {
  MoneyAmounts a;
  a.kind = kind;
  for (int i = 0; i < 3; ++i) a.m[i] = a.c[i] = a.l[i] = 0;
  a.n = 0;
  return a;
}

}  // namespace

// ---- Amounts and passphrase -----------------------------------------------

TEST(DeclarationAmount, SignedZeroPaddedInEveryWidth) {
  struct Case {
    int64_t value;
    size_t width;
    const char* text;
  } cases[] = {
      {0, 13, "0000000000000"},
      {500, 13, "0000000000500"},
      {500, 12, "000000000500"},
      {-1234, 13, "-000000001234"},
      {-1234, 12, "-00000001234"},
      {-1, 12, "-00000000001"},
      {1234567890123, 13, "1234567890123"},
      // Wider than the field: written whole, never cut.
      {12345678901234, 13, "12345678901234"},
      {-123456789012, 12, "-123456789012"},
  };
  // The width includes the sign, so -1234 in 13 columns is a minus and twelve digits.
  for (const auto& c : cases) EXPECT_EQ(DeclarationAmount(c.value, c.width), c.text) << c.value << " in " << c.width;
}

TEST(DeclarationPassphrase, CodeMonthYearsAndMonthWord) {
  struct Case {
    const char* input;
    // The expected passphrase is the ten-character code, q, the month digits, h, the three year
    // digits, z, the Gregorian year (113 gives 2024), then w and a three-letter month word:
    // 10+1+2+1+3+1+4+1+3 = 26 characters.
    const char* passphrase;
  } cases[] = {
      {"375000000011305", "3750000000q05h113z2024wMAY"},
      {"A12345678909901", "A123456789q01h099z2010wJAN"},
      {"375000000011311", "3750000000q11h113z2024wNOV"},
      {"375000000011312", "3750000000q12h113z2024wDEC"},
      // Any other month text gives December's word.
      {"375000000011313", "3750000000q13h113z2024wDEC"},
      {"375000000011300", "3750000000q00h113z2024wDEC"},
  };
  for (const auto& c : cases) {
    std::string p = BuildDeclarationPassphrase(c.input);
    EXPECT_EQ(p, c.passphrase) << c.input;
    EXPECT_EQ(p.size(), 26u);
  }
  // Non-digits where the month belongs are refused with invalid_argument.
  EXPECT_THROW(BuildDeclarationPassphrase("3750000000ABC05"), std::invalid_argument);
}

TEST(DeclarationFileName, EightDotTwoX) {
  // The name is the first eight characters, a dot, the last two and an X.
  EXPECT_EQ(DeclarationFileName("3750000000"), "37500000.00X");
  EXPECT_EQ(DeclarationFileName("A123456789"), "A1234567.89X");
}

// ---- Summary lines --------------------------------------------------------

TEST(DeclarationPlaintext, KindsOneToThreeWithoutChangesGiveThirteenLines) {
  Db db = MakeAgencyDb();
  MoneyAmounts k1 = Money("1");
  k1.m[0] = 123456, k1.m[1] = 61728, k1.m[2] = 61728;
  k1.c[0] = k1.c[1] = k1.c[2] = -1234;
  k1.l[0] = 300, k1.l[1] = 150, k1.l[2] = 150;
  k1.note = "補繳\r\n說明";
  k1.n = 500;
  MoneyAmounts k2 = Money("2");
  k2.m[0] = 2000, k2.m[1] = 1000, k2.m[2] = 1000;
  k2.l[0] = k2.l[1] = k2.l[2] = -1234;
  // An empty n gives zeros in kind 2's N line.
  k2.n = std::nullopt;
  MoneyAmounts k3 = Money("3");
  k3.m[0] = k3.m[1] = k3.m[2] = -1234;
  k3.c[0] = k3.c[1] = k3.c[2] = std::nullopt;  // empty columns read as zeros
  k3.l[0] = 1, k3.l[1] = 0, k3.l[2] = 1;
  k3.note = "明\n";
  // Stored out of order: the rows are taken in kind order.
  AddMoney(db, k3);
  AddMoney(db, k1);
  AddMoney(db, k2);
  AddMoney(db, Money("1"), "11304");  // another month is not read

  DeclarationPlaintext p = BuildDeclarationPlaintext(db, kMonth);
  std::vector<std::string> expected = {
      "V.111130537",
      "0000000123456"
      "000000061728"
      "000000061728",
      "0000000002000"
      "000000001000"
      "000000001000",
      "-000000001234"
      "-00000001234"
      "-00000001234",
      "0000000000000"
      "000000000000"
      "000000000000",
      "0000000000300"
      "000000000150"
      "000000000150" +
          kBig5Note,
      "-000000001234"
      "-00000001234"
      "-00000001234",
      "-000000001234"
      "-00000001234"
      "-00000001234",
      kZeros37,
      "0000000000001"
      "000000000000"
      "000000000001" +
          kBig5Ming,
      "0000000000500"
      "000000000500"
      "000000000000",
      kZeros37,
      kZeros37,
  };
  EXPECT_EQ(Lines(p.bytes), expected);
  EXPECT_EQ(p.agencyCode, kAgency);
  EXPECT_EQ(p.fileName, "37500000.00X");
  EXPECT_EQ(p.changeLines, 0u);
  std::string joined;
  for (const auto& l : expected) joined += l + "\r\n";
  EXPECT_EQ(p.bytes, joined);  // CR LF after every line, nothing else
}

TEST(DeclarationPlaintext, MissingKindsGiveZeroLinesAndASingleRowRepeats) {
  {
    Db db = MakeAgencyDb();
    MoneyAmounts k1 = Money("1");
    k1.m[0] = 10, k1.m[1] = 5, k1.m[2] = 5;
    k1.n = 500;
    MoneyAmounts k2 = Money("2");
    k2.c[0] = 7, k2.c[1] = 3, k2.c[2] = 4;
    AddMoney(db, k1);
    AddMoney(db, k2);
    auto lines = Lines(BuildDeclarationPlaintext(db, kMonth).bytes);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[1],
              "0000000000010"
              "000000000005"
              "000000000005");
    EXPECT_EQ(lines[4],
              "0000000000007"
              "000000000003"
              "000000000004");
    // Kind 3 has no row, so its three lines and its N line are zeros. Kind 2's N line is zero
    // because Money set n to 0.
    for (int i : {7, 8, 9, 11, 12}) EXPECT_EQ(lines[i], kZeros37) << "line " << i + 1;
    EXPECT_EQ(lines[10],
              "0000000000500"
              "000000000500"
              "000000000000");
  }
  {
    // Only kind 2: lines 3, 5 and 7 repeat the one row; kinds 1 and 3 are zeros.
    Db db = MakeAgencyDb();
    MoneyAmounts k2 = Money("2");
    k2.m[0] = 20, k2.m[1] = 10, k2.m[2] = 10;
    k2.l[0] = -3, k2.l[1] = -1, k2.l[2] = -2;
    k2.note = "明";
    k2.n = 6;
    AddMoney(db, k2);
    auto lines = Lines(BuildDeclarationPlaintext(db, kMonth).bytes);
    ASSERT_EQ(lines.size(), 13u);
    // With kind 2 alone, kind 1's M, C and L lines equal kind 2's.
    EXPECT_EQ(lines[1], lines[2]);
    EXPECT_EQ(lines[3], lines[4]);
    EXPECT_EQ(lines[5],
              "-000000000003"
              "-00000000001"
              "-00000000002" +
                  kBig5Ming);
    EXPECT_EQ(lines[6], lines[5]);
    // Kind 1's N line stays zero, even though its amount lines copy kind 2.
    EXPECT_EQ(lines[10], kZeros37);
    EXPECT_EQ(lines[11],
              "0000000000006"
              "000000000006"
              "000000000000");
    EXPECT_EQ(lines[12], kZeros37);
  }
}

TEST(DeclarationPlaintext, MonthWithoutMoneyRowsIsRefused) {
  Db db = MakeAgencyDb();
  // Only 11304 has a row, so kMonth has none.
  AddMoney(db, Money("1"), "11304");
  try {
    BuildDeclarationPlaintext(db, kMonth);
    FAIL() << "no refusal";
  } catch (const UserError& e) {
    // The exact text matters because it is shown to the clerk as it stands.
    EXPECT_STREQ(e.what(), "請先執行報表列印");
  }
  TempDir dir;
  EXPECT_THROW(WriteDeclarationFile(db, kMonth, dir.path()), UserError);
  // The refusal comes before any file is created.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---- Change lines ---------------------------------------------------------

namespace {

// A HIST line placed column by column.
std::string HistLine(const std::string& updk, const std::string& col7, const std::string& kind,
                     const std::string& big5Name, const std::string& idno, const std::string& birth,
                     const std::string& leve, const std::string& levk, const std::string& date, const std::string& flag,
                     const std::string& odep, const std::string& olek, const std::string& olev,
                     const std::string& vdat) {
  // Each field's 1-based start column in a 247-column change line. Fields a caller leaves empty
  // stay blank. The columns from 226 take former values: agency or name, olek at 236 and olev at
  // 237.
  return Columns(247)
      .Put(1, kMonth)
      .Put(6, updk)
      .Put(7, col7)
      .Put(8, kAgency)
      .Put(60, kind)
      .Put(93, big5Name)
      .Put(105, idno)
      .Put(115, birth)
      .Put(146, leve)
      .Put(150, levk)
      .Put(158, date)
      .Put(165, flag)
      .Put(226, odep)
      .Put(236, olek)
      .Put(237, olev)
      .Put(241, vdat)
      .str();
}

std::vector<std::string> ChangeLines(Db& db) {
  auto lines = Lines(BuildDeclarationPlaintext(db, kMonth).bytes);
  EXPECT_GE(lines.size(), 13u);
  // Skips the 13 summary lines, which always come before the change lines.
  return std::vector<std::string>(lines.begin() + 13, lines.end());
}

}  // namespace

TEST(DeclarationPlaintext, HistLinesInKindIdOrderWithMilitaryRemapping) {
  Db db = MakeAgencyDb();
  AddMoney(db, Money("1"));
  // 王小明, a joining of kind 1.
  AddPerson(db, "A123456789", "王小明", "0700101");
  AddHist(db, {.idno = "A123456789"});
  // A military transfer out: column 7 "F", column 165 "Y".
  AddPerson(db, "B123456780", "林美", "0650315");
  AddHist(db, {.idno = "B123456780",
               .kind = "3",
               .updk = "3",
               .addk = "A",
               .leve = "0100",
               .levk = "3",
               .date = "1130516",
               .vdat = "1130515",
               .odep = "3760000000",
               .olek = "3",
               .olev = "0090",
               .hno = 2});
  // A military transfer in: column 7 "E".
  AddPerson(db, "C123456781", "歐陽", "0700101");
  AddHist(db, {.idno = "C123456781", .kind = "3", .updk = "2", .addk = "B", .leve = "0100", .levk = "3"});
  // Kind 3 leaving for another reason, and a kind-1 transfer out: no remapping.
  AddPerson(db, "D123456782", "小明", "0700101");
  AddHist(db, {.idno = "D123456782", .kind = "3", .updk = "3", .addk = "B", .leve = "0100", .levk = "3"});
  AddPerson(db, "E123456783", "美", "0700101");
  AddHist(db, {.idno = "E123456783", .kind = "1", .updk = "3", .addk = "A"});
  // A person's two changes of the month in HNO order; another month's row is not read.
  AddHist(
      db,
      {.idno = "A123456789", .updk = "1", .addk = "2", .leve = "0200", .date = "1130520", .vdat = "1130520", .hno = 2});
  // hno 0.5 would sort first, but it belongs to 11304 and must not appear.
  AddHist(db, {.idno = "A123456789", .leve = "0180", .hno = 0.5, .prdt = "11304"});

  // The bytes the writer must put in the name field for A123456789.
  const std::string wang = "\xa4\xfd\xa4\x70\xa9\xfa";
  // Expected order: kind 1 before kind 3, ID order within a kind, and hno order within a person.
  // B's 3/A becomes F and C's 2/B becomes E, both with flag Y. D's 3/B and E's kind-1 3/A stay as
  // stored.
  std::vector<std::string> expected = {
      HistLine("2", "1", "1", wang, "A123456789", "0700101", "0190", "1", "1130501", "N", "", "", "", "1130501"),
      HistLine("1", "2", "1", wang, "A123456789", "0700101", "0200", "1", "1130520", "N", "", "", "", "1130520"),
      HistLine("3", "A", "1", "\xac\xfc", "E123456783", "0700101", "0190", "1", "1130501", "N", "", "", "", "1130501"),
      HistLine("3", "F", "3", "\xaa\x4c\xac\xfc", "B123456780", "0650315", "0100", "3", "1130516", "Y", "3760000000",
               "3", "0090", "1130515"),
      HistLine("2", "E", "3", "\xbc\xda\xb6\xa7", "C123456781", "0700101", "0100", "3", "1130501", "Y", "", "", "",
               "1130501"),
      HistLine("3", "B", "3", "\xa4\x70\xa9\xfa", "D123456782", "0700101", "0100", "3", "1130501", "Y", "", "", "",
               "1130501"),
  };
  auto lines = ChangeLines(db);
  EXPECT_EQ(lines, expected);
  for (const auto& l : lines) EXPECT_EQ(l.size(), kChangeLineWidth);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3][6], 'F');    // column 7
  EXPECT_EQ(lines[3][164], 'Y');  // column 165
}

TEST(DeclarationPlaintext, OtherChangeCarriesTheFormerNameInBig5) {
  Db db = MakeAgencyDb();
  AddMoney(db, Money("1"));
  AddPerson(db, "A123456789", "王小明", "0700101");
  // For change kind 4 with reason B, Hodep holds the former name. It is written in Big5 at column
  // 226 and read back as formerValue.
  AddHist(db, {.idno = "A123456789", .updk = "4", .addk = "B", .odep = "林美"});
  auto lines = ChangeLines(db);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], HistLine("4", "B", "1", "\xa4\xfd\xa4\x70\xa9\xfa", "A123456789", "0700101", "0190", "1",
                               "1130501", "N", "\xaa\x4c\xac\xfc", "", "", "1130501"));
  Declaration d = ParseDeclarationPlaintext(BuildDeclarationPlaintext(db, kMonth).bytes, kAgency, kMonth);
  ASSERT_EQ(d.changes.size(), 1u);
  EXPECT_EQ(d.changes[0].formerValue, "林美");
}

TEST(DeclarationPlaintext, LongNameIsWrittenWholeAndShiftsLaterColumns) {
  Db db = MakeAgencyDb();
  AddMoney(db, Money("1"));
  AddPerson(db, "A123456789", "歐陽娜娜娜娜娜", "0700101");  // 14 bytes in Big5
  AddHist(db, {.idno = "A123456789"});
  auto lines = ChangeLines(db);
  ASSERT_EQ(lines.size(), 1u);
  std::string normal =
      HistLine("2", "1", "1", "NAME", "A123456789", "0700101", "0190", "1", "1130501", "N", "", "", "", "1130501");
  // Fourteen bytes where the field holds twelve.
  std::string name = "\xbc\xda\xb6\xa7\xae\x52\xae\x52\xae\x52\xae\x52\xae\x52";
  // substr(0, 92) keeps columns 1-92 and substr(104) resumes at column 105. Every later field
  // moves two right, so the ID starts at 107 and the line is 249 long.
  std::string expected = normal.substr(0, 92) + name + normal.substr(104);
  EXPECT_EQ(lines[0], expected);
  EXPECT_EQ(lines[0].size(), 249u);
  EXPECT_EQ(lines[0].substr(106, 10), "A123456789");  // from column 107
}

TEST(DeclarationPlaintext, PersonWithoutRosterRowGetsBlankNameAndBirth) {
  Db db = MakeAgencyDb();
  AddMoney(db, Money("1"));
  // Only another person has a PERC row, so A123456789's name and birth stay blank while the rest
  // of the line is written.
  AddPerson(db, "B123456780", "林美", "0650315");  // someone else
  AddHist(db, {.idno = "A123456789"});
  auto lines = ChangeLines(db);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            HistLine("2", "1", "1", "", "A123456789", "", "0190", "1", "1130501", "N", "", "", "", "1130501"));
}

TEST(DeclarationPlaintext, ParentalLeaveLinesFollowWithTheFirstCaseOfThePerson) {
  Db db = MakeAgencyDb();
  AddMoney(db, Money("1"));
  AddPerson(db, "A123456789", "王小明", "0700101");
  AddHist(db, {.idno = "A123456789"});
  const std::string sn1 = "11201B22345678900001", sn2 = "11305B22345678900002";
  // The later case is stored first: the lowest case number decides.
  AddCase(db, sn2, "B223456789", "林美美", sn1, "1131231");
  AddCase(db, sn1, "B223456789", "林美", "", "1120901");
  AddNurHist(db, {.sn = sn2, .idno = "B223456789", .addk = "3", .adk1 = "4", .olek = "1", .olev = "0180"});
  // A case event whose person has no case row: blanks.
  AddNurHist(db, {.sn = "11305C22345678900001", .idno = "C223456789", .kind = "2", .hno = 1});

  auto lines = ChangeLines(db);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(164, 1), "N");  // the HIST line first
  // The name, the previous case number at 186 and the date at 241 come from sn1, the person's
  // lowest case number: its name, a blank and 1120901. Column 166 keeps the event's own SN, sn2.
  // addk, adk1, olek and olev come from the NUR_HIST row.
  std::string nur = Columns(247)
                        .Put(1, kMonth)
                        .Put(6, "C")
                        .Put(7, "3")
                        .Put(8, kAgency)
                        .Put(60, "1")
                        .Put(93, "\xaa\x4c\xac\xfc")
                        .Put(105, "B223456789")
                        .Put(146, "0190")
                        .Put(150, "1")
                        .Put(158, "1130510")
                        .Put(166, sn2)
                        .Put(186, "")
                        .Put(206, "4")
                        .Put(236, "1")
                        .Put(237, "0180")
                        .Put(241, "1120901")
                        .str();
  EXPECT_EQ(lines[1], nur);
  // With no case row, the name, the previous case number and column 241 stay blank. adk1 1 and
  // addk 2 are the NurRow defaults.
  std::string orphan = Columns(247)
                           .Put(1, kMonth)
                           .Put(6, "C")
                           .Put(7, "2")
                           .Put(8, kAgency)
                           .Put(60, "2")
                           .Put(105, "C223456789")
                           .Put(146, "0190")
                           .Put(150, "1")
                           .Put(158, "1130510")
                           .Put(166, "11305C22345678900001")
                           .Put(206, "1")
                           .str();
  EXPECT_EQ(lines[2], orphan);
  for (const auto& l : lines) EXPECT_EQ(l.size(), kChangeLineWidth);
}

TEST(DeclarationPlaintext, NameWithoutBig5FormIsRefusedNamingThePerson) {
  Db db = MakeAgencyDb();
  AddMoney(db, Money("1"));
  AddPerson(db, "A123456789", "王堃", "0700101");  // 堃 has no Big5 code
  AddHist(db, {.idno = "A123456789"});
  try {
    BuildDeclarationPlaintext(db, kMonth);
    FAIL() << "no refusal";
  } catch (const UserError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("A123456789"), std::string::npos) << m;
    // The message names both the person's ID and the character that cannot be written.
    EXPECT_NE(m.find("堃"), std::string::npos) << m;
  }
  TempDir dir;
  EXPECT_THROW(WriteDeclarationFile(db, kMonth, dir.path()), UserError);
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // The same for a parental-leave case name.
  Db db2 = MakeAgencyDb();
  AddMoney(db2, Money("1"));
  AddCase(db2, "11305B22345678900001", "B223456789", "林𠀋", "", "1131231");
  AddNurHist(db2, {.sn = "11305B22345678900001", .idno = "B223456789"});
  try {
    BuildDeclarationPlaintext(db2, kMonth);
    FAIL() << "no refusal";
  } catch (const UserError& e) {
    // Here the ID comes from the case row, not from PERC.
    EXPECT_NE(std::string(e.what()).find("B223456789"), std::string::npos) << e.what();
  }
}

TEST(DeclarationPlaintext, EveryNameAndNoteThatCannotBeWrittenIsListedAtOnce) {
  Db db = MakeAgencyDb();
  MoneyAmounts k1 = Money("1");
  k1.note = "補繳\r\n喆說明";  // line breaks are removed; 喆 cannot be written
  AddMoney(db, k1);
  MoneyAmounts k2 = Money("2");
  k2.note = "補繳\r\n說明";
  AddMoney(db, k2);
  AddPerson(db, "A123456789", "王堃", "0700101");
  AddHist(db, {.idno = "A123456789"});
  AddHist(db, {.idno = "A123456789", .updk = "1", .leve = "0200", .date = "1130520", .vdat = "1130520", .hno = 2});
  AddPerson(db, "B123456780", "林美", "0700101");  // fine
  AddHist(db, {.idno = "B123456780"});
  AddPerson(db, "C123456781", "陳\n文", "0700101");  // a line break stored before it was refused
  AddHist(db, {.idno = "C123456781"});
  AddPerson(db, "D123456782", "張三", "0700101");
  AddHist(db, {.idno = "D123456782", .updk = "4", .addk = "B", .odep = "張喆"});  // written as 張?
  AddCase(db, "11305B22345678900001", "B223456789", "林𠀋", "", "1131231");
  AddNurHist(db, {.sn = "11305B22345678900001", .idno = "B223456789"});
  std::string m;
  try {
    BuildDeclarationPlaintext(db, kMonth);
    FAIL() << "no refusal";
  } catch (const UserError& e) {
    m = e.what();
  }
  // Each unwritable text is listed with the offending character and its code point. A control
  // character in a name is listed by code point alone.
  for (const char* part :
       {"身分別 1 的上月欠溢繳說明原因", "「喆」(U+5586)", "身分證號 A123456789 的姓名「王堃」", "「堃」(U+5803)",
        "身分證號 C123456781 的姓名含有控制字元 U+000A", "身分證號 B223456789", "「𠀋」(U+2000B)"})
    EXPECT_NE(m.find(part), std::string::npos) << part << "\n" << m;
  // One entry per text: the person's second change adds nothing; the fine
  // name and note are not listed.
  EXPECT_EQ(m.find("王堃"), m.rfind("王堃")) << m;
  EXPECT_EQ(m.find("B123456780"), std::string::npos) << m;
  EXPECT_EQ(m.find("D123456782"), std::string::npos) << m;
  EXPECT_EQ(m.find("身分別 2"), std::string::npos) << m;
  // The whole list is gathered before the refusal, so one run shows the clerk every text to
  // correct.
  EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 4) << m;
  TempDir dir;
  EXPECT_THROW(WriteDeclarationFile(db, kMonth, dir.path()), UserError);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DeclarationPlaintext, CorrectedNameThatBig5CannotHoldIsWrittenWithAQuestionMark) {
  // A name stored before its characters were checked, then corrected: the
  // month of the correction can be declared.
  Db db = MakeAgencyDb();
  AddMoney(db, Money("1"));
  AddPerson(db, "A123456789", "王小哲", "0700101");
  AddHist(db, {.idno = "A123456789", .updk = "4", .addk = "B", .odep = "王小喆"});
  AddPerson(db, "B123456780", "林美", "0700101");
  AddHist(db, {.idno = "B123456780", .updk = "4", .addk = "B", .odep = std::string("林\n\xC2\x85美")});
  Declaration d = ParseDeclarationPlaintext(BuildDeclarationPlaintext(db, kMonth).bytes, kAgency, kMonth);
  ASSERT_EQ(d.changes.size(), 2u);
  EXPECT_EQ(d.changes[0].name, "王小哲");
  EXPECT_EQ(d.changes[0].formerValue, "王小?");
  EXPECT_EQ(d.changes[1].formerValue, "林??美");
}

TEST(DeclarationPlaintext, FormerNameWiderThanItsColumnIsCutBetweenCharacters) {
  // A name may take 12 columns and more, the former value 10: the month of a
  // name change declares, the stored former name stays whole.
  Db db = MakeAgencyDb();
  AddMoney(db, Money("1"));
  // Former values are cut to 10 bytes, only between characters and after any ? replacement, and
  // never shift later columns. 歐陽娜娜娜娜 is 12 bytes, so five characters fit. ABCDEFGHI王 would take
  // 11, so 王 is dropped whole. 王小?王小 is 2+2+1+2+2 = 9 bytes, and 明 would make 11.
  const struct {
    std::string idno, former, written;
  } cases[] = {
      {"A123456789", "歐陽娜娜娜娜", "歐陽娜娜娜"},      // 12 columns: five characters
      {"B123456780", "ABCDEFGHI王", "ABCDEFGHI"},        // the 11th column would split 王
      {"C123456781", "王小明ABCDEFGHIJ", "王小明ABCD"},  // 16 columns
      {"D123456782", "ABCDEFGHIJ", "ABCDEFGHIJ"},        // exactly 10
      {"E123456783", "王小喆王小明", "王小?王小"},       // replaced, then cut
  };
  for (const auto& c : cases) {
    AddPerson(db, c.idno, "林美", "0700101");
    AddHist(db, {.idno = c.idno, .updk = "4", .addk = "B", .odep = c.former});
  }
  Declaration d = ParseDeclarationPlaintext(BuildDeclarationPlaintext(db, kMonth).bytes, kAgency, kMonth);
  ASSERT_EQ(d.changes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(d.changes[i].formerValue, cases[i].written) << cases[i].former;
    EXPECT_EQ(d.changes[i].shift, 0u) << cases[i].former;
  }
  // Only the written field is cut; the database keeps the former name whole.
  EXPECT_EQ(db.QueryText("select Hodep from HIST where HIDNO = 'A123456789'").value_or(""), "歐陽娜娜娜娜");
}

// ---- Cipher ---------------------------------------------------------------

namespace {

// Encrypts exactly one 16-byte block with AES-256 in ECB mode and no padding. key must hold 32
// bytes.
std::string EcbBlock(const std::string& key, const std::string& block) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char out[32];
  int n = 0, m = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(block.data()), 16);
  EVP_EncryptFinal_ex(ctx, out + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(out), 16);
}

// OpenSSL's own CBC with padding off, used as a reference. Callers give it whole blocks only.
std::string EvpCbc(const std::string& key, const std::string& iv, const std::string& data) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(data.size() + 32, '\0');
  int n = 0, m = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(n + m);
  return out;
}

// CBC block by block with ECB calls, the tail XOR-ed with one more encryption
// of the chaining value.
std::string ExpectedCipher(const std::string& key, const std::string& iv, const std::string& plain) {
  // Output length equals input length. For example, 52 bytes give three chained blocks, 48 bytes,
  // and a 4-byte tail XOR-ed with the first 4 bytes of E(last ciphertext block).
  std::string chain = iv, out;
  size_t i = 0;
  for (; i + 16 <= plain.size(); i += 16) {
    std::string block = plain.substr(i, 16);
    for (int k = 0; k < 16; ++k) block[k] ^= chain[k];
    chain = EcbBlock(key, block);
    out += chain;
  }
  if (i < plain.size()) {
    std::string pad = EcbBlock(key, chain);
    for (size_t k = i; k < plain.size(); ++k) out += static_cast<char>(plain[k] ^ pad[k - i]);
  }
  return out;
}

// The key is the first 32 bytes of the 64-byte SHA-512 digest, the AES-256 key size.
std::string Sha512Key(const std::string& passphrase) {
  unsigned char d[64];
  SHA512(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), d);
  return std::string(reinterpret_cast<char*>(d), 32);
}

// A fixed vector keeps these results repeatable. The file writer uses a new vector per file, as
// the second-file check shows.
const std::string kIv = std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);

}  // namespace

TEST(DeclarationCipher, KeyIsShaOfThePassphraseFromNameAndMonth) {
  EXPECT_EQ(DeclarationKey("37500000.00X", "11305"), Sha512Key("3750000000q05h113z2024wMAY"));
  EXPECT_EQ(DeclarationKey("37500000.00X", "9912"), Sha512Key("3750000000q12h099z2010wDEC"));  // month padded
}

TEST(DeclarationCipher, KnownAnswerWithTailAndShortData) {
  const std::string key = DeclarationKey("37500000.00X", "11305");
  // The lengths 52, 5, 32 and 0 cover a tail after whole blocks, a tail alone, no tail and no
  // data.
  for (const std::string& plain : {std::string("V.111130537\r\n0000000000000000000000000000000000000\r\n"),  // 52
                                   std::string("V.111"),                                                     // 5
                                   std::string(32, 'a'),                                                     // whole
                                   std::string()}) {
    std::string cipher = EncryptDeclarationBytes(key, kIv, plain);
    ASSERT_EQ(cipher.size(), plain.size());
    EXPECT_EQ(cipher, ExpectedCipher(key, kIv, plain)) << plain.size();
    size_t whole = plain.size() / 16 * 16;
    // The whole-block prefix must equal plain CBC, so only the tail handling departs from it.
    EXPECT_EQ(cipher.substr(0, whole), EvpCbc(key, kIv, plain.substr(0, whole))) << plain.size();
    EXPECT_EQ(DecryptDeclarationBytes(key, kIv, cipher), plain);
  }
  // Under one block the tail is the plaintext XOR E(vector).
  std::string pad = EcbBlock(key, kIv);
  std::string five = EncryptDeclarationBytes(key, kIv, "V.111");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<char>(five[i] ^ pad[i]), "V.111"[i]);
}

TEST(DeclarationCipher, ContainerIsHeadVectorAndCiphertext) {
  const std::string plain = "V.111130537\r\n";
  std::string file = BuildDeclarationContainer("37500000.00X", "11305", plain, kIv);
  // 25 bytes of head, then the ciphertext at the plaintext's length. The head is a nine-byte tag
  // and month followed by the 16-byte vector.
  EXPECT_EQ(file.size(), plain.size() + 25);
  EXPECT_EQ(file.substr(0, 9), "V.1011305");
  EXPECT_EQ(file.substr(9, 16), kIv);
  EXPECT_EQ(file.substr(25), ExpectedCipher(Sha512Key("3750000000q05h113z2024wMAY"), kIv, plain));
}

// ---- The file -------------------------------------------------------------

TEST(DeclarationFile, WrittenWholeUnderItsNameAndReadBack) {
  Db db = MakeAgencyDb();
  MoneyAmounts k1 = Money("1");
  k1.m[0] = 123456, k1.m[1] = 61728, k1.m[2] = 61728;
  k1.c[0] = -1234, k1.c[1] = -617, k1.c[2] = -617;
  k1.l[0] = 300, k1.l[1] = 150, k1.l[2] = 150;
  k1.note = "補繳說明";
  k1.n = 500;
  AddMoney(db, k1);
  AddMoney(db, Money("2"));
  AddMoney(db, Money("3"));
  AddPerson(db, "A123456789", "王小明", "0700101");
  AddHist(db, {.idno = "A123456789"});
  AddPerson(db, "B123456780", "林美", "0650315");
  AddHist(db, {.idno = "B123456780",
               .kind = "3",
               .updk = "3",
               .addk = "A",
               .leve = "0100",
               .levk = "3",
               .date = "1130516",
               .vdat = "1130515",
               .odep = "3760000000",
               .olek = "3",
               .olev = "0090"});
  AddCase(db, "11305B22345678900001", "B223456789", "林美美", "11201B22345678900001", "1131231");
  AddNurHist(db, {.sn = "11305B22345678900001", .idno = "B223456789", .olek = "1", .olev = "0180"});

  TempDir dir;
  fs::path file = WriteDeclarationFile(db, kMonth, dir.path());
  // The file name comes from the agency code in the database.
  EXPECT_EQ(file, dir.path() / "37500000.00X");
  const std::string plain = BuildDeclarationPlaintext(db, kMonth).bytes;
  std::string bytes = ReadWholeFile(file);
  EXPECT_EQ(bytes.size(), plain.size() + 25);
  EXPECT_EQ(bytes.substr(0, 9), "V.1011305");
  // Decryption needs the file name because the key is derived from it.
  EXPECT_EQ(DecryptDeclarationFile(bytes, "37500000.00X"), plain);

  Declaration d = ReadDeclarationFile(file);
  EXPECT_EQ(d.workMonth, kMonth);
  EXPECT_EQ(d.agencyCode, kAgency);
  // The last two characters of the plaintext header.
  EXPECT_EQ(d.versionDigits, "37");
  EXPECT_EQ(d.kinds[0].m, (DeclarationAmounts{123456, 61728, 61728}));
  EXPECT_EQ(d.kinds[0].c, (DeclarationAmounts{-1234, -617, -617}));
  EXPECT_EQ(d.kinds[0].l, (DeclarationAmounts{300, 150, 150}));
  EXPECT_EQ(d.kinds[0].lNote, "補繳說明");
  EXPECT_EQ(d.kinds[0].n, 500);
  // Kind 3 came from a zero row, so it reads back as default amounts.
  EXPECT_EQ(d.kinds[2].m, DeclarationAmounts{});
  ASSERT_EQ(d.changes.size(), 3u);
  EXPECT_EQ(d.changes[0].name, "王小明");
  EXPECT_EQ(d.changes[0].birth, "0700101");
  EXPECT_EQ(d.changes[0].line, 14u);
  // The stored reason A is read back as F after the military remapping.
  EXPECT_EQ(d.changes[1].addk, "F");
  EXPECT_EQ(d.changes[1].military, "Y");
  EXPECT_EQ(d.changes[1].formerValue, "3760000000");
  EXPECT_EQ(d.changes[1].oldLeve, "0090");
  EXPECT_EQ(d.changes[1].lastDate, "1130515");
  EXPECT_TRUE(d.changes[2].parentalLeave);
  EXPECT_EQ(d.changes[2].name, "林美美");
  EXPECT_EQ(d.changes[2].caseNo, "11305B22345678900001");
  EXPECT_EQ(d.changes[2].previousCaseNo, "11201B22345678900001");
  EXPECT_EQ(d.changes[2].lastDate, "1131231");

  // A second file of the same month replaces the first and differs after byte 9.
  fs::path again = WriteDeclarationFile(db, kMonth, dir.path());
  std::string bytes2 = ReadWholeFile(again);
  EXPECT_EQ(bytes2.size(), bytes.size());
  EXPECT_EQ(bytes2.substr(0, 9), bytes.substr(0, 9));
  // Each write draws a new vector, so the whole ciphertext after it changes too.
  EXPECT_NE(bytes2.substr(9, 16), bytes.substr(9, 16));
  EXPECT_NE(bytes2.substr(25), bytes.substr(25));
  // Only the file itself is left in the folder, no temporary file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"37500000.00X"});
}

TEST(DeclarationFile, FailureToSaveIsThrownAndLeavesNothing) {
  Db db = MakeAgencyDb();
  AddMoney(db, Money("1"));
  TempDir dir;
  // The target folder does not exist.
  EXPECT_THROW(WriteDeclarationFile(db, kMonth, dir.path() / "missing"), std::runtime_error);
  // A folder in the way of the file name.
  fs::create_directories(dir.path() / "37500000.00X" / "x");
  EXPECT_THROW(WriteDeclarationFile(db, kMonth, dir.path()), std::runtime_error);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // The failed write leaves only the folder that blocked it.
  EXPECT_EQ(names, std::vector<std::string>{"37500000.00X"});
}

TEST(DeclarationFile, AgencyCodeThatIsNoFileNameIsRefused) {
  // Parent steps, a slash or too few characters cannot form the eight-dot-two name. Each is
  // refused as a UserError before anything is written.
  for (const char* code : {"../../etc0", "37500/0000", "375000"}) {
    Db db = MakeAgencyDb(code);
    AddMoney(db, Money("1"));
    TempDir dir;
    EXPECT_THROW(WriteDeclarationFile(db, kMonth, dir.path()), UserError) << code;
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}
