#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/ChangeCsv.h"
#include "cli/Cli.h"
#include "cli/Csv.h"
#include "cli/Json.h"

using namespace wm::cli;

// Options are accepted before and after the command word, both as "--name value" and as
// "--name=value"; words that are not options and come after the command become operands, here only
// the CSV file name.
TEST(CliArguments, OptionsAnywhereInBothForms) {
  Options o = ParseArguments({"--folder", "/srv/winmirl", "post", "--user=clerk", "changes.csv", "--agency",
                              "3790000000", "--month=11512", "--json"});
  EXPECT_EQ(o.command, "post");
  EXPECT_EQ(o.folder, std::filesystem::path("/srv/winmirl"));
  EXPECT_EQ(o.user, "clerk");
  EXPECT_EQ(o.agency, "3790000000");
  EXPECT_EQ(o.month, "11512");
  EXPECT_EQ(o.operands, std::vector<std::string>{"changes.csv"});
  EXPECT_TRUE(o.json);

  // --out is kept as a path, check-declaration takes its file as an operand, and with no --folder
  // given the folder stays unset rather than empty.
  o = ParseArguments({"declare", "--user", "u", "--agency", "a", "--month", "11512", "--out", "/tmp"});
  EXPECT_EQ(o.out, std::filesystem::path("/tmp"));
  o = ParseArguments({"check-declaration", "37900000.00X"});
  EXPECT_EQ(o.operands.front(), "37900000.00X");
  EXPECT_FALSE(o.folder.has_value());
  // Help is asked for three ways: the --help option, the word help in place of a command, and -h
  // after a command.
  EXPECT_TRUE(ParseArguments({"--help"}).help);
  EXPECT_TRUE(ParseArguments({"help"}).help);
  EXPECT_TRUE(ParseArguments({"post", "-h"}).help);
}

