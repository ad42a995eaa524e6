// The report commands of the executable (report, roster, details) end to end
// on a demo program folder: PDF through pdftotext, CSV and XLSX files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Fixtures.h"
#include "common/Text.h"
#include "reports_ui/XlsxCells.h"
#include "support/AgencyFixture.h"
#include "support/Process.h"

namespace fs = std::filesystem;
using namespace wm;

namespace {

using test::ProcessResult;
using test::RunLine;

// Collapses runs of spaces into one, so the padding pdftotext -layout puts between columns does
// not break matching; "a   b" becomes "a b".
std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

// The tests are skipped when pdftotext is missing or the help text lacks the report commands.
// Otherwise two joiners are posted on the first of the month: A in category 1 and B in category 2.
// Nothing is computed here.
class ReportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // command -v prints a path only when the program is found, so empty output means it is absent.
    if (RunLine("command -v pdftotext").out.empty()) GTEST_SKIP() << "pdftotext is not installed";
    if (RunLine(cli_ + " --help").out.find("report --user") == std::string::npos)
      GTEST_SKIP() << "winmirl-cli was built without the report commands";
    fixtures::MakeDemoFolder(folder_.path());
    ASSERT_EQ(Clerk("init-account --user clerk1 --name Wang --tel 02-1", false).code, 0);
    ASSERT_EQ(Clerk("add-agency 3790000000").code, 0);
    const fs::path csv = folder_.path() / "changes.csv";
    std::ofstream(csv) << "kind,idno,name,birth,date,category,levk,leve,reason\n"
                       << "join,A123456789,王小明,0700101," << month_ << "01,1,1,0190,C\n"
                       << "join,B223456782,林美,0750315," << month_ << "01,2,1,0280,C\n";
    const ProcessResult posted = Clerk("post '" + csv.string() + "' --agency 3790000000 --month " + month_);
    ASSERT_EQ(posted.code, 0) << posted.out;
  }

  // Same shell line as the other CLI tests: the password in the environment, and --user clerk1
  // appended unless user is false or a user is already named.
  ProcessResult Clerk(const std::string& args, bool user = true) {
    return RunLine("WINMIRL_PASSWORD=abc123 " + cli_ + " --folder '" + folder_.path().string() + "' " + args +
                   (user && args.find("--user") == std::string::npos ? " --user clerk1" : ""));
  }
  std::string Month() const { return " --agency 3790000000 --month " + month_; }
  // Output files go inside the temporary folder, so they are removed with it.
  std::string Out(const std::string& name) const { return (folder_.path() / name).string(); }

  std::string cli_ = WM_CLI_PATH;
  // A fixed work month within the demo salary-point table, not the one of
  // today: the tests give the same files on any day. (The executable checks
  // only that a month is not far ahead of the computer's date.)
  const std::string month_ = "11512";
  test::TempFolder folder_{"wm_clirep"};
};

}  // namespace

