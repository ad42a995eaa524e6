// The report commands of the executable (report, roster, details) end to end
// on a demo program folder: PDF through pdftotext, CSV and XLSX files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Fixtures.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;

namespace {

struct ProcessResult {
  int code;
  std::string out;
};

ProcessResult RunLine(const std::string& line) {
  ProcessResult r{-1, {}};
  FILE* p = ::popen((line + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

class ReportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunLine("command -v pdftotext").out.empty()) GTEST_SKIP() << "pdftotext is not installed";
    if (RunLine(cli_ + " --help").out.find("report --user") == std::string::npos)
      GTEST_SKIP() << "winmirl-cli was built without the report commands";
    // The executable works on today's work month.
    month_ = CurrentWorkMonth();
    if (month_ > "11712") GTEST_SKIP() << "the demo salary-point table ends in 117";
    fixtures::MakeDemoFolder(folder_.path());
    ASSERT_EQ(Clerk("init-account --user clerk1 --name Wang --tel 02-1", false).code, 0);
    ASSERT_EQ(Clerk("add-agency 3790000000").code, 0);
    const fs::path csv = folder_.path() / "changes.csv";
    std::ofstream(csv) << "kind,idno,name,birth,date,category,levk,leve,reason\n"
                       << "join,A123456789,王小明,0700101," << month_ << "01,1,1,0190,C\n";
    const ProcessResult posted = Clerk("post '" + csv.string() + "' --agency 3790000000 --month " + month_);
    ASSERT_EQ(posted.code, 0) << posted.out;
  }

  ProcessResult Clerk(const std::string& args, bool user = true) {
    return RunLine("WINMIRL_PASSWORD=abc123 " + cli_ + " --folder '" + folder_.path().string() + "' " + args +
                   (user && args.find("--user") == std::string::npos ? " --user clerk1" : ""));
  }
  std::string Month() const { return " --agency 3790000000 --month " + month_; }
  std::string Out(const std::string& name) const { return (folder_.path() / name).string(); }

  std::string cli_ = WM_CLI_PATH;
  std::string month_;
  test::TempFolder folder_{"wm_clirep"};
};

}  // namespace

TEST_F(ReportCommands, ReportWritesTheContributionListOfEachCopy) {
  ProcessResult r = Clerk("report --copy 1 --pdf '" + Out("copy1.pdf") + "'" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find(Out("copy1.pdf")), std::string::npos);
  std::string text = Squeeze(RunLine("pdftotext -layout '" + Out("copy1.pdf") + "' -").out);
  for (const char* expected : {"公務人員Tarvane繳費清單", "機關代碼：3790000000", "一、繳費存款單", "新台幣",
                               "第一聯:由收款機關彙送公務人員Tarvane管理局", "A123******", "第1頁 共1頁"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  EXPECT_EQ(text.find("A123456789"), std::string::npos);

  r = Clerk("report --copy 3 --kind 1 --json --pdf '" + Out("copy3.pdf") + "'" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"files\":[\"" + Out("copy3.pdf") + "\"]"), std::string::npos) << r.out;
  text = Squeeze(RunLine("pdftotext -layout '" + Out("copy3.pdf") + "' -").out);
  EXPECT_NE(text.find("第三聯:由代收金融機構留存"), std::string::npos);
  EXPECT_EQ(text.find("二、整月繳費清單"), std::string::npos);
}

TEST_F(ReportCommands, RosterAndDetailsWriteTheirFiles) {
  ProcessResult r = Clerk("roster --csv '" + Out("roster.csv") + "' --pdf '" + Out("roster.pdf") + "'" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string csv = ReadWholeFile(Out("roster.csv"));
  EXPECT_NE(csv.find("作業月份,身分證字號,姓名,出生日期,俸點類別,俸點,加入日期\r\n"), std::string::npos);
  EXPECT_NE(csv.find(month_ + ",A123456789,王小明,070年01月01日,"), std::string::npos) << csv;
  EXPECT_NE(Squeeze(RunLine("pdftotext -layout '" + Out("roster.pdf") + "' -").out).find("公務人員Tarvane參加人員名冊"),
            std::string::npos);

  r = Clerk("details --xlsx '" + Out("details.xlsx") + "'" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(fs::exists(Out("details.xlsx")));
}

TEST_F(ReportCommands, BadOptionsAreUsageErrors) {
  EXPECT_EQ(Clerk("report --copy 4 --pdf '" + Out("x.pdf") + "'" + Month()).code, 2);
  EXPECT_EQ(Clerk("report --copy 1" + Month()).code, 2);
  EXPECT_EQ(Clerk("roster" + Month()).code, 2);
  EXPECT_EQ(Clerk("roster --copy 1 --pdf '" + Out("x.pdf") + "'" + Month()).code, 2);
  EXPECT_EQ(Clerk("report --copy 1 --pdf /nonexistent/dir/x.pdf" + Month()).code, 2);
  EXPECT_FALSE(fs::exists(Out("x.pdf")));
}
