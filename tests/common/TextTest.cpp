/*
 * Checks conversion between UTF-8 and code page 950 (Big5), the search for bad bytes and
 * characters in entered text, CP950-width padding and wrapping, UTF-8 character helpers, and the
 * whole-file and folder helpers. Strict conversion throws EncodingError naming the character,
 * while the lossy form puts "?" in its place and counts it. TextFaultMessage builds the user
 * message from the faults that FindTextFaults lists. Widths count CP950 bytes, so a Chinese
 * character counts 2 and an ASCII character counts 1. The FileTest fixture gives each test a fresh
 * temporary folder and restores owner permissions before removing it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "common/Errors.h"
#include "common/Text.h"

namespace wm {
namespace {
namespace fs = std::filesystem;

TEST(Cp950Test, RoundTripOfChineseAsciiAndEuro) {
  const std::string text = "中文ABC€ 一二三〝〞";
  std::string big5 = Utf8ToCp950(text);
  // 中 and 文 take two bytes each, ABC one byte each and € two bytes, so the first 9 bytes cover
  // exactly these characters.
  EXPECT_EQ(big5.substr(0, 9),
            "\xA4\xA4\xA4\xE5"
            "ABC\xA3\xE1");
  // Cp950Width predicts the converted length without converting.
  EXPECT_EQ(big5.size(), Cp950Width(text));
  EXPECT_EQ(Cp950ToUtf8(big5), text);
  EXPECT_EQ(Utf8ToCp950(""), "");
}

TEST(Cp950Test, UnmappableCharacterNamesIt) {
  try {
    Utf8ToCp950("王堃明");
    FAIL() << "no error";
  } catch (const EncodingError& e) {
    EXPECT_NE(std::string(e.what()).find("堃"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("U+5803"), std::string::npos) << e.what();
    EXPECT_EQ(e.CodePoint(), U'堃');
    // The offset is a byte position in the UTF-8 input: 王 takes 3 bytes, so 堃 starts at 3.
    EXPECT_EQ(e.Offset(), 3u);
  }
  EXPECT_THROW(Utf8ToCp950("\xF0\x9F\x98\x80"), EncodingError);  // emoji
  EXPECT_THROW(Utf8ToCp950("ab\xFF"), EncodingError);            // not UTF-8
  EXPECT_THROW(Utf8ToCp950("ab\xE4\xB8"), EncodingError);        // cut in the middle
  EXPECT_THROW(Cp950ToUtf8("\x81\x40"), EncodingError);          // user-defined area
  EXPECT_THROW(Cp950ToUtf8("A\xA4"), EncodingError);             // lead byte without trail
  // The width never throws: an unmappable character counts 2.
  EXPECT_EQ(Cp950Width("王堃a"), 5u);
}

// The lossy form for files opened in other programs: what CP950 lacks (a rare
// character, a byte that is not UTF-8) becomes "?", counted; the rest converts.
TEST(Cp950Test, LossyReplacesWhatCp950LacksAndCountsIt) {
  const struct {
    std::string in, out;
    size_t replaced;
  } cases[] = {
      {"", "", 0},
      {"abc,王小明", "abc," + Utf8ToCp950("王小明"), 0},
      {"林堃", Utf8ToCp950("林") + "?", 1},
      {"堃林堃", "?" + Utf8ToCp950("林") + "?", 2},
      {"\xF0\xA0\x80\x8B,x", "?,x", 1},  // U+2000B, four bytes
      {"a\xFF" "b", "a?b", 1},             // not UTF-8
  };
  for (const auto& c : cases) {
    // replaced starts at 99, so the test also proves that the count is written and not added to.
    size_t replaced = 99;
    EXPECT_EQ(Utf8ToCp950Lossy(c.in, &replaced), c.out) << c.in;
    EXPECT_EQ(replaced, c.replaced) << c.in;
  }
}

TEST(EnteredTextTest, FindInvalidUtf8GivesTheFirstBadByte) {
  struct Case {
    const char* label;
    std::string text;
    std::optional<size_t> bad;
  } cases[] = {
      {"empty", "", std::nullopt},
      {"ASCII, Chinese, a 4-byte character", "ab王\xF0\xA0\x80\x8B", std::nullopt},
      {"Big5 bytes of 王小明", "id,\xA4\xFD\xA4\x70\xA9\xFA", 3},
      {"a lone continuation byte", "ab\x80", 2},
      {"cut in the middle", "王\xE5\xB0", 3},
      {"overlong slash", "a\xC0\xAF", 1},
      {"overlong 3-byte", "\xE0\x80\xAF", 0},
      {"surrogate", "x\xED\xA0\x80", 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"FF", "abc\xFF", 3},
  };
  // The result is the offset of the first byte that cannot start or continue a valid sequence.
  // Overlong forms, surrogates and code points above U+10FFFF are reported at their lead byte, and
  // so is a sequence cut short.
  for (const Case& c : cases) EXPECT_EQ(FindInvalidUtf8(c.text), c.bad) << c.label;
}

TEST(EnteredTextTest, FaultMessagesNameTheCharacters) {
  // Clean texts: Big5 characters, the Euro sign, ASCII.
  for (const char* ok : {"王小明", "林碁銹", "Ann Lee", "€", ""}) EXPECT_EQ(TextFaultMessage(ok, "姓名"), "") << ok;

  EXPECT_EQ(TextFaultMessage("王小喆", "姓名"),
            "姓名「王小喆」中的「喆」(U+5586)沒有 Big5 碼，申報檔無法使用，請改用其他字");
  // Every character is named, each once.
  std::string m = TextFaultMessage("喆堃喆", "姓名");
  // Faults are listed in order of first appearance and repeats are dropped, so 喆 appears once,
  // before 堃.
  EXPECT_NE(m.find("「喆」(U+5586)、「堃」(U+5803)沒有"), std::string::npos) << m;
  // Private use, emoji.
  EXPECT_NE(TextFaultMessage("\xEE\x80\x80", "姓名").find("U+E000"), std::string::npos);
  EXPECT_NE(TextFaultMessage("\xF0\x9F\x98\x80", "姓名").find("U+1F600"), std::string::npos);
  // Controls: named by code, the text itself is not shown.
  EXPECT_EQ(TextFaultMessage("王\n明", "姓名"), "姓名含有控制字元 U+000A，請重新輸入");
  EXPECT_EQ(TextFaultMessage(std::string("a\0b\tc\x7F", 6), "姓名"),
            "姓名含有控制字元 U+0000、U+0009、U+007F，請重新輸入");
  // C1 controls count as controls too, even though conversion would succeed.
  EXPECT_EQ(TextFaultMessage("\xC2\x80", "姓名"), "姓名含有控制字元 U+0080，請重新輸入");  // CP950 has a byte for it
  // A note may keep its line breaks, not other controls.
  EXPECT_EQ(TextFaultMessage("補繳\r\n說明", "備註", true), "");
  EXPECT_EQ(TextFaultMessage("補繳\r\n說明\x0C", "備註", true), "備註含有控制字元 U+000C，請重新輸入");
  // Bytes that are not UTF-8 come first.
  EXPECT_EQ(TextFaultMessage("\n\xA4\xFD", "姓名"), "姓名不是有效的 UTF-8 文字 (第 2 個位元組 0xA4)，請重新輸入");

  std::vector<TextFault> faults = FindTextFaults("a\n喆");
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].kind, TextFaultKind::Control);
  // Offsets are byte offsets: the newline follows 'a' at 1 and 喆 starts at 2.
  EXPECT_EQ(faults[0].offset, 1u);
  EXPECT_EQ(faults[0].character, "\n");
  EXPECT_EQ(faults[1].kind, TextFaultKind::NoBig5);
  EXPECT_EQ(faults[1].offset, 2u);
  EXPECT_EQ(faults[1].character, "喆");

  try {
    CheckEnteredText("王小喆", "姓名");
    ADD_FAILURE() << "accepted";
  } catch (const UserError& e) {
    EXPECT_NE(std::string(e.what()).find("喆"), std::string::npos);
  }
  EXPECT_NO_THROW(CheckEnteredText("王小明", "姓名"));
}

TEST(TextTest, PaddingCountsCp950BytesAndNeverTruncates) {
  // 中 counts 2 and a counts 1, so two blanks bring the width to 5.
  EXPECT_EQ(PadLeft("中a", 5), "  中a");
  EXPECT_EQ(PadLeft("12", 5, '0'), "00012");
  EXPECT_EQ(PadRight("中文", 6), "中文  ");
  EXPECT_EQ(PadRight("中文", 4), "中文");
  // Text that is already too wide comes back unchanged.
  EXPECT_EQ(PadRight("中文字", 4), "中文字");
  EXPECT_EQ(PadLeft("abcdef", 3), "abcdef");
  EXPECT_EQ(Cp950Width(PadRight("王小明", 18)), 18u);
}

TEST(TextTest, WrapAtWidthKeepsDoubleByteCharactersWhole) {
  // Lines break so that no double-byte character is split: "a中" is 3 wide and 文 would make it 5,
  // so 文 moves to the next line.
  EXPECT_EQ(WrapAtWidth("中文字", 4), "中文\r\n字");
  EXPECT_EQ(WrapAtWidth("a中文", 4), "a中\r\n文");
  EXPECT_EQ(WrapAtWidth("abcdefgh", 3), "abc\r\ndef\r\ngh");
  EXPECT_EQ(WrapAtWidth("中", 1), "中");  // wider than the width: alone on its line
  // Existing line breaks restart the width count.
  EXPECT_EQ(WrapAtWidth("ab\r\ncdef", 3), "ab\r\ncde\r\nf");
  EXPECT_EQ(WrapAtWidth("", 4), "");
}

TEST(TextTest, LineBreaksAndCharacters) {
  EXPECT_EQ(RemoveLineBreaks("a\r\n中\n文\r"), "a中文");
  EXPECT_EQ(Utf8Length("a中文€"), 4u);
  EXPECT_EQ(ReverseText("中a文"), "文a中");
  EXPECT_EQ(ReverseText(""), "");
  // LeftText and RightText count characters, not bytes.
  EXPECT_EQ(LeftText("中文abc", 3), "中文a");
  EXPECT_EQ(LeftText("中文", 5), "中文");
  EXPECT_EQ(RightText("中文abc", 4), "文abc");
  EXPECT_EQ(RightText("中文", 5), "中文");
  EXPECT_EQ(RightText("中文", 0), "");
  EXPECT_EQ(Trim(" \t中 文\r\n"), "中 文");
  EXPECT_EQ(Trim("   "), "");
  // FitsBytes counts UTF-8 bytes: 王小明 is 9 bytes and fits, and one more letter makes 10.
  EXPECT_TRUE(FitsBytes("王小明", 9));
  EXPECT_FALSE(FitsBytes("王小明a", 9));
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8("中文")), "中文");
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs from sharing the folder, and remove_all clears whatever
    // an earlier aborted run left behind.
    dir_ = fs::temp_directory_path() / ("wm_text_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // Owner permissions are added back to the folder and to every entry first, because read-only
    // files and a folder without write permission would stop remove_all. The error_code forms keep
    // TearDown from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(FileTest, WholeFileRoundTripIsByteExact) {
  // Holds CR, LF, a NUL and a non-UTF-8 byte. The explicit length of 8 (1 + 2 + 3 + 1 + 1) keeps
  // the NUL and the byte after it.
  std::string bytes("a\r\n中\0\xFF", 8);
  WriteWholeFile(dir_ / "f.bin", bytes);
  EXPECT_EQ(ReadWholeFile(dir_ / "f.bin"), bytes);
  WriteWholeFile(dir_ / "f.bin", "x");  // overwritten, not appended
  EXPECT_EQ(ReadWholeFile(dir_ / "f.bin"), "x");
  EXPECT_ANY_THROW(ReadWholeFile(dir_ / "missing"));
  // Reading a directory throws, just as reading a missing file does.
  EXPECT_ANY_THROW(ReadWholeFile(dir_));
  EXPECT_ANY_THROW(WriteWholeFile(dir_ / "no" / "such" / "f", "x"));
}

TEST_F(FileTest, ClearFolderRemovesEverythingBelowButKeepsTheFolder) {
  fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  WriteWholeFile(outside / "keep.txt", "keep");

  fs::path target = dir_ / "target";
  fs::create_directories(target / "sub" / "deeper");
  WriteWholeFile(target / "a.txt", "a");
  WriteWholeFile(target / "sub" / "deeper" / "b.txt", "b");
  // ClearFolder must still remove read-only files and the contents of a folder that has no write
  // permission.
  fs::permissions(target / "a.txt", fs::perms::owner_read, fs::perm_options::replace);
  fs::permissions(target / "sub" / "deeper" / "b.txt", fs::perms::owner_read, fs::perm_options::replace);
  fs::permissions(target / "sub" / "deeper", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  // A symlink inside the target points to a folder outside it. Only the link may be removed, not
  // what it points to.
  fs::create_directory_symlink(outside, target / "link");

  ClearFolder(target);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(ReadWholeFile(outside / "keep.txt"), "keep");  // the link was not followed

  // A missing folder is not an error, but a path that names a file throws.
  EXPECT_NO_THROW(ClearFolder(dir_ / "missing"));
  EXPECT_ANY_THROW(ClearFolder(outside / "keep.txt"));
}

}  // namespace
}  // namespace wm