// Copy 1 must show the full list with masked identity numbers ("A123******"), and the unmasked
// number must not appear anywhere.
TEST_F(ReportCommands, ReportWritesTheContributionListOfEachCopy) {
  ProcessResult r = Clerk("report --copy 1 --pdf '" + Out("copy1.pdf") + "'" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find(Out("copy1.pdf")), std::string::npos);
  std::string text = Squeeze(RunLine("pdftotext -layout '" + Out("copy1.pdf") + "' -").out);
  for (const char* expected : {"公務人員Tarvane繳費清單", "機關代碼：3790000000", "一、繳費存款單", "新台幣",
                               "第一聯:由收款機關彙送公務人員Tarvane管理局", "A123******", "第1頁 共1頁"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  EXPECT_EQ(text.find("A123456789"), std::string::npos);

  // Copy 3 limited to kind 1 carries the third-copy line but no whole-month list section; the JSON
  // names the one file written.
  r = Clerk("report --copy 3 --kind 1 --json --pdf '" + Out("copy3.pdf") + "'" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"files\":[\"" + Out("copy3.pdf") + "\"]"), std::string::npos) << r.out;
  text = Squeeze(RunLine("pdftotext -layout '" + Out("copy3.pdf") + "' -").out);
  EXPECT_NE(text.find("第三聯:由代收金融機構留存"), std::string::npos);
  EXPECT_EQ(text.find("二、整月繳費清單"), std::string::npos);
}

// The lists carry identity numbers: each file is the owner's alone, also when
// it replaces one that others could read, and nothing is left beside it.
TEST_F(ReportCommands, ListFilesAreOwnerOnly) {
  // Each command writes one kind of file. The same check runs on every case: replaced content,
  // exact owner-only mode, and no leftover .part file.
  const struct {
    const char* command;
    const char* file;
  } cases[] = {
      {"report --copy 1 --pdf", "list.pdf"},   {"roster --pdf", "roster.pdf"},   {"roster --csv", "roster.csv"},
      {"roster --xlsx", "roster.xlsx"},        {"details --pdf", "details.pdf"}, {"details --csv", "details.csv"},
      {"details --xlsx", "details.xlsx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path file = Out(c.file);
    // An earlier file readable by group and others is put in place first, so the command must
    // replace it and narrow its mode.
    WriteWholeFile(file, "an earlier list");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const ProcessResult r = Clerk(std::string(c.command) + " '" + file.string() + "'" + Month());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(ReadWholeFile(file), "an earlier list");
    // Exact equality: any extra bit, such as group read, fails the check.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
  }
}

TEST_F(ReportCommands, RosterAndDetailsWriteTheirFiles) {
  ProcessResult r = Clerk("roster --csv '" + Out("roster.csv") + "' --pdf '" + Out("roster.pdf") + "'" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  // One file for every category: each row says its category.
  const std::string csv = ReadWholeFile(Out("roster.csv"));
  // The CSV is compared byte for byte: a UTF-8 byte order mark, CRLF line ends, and birth and join
  // dates written as ROC year, month and day.
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF"
            "作業月份,身分證字號,姓名,出生日期,俸點類別,俸點,加入日期,身分別\r\n"
            "11512,A123456789,王小明,070年01月01日,俸點,0190,115年12月01日,公務人員\r\n"
            "11512,B223456782,林美,075年03月15日,俸點,0280,115年12月01日,教育人員\r\n");
  const std::string roster = Squeeze(RunLine("pdftotext -layout '" + Out("roster.pdf") + "' -").out);
  EXPECT_NE(roster.find("公務人員Tarvane參加人員名冊"), std::string::npos);
  EXPECT_NE(roster.find("070年01月01日"), std::string::npos) << roster;
  // The raw seven-digit birth date must not leak into the PDF.
  EXPECT_EQ(roster.find("0700101"), std::string::npos) << roster;

  r = Clerk("details --csv '" + Out("details.csv") + "' --xlsx '" + Out("details.xlsx") + "'" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(fs::exists(Out("details.xlsx")));
  const std::string details = ReadWholeFile(Out("details.csv"));
  EXPECT_NE(details.find("作業月份,異動類別,身分證號,姓名,俸薪點(前)類別,俸薪點(前),俸薪點(後)類別,俸薪點(後),"
                         "補繳(退還)總額,個人自繳,政府撥繳,作業原因,身分別\r\n"),
            std::string::npos)
      << details;
  // Both joined on the 1st: zero change rows, one per category.
  EXPECT_NE(details.find("11512,人員加入,A123456789,王小明,,,1,0190,0,0,0,"), std::string::npos) << details;
  // Each row ends in its category name, so rows of both categories are present.
  EXPECT_NE(details.find(",公務人員\r\n"), std::string::npos) << details;
  EXPECT_NE(details.find("11512,人員加入,B223456782,林美,,,1,0280,0,0,0,"), std::string::npos) << details;
  EXPECT_NE(details.find(",教育人員\r\n"), std::string::npos) << details;
  // The workbook: one sheet per category, each row with its category.
  const reportui::XlsxSheet civil(Out("details.xlsx"), 1), teachers(Out("details.xlsx"), 2);
  EXPECT_EQ(civil.At(1, 13), "身分別");
  EXPECT_EQ(civil.Row(2, 13), (std::vector<std::string>{"11512", "人員加入", "A123456789", "王小明", "", "", "1",
                                                        "0190", "0", "0", "0", civil.At(2, 12), "公務人員"}));
  EXPECT_EQ(teachers.At(2, 3), "B223456782");
  EXPECT_EQ(teachers.At(2, 13), "教育人員");
}

// Every call must exit with 2: copy 4, report with no --pdf, roster with no output file, roster
// given --copy, and a PDF in a directory that does not exist. None may leave x.pdf behind.
TEST_F(ReportCommands, BadOptionsAreUsageErrors) {
  EXPECT_EQ(Clerk("report --copy 4 --pdf '" + Out("x.pdf") + "'" + Month()).code, 2);
  EXPECT_EQ(Clerk("report --copy 1" + Month()).code, 2);
  EXPECT_EQ(Clerk("roster" + Month()).code, 2);
  EXPECT_EQ(Clerk("roster --copy 1 --pdf '" + Out("x.pdf") + "'" + Month()).code, 2);
  EXPECT_EQ(Clerk("report --copy 1 --pdf /nonexistent/dir/x.pdf" + Month()).code, 2);
  EXPECT_FALSE(fs::exists(Out("x.pdf")));
}