// Each argument list must throw UsageError with exactly the message given; the messages name the
// unknown word, the missing value, or the option that does not apply to the command.
TEST(CliArguments, RefusesWhatDoesNotFit) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"agencies", "--usr", "x"}, "unknown option --usr"},
      {{"agencies", "--user"}, "--user needs a value"},
      {{"agencies", "--user="}, "--user needs a value"},
      {{"agencies", "--json=yes", "--user", "x"}, "--json takes no value"},
      {{"agencies"}, "agencies needs --user"},
      {{"post", "--user", "x", "--agency", "a", "f.csv"}, "post needs --month"},
      {{"post", "--user", "x", "--agency", "a", "--month", "11512"}, "post needs FILE.csv"},
      {{"post", "--user", "x", "--agency", "a", "--month", "11512", "a.csv", "b.csv"}, "post needs FILE.csv"},
      {{"compute", "--user", "x", "--agency", "a", "--month", "11512", "--out", "/tmp"},
       "--out does not apply to compute"},
      {{"check-declaration", "--user", "x", "f"}, "--user does not apply to check-declaration"},
      {{"agencies", "--user", "x", "extra"}, "agencies takes no operand (\"extra\")"},
      {{"init-account", "--user", "x", "--name", "n"}, "init-account needs --tel"},
  };
  // ADD_FAILURE rather than FAIL, so one wrongly accepted case does not stop the loop from
  // checking the rest.
  for (const auto& c : cases) {
    try {
      ParseArguments(c.args);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The help text must name the password variable, every command, the --json switch and the exit
// codes.
TEST(CliHelp, NamesThePasswordVariableColumnsAndExitCodes) {
  const std::string help = HelpText();
  for (const char* text : {"WINMIRL_PASSWORD", "init-account", "add-agency", "post", "compute", "declare",
                           "check-declaration", "--json", "Exit codes"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
  // Each change-file column must be listed with a two-space indent, so a column name that only
  // turns up inside other prose does not count.
  for (const CsvColumn& c : ChangeCsvColumns()) EXPECT_NE(help.find(std::string("  ") + c.name), std::string::npos);
}

// The byte-order mark is skipped and CRLF endings are accepted. A fully blank line yields no
// record. Quoted fields keep their commas, doubled quotes and line breaks. A last line with no
// newline still ends in an empty field.
TEST(Csv, QuotesLineBreaksAndBlankLines) {
  const std::string text =
      "\xEF\xBB\xBF"
      "kind,name\r\n"
      "join,\"王, 小明\"\r\n"
      "\r\n"
      "join,\"say \"\"hi\"\"\nnext line\"\n"
      "join,";
  auto records = ParseCsv(text);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].fields, (std::vector<std::string>{"kind", "name"}));
  EXPECT_EQ(records[1].fields, (std::vector<std::string>{"join", "王, 小明"}));
  EXPECT_EQ(records[1].line, 2u);
  EXPECT_EQ(records[2].fields, (std::vector<std::string>{"join", "say \"hi\"\nnext line"}));
  EXPECT_EQ(records[2].line, 4u);
  EXPECT_EQ(records[3].line, 6u);
  EXPECT_EQ(records[3].fields, (std::vector<std::string>{"join", ""}));

  try {
    ParseCsv("a,b\nx,\"open\n\n");
    FAIL() << "accepted";
  } catch (const CsvError& e) {
    EXPECT_EQ(e.line(), 2u);
  }
  // Text after a closing quote in the same field is refused.
  EXPECT_THROW(ParseCsv("a,\"b\"c\n"), CsvError);
}

// Text that is not valid UTF-8 is refused whole. The error carries the line of the first bad byte
// and mentions UTF-8. This holds in a header, after a quoted line break, and when a multi-byte
// sequence is cut off at the end.
TEST(Csv, TextThatIsNotUtf8IsRefusedWholeWithTheLineOfTheFirstBadByte) {
  struct Case {
    const char* label;
    std::string text;
    size_t line;
  } cases[] = {
      // 王小明 saved as Big5 by a spreadsheet.
      {"Big5 name", "kind,idno,name\njoin,A123456789,ok\njoin,B223456782,\xA4\xFD\xA4\x70\xA9\xFA\n", 3},
      {"in the header", "kind,\xB1\x6D\xA6\x57\n", 1},
      {"after a quoted line break", "kind,name\njoin,\"a\nb\"\njoin,\xFF\n", 4},
      {"cut at the end", "kind,name\njoin,王\xE5", 2},
  };
  for (const Case& c : cases) {
    try {
      ParseCsv(c.text);
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const CsvError& e) {
      EXPECT_EQ(e.line(), c.line) << c.label << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("UTF-8"), std::string::npos) << e.what();
    }
    // ReadChangeRows goes through the same check, so such a file never reaches the row rules.
    EXPECT_THROW(ReadChangeRows(c.text), CsvError) << c.label;
  }
  // Control characters are UTF-8: they reach the posting rules, which refuse them.
  auto records = ParseCsv(std::string("kind,name\njoin,\"a\0b\"\n", 21));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].fields[1], std::string("a\0b", 3));
}

// Header names are trimmed and matched regardless of case, and a row of only empty fields is
// skipped. Each row keeps its file line (2 and 4 here). A short row is returned with a fault
// instead of throwing, so it can be refused in the report beside the others.
TEST(ChangeCsv, HeaderIsCheckedAndRowsKeepTheirLines) {
  std::vector<ChangeRow> rows = ReadChangeRows(
      "IDNO, Kind ,leve\n"
      "A123456789,join,0190\n"
      ",,\n"
      "B223456782,salary\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].row, 2u);
  EXPECT_EQ(rows[0].idno, "A123456789");
  EXPECT_EQ(rows[0].kind, "join");
  EXPECT_EQ(rows[0].leve, "0190");
  EXPECT_TRUE(rows[0].fault.empty());
  EXPECT_EQ(rows[1].row, 4u);
  EXPECT_FALSE(rows[1].fault.empty());  // two fields under a header of three

  // Each of these headers is refused for the whole file: an unknown column, a repeated column, a
  // header without kind, and empty text.
  for (const char* bad : {"kind,idno,colour\n", "kind,kind,idno\n", "idno,name\n", ""}) {
    EXPECT_THROW(ReadChangeRows(bad), CsvError) << bad;
  }
}

TEST(Json, EscapesAndNests) {
  EXPECT_EQ(JsonString("a\"b\\c\n\x01王"), "\"a\\\"b\\\\c\\n\\u0001王\"");
  JsonWriter j;
  j.BeginObject().Member("n", 5).Key("list").BeginArray().Int(1).String("x").BeginObject().EndObject().EndArray();
  j.Member("ok", true).Key("none").Null().EndObject();
  EXPECT_EQ(j.str(), "{\"n\":5,\"list\":[1,\"x\",{}],\"ok\":true,\"none\":null}");
}
