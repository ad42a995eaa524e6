#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/Text.h"

namespace wm {
namespace {
namespace fs = std::filesystem;

TEST(Cp950Test, RoundTripOfChineseAsciiAndEuro) {
  const std::string text = "中文ABC€ 一二三〝〞";
  std::string big5 = Utf8ToCp950(text);
  EXPECT_EQ(big5.substr(0, 9),
            "\xA4\xA4\xA4\xE5"
            "ABC\xA3\xE1");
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

TEST(TextTest, PaddingCountsCp950BytesAndNeverTruncates) {
  EXPECT_EQ(PadLeft("中a", 5), "  中a");
  EXPECT_EQ(PadLeft("12", 5, '0'), "00012");
  EXPECT_EQ(PadRight("中文", 6), "中文  ");
  EXPECT_EQ(PadRight("中文", 4), "中文");
  EXPECT_EQ(PadRight("中文字", 4), "中文字");
  EXPECT_EQ(PadLeft("abcdef", 3), "abcdef");
  EXPECT_EQ(Cp950Width(PadRight("王小明", 18)), 18u);
}

TEST(TextTest, WrapAtWidthKeepsDoubleByteCharactersWhole) {
  EXPECT_EQ(WrapAtWidth("中文字", 4), "中文\r\n字");
  EXPECT_EQ(WrapAtWidth("a中文", 4), "a中\r\n文");
  EXPECT_EQ(WrapAtWidth("abcdefgh", 3), "abc\r\ndef\r\ngh");
  EXPECT_EQ(WrapAtWidth("中", 1), "中");  // wider than the width: alone on its line
  EXPECT_EQ(WrapAtWidth("ab\r\ncdef", 3), "ab\r\ncde\r\nf");
  EXPECT_EQ(WrapAtWidth("", 4), "");
}

TEST(TextTest, LineBreaksAndCharacters) {
  EXPECT_EQ(RemoveLineBreaks("a\r\n中\n文\r"), "a中文");
  EXPECT_EQ(Utf8Length("a中文€"), 4u);
  EXPECT_EQ(ReverseText("中a文"), "文a中");
  EXPECT_EQ(ReverseText(""), "");
  EXPECT_EQ(LeftText("中文abc", 3), "中文a");
  EXPECT_EQ(LeftText("中文", 5), "中文");
  EXPECT_EQ(RightText("中文abc", 4), "文abc");
  EXPECT_EQ(RightText("中文", 5), "中文");
  EXPECT_EQ(RightText("中文", 0), "");
  EXPECT_EQ(Trim(" \t中 文\r\n"), "中 文");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_TRUE(FitsBytes("王小明", 9));
  EXPECT_FALSE(FitsBytes("王小明a", 9));
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8("中文")), "中文");
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("wm_text_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(FileTest, WholeFileRoundTripIsByteExact) {
  std::string bytes("a\r\n中\0\xFF", 8);
  WriteWholeFile(dir_ / "f.bin", bytes);
  EXPECT_EQ(ReadWholeFile(dir_ / "f.bin"), bytes);
  WriteWholeFile(dir_ / "f.bin", "x");  // overwritten, not appended
  EXPECT_EQ(ReadWholeFile(dir_ / "f.bin"), "x");
  EXPECT_ANY_THROW(ReadWholeFile(dir_ / "missing"));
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
  fs::permissions(target / "a.txt", fs::perms::owner_read, fs::perm_options::replace);
  fs::permissions(target / "sub" / "deeper" / "b.txt", fs::perms::owner_read, fs::perm_options::replace);
  fs::permissions(target / "sub" / "deeper", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  fs::create_directory_symlink(outside, target / "link");

  ClearFolder(target);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(ReadWholeFile(outside / "keep.txt"), "keep");  // the link was not followed

  EXPECT_NO_THROW(ClearFolder(dir_ / "missing"));
  EXPECT_ANY_THROW(ClearFolder(outside / "keep.txt"));
}

}  // namespace
}  // namespace wm
