// Parental-leave self-payment cases without a screen: case rows of a change
// file through "post", the month's cases through "cases", on a demo program
// folder, in-process through RunCli and once through the built executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "cli/CaseCommands.h"
#include "cli/Cli.h"
#include "cli/CliDriver.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "store/Db.h"
#include "store/Session.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"
#include "support/Process.h"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::cli;

namespace {

// The code must be in the demo agency list, since SetUp adds it with add-agency; it also forms the
// middle of every expected case number.
constexpr const char* kAgencyCode = "3790000000";  // in the demo agency list
constexpr const char* kPassword = "abc123";
// kToday must stay in step with clock_'s day. The case numbers below are built from it, so
// changing one without the other breaks every expected number.
constexpr const char* kToday = "1151215";  // the clock below
// Expected case numbers are today's date, then the agency code, then a three-digit serial. The
// first case posted that day is 001 and the second is 002.
const std::string kFirstCase = std::string(kToday) + kAgencyCode + "001";
const std::string kSecondCase = std::string(kToday) + kAgencyCode + "002";

using Result = CliResult;

// Each test gets a fresh folder with the demo program data, the account clerk1 with kPassword, the
// agency added to it, and a clock fixed to one day.
class CaseCommands : public ::testing::Test {
 protected:
  // The order matters: commands are registered before any RunCli call, and add-agency runs as
  // clerk1, so it needs init-account to have succeeded. init-account reads its password from the
  // stdin lines.
  void SetUp() override {
    RegisterCaseCommands();
    fixtures::MakeDemoFolder(folder_.path());
    ASSERT_EQ(Cli({"init-account", "--user", "clerk1", "--name", "王小明", "--tel", "02-2345-6789"}, {kPassword}).code,
              kExitOk);
    ASSERT_EQ(AsClerk({"add-agency", kAgencyCode}).code, kExitOk);
  }

  // Runs the command in-process against folder_ and the fixed clock. stdinLines answer prompts in
  // order, and variable is the optional value that AsClerk uses to pass the password.
  Result Cli(std::vector<std::string> args, std::deque<std::string> stdinLines = {},
             std::optional<std::string> variable = std::nullopt) {
    return RunCliIn(folder_.path(), &clock_, args, std::move(stdinLines), std::move(variable));
  }
  // --user is appended after the other arguments, which relies on options being accepted anywhere
  // on the line.
  Result AsClerk(std::vector<std::string> args) {
    args.insert(args.end(), {"--user", "clerk1"});
    return Cli(args, {}, kPassword);
  }
  // Writes the change file into the program folder under its own name, then posts it for the given
  // month as clerk1.
  Result Post(const std::string& name, const std::string& text, const std::string& month) {
    const fs::path file = folder_.path() / name;
    WriteWholeFile(file, text);
    return AsClerk({"post", file.string(), "--agency", kAgencyCode, "--month", month});
  }
  // JSON output is the default here. The text form puts its summary count on stderr, which the
  // first test checks.
  Result Cases(const std::string& month, bool json = true) {
    std::vector<std::string> args = {"cases", "--agency", kAgencyCode, "--month", month};
    if (json) args.push_back("--json");
    return AsClerk(args);
  }
  // Opens the agency database directly, not through the CLI, to see what a post wrote. Returns -1
  // when the query yields no value.
  int64_t Count(const std::string& sql) {
    Session s;
    s.programFolder = folder_.path();
    TDM1 dm(s);
    EXPECT_TRUE(dm.OpenSystemDatabase().ok);
    std::optional<AgencyDatabase> a = dm.GetAgencyDatabase(kAgencyCode);
    EXPECT_TRUE(a.has_value());
    Db db(s.Resolve(std::string_view(a->path)).string(), a->password);
    return db.QueryInt(sql).value_or(-1);
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  test::TempFolder folder_{"wmcases"};
  FixedClock clock_{{2026, 12, 15}};
};

// A deferred case opened in 11212 is charged nothing until 11512, which pays
// its first month; a continued case taken over from another agency pays its
// own month; the early single payment is accepted once.
TEST_F(CaseCommands, DeferredCasePaidThirtySixMonthsLaterAndEarlyPaymentOnce) {
  // A joins and leaves in 11212, which gives A a person to open a case for. A's case_join has
  // payment P, giving the deferred case. B's case_join names a former case from another agency.
  // The header is row 1, so the two case rows are rows 4 and 5.
  Result r = Post("start.csv",
                  "kind,idno,name,birth,date,category,levk,leve,reason,end_date,payment,former_case\n"
                  "join,A123456789,王小明,0700101,1121101,1,1,0190,C,,,\n"
                  "leave,A123456789,,,1121201,,,,G,,,\n"
                  "case_join,A123456789,,,1121201,,,,,1131130,P,\n"
                  "case_join,B223456782,林美,,1121210,1,1,0200,,1131231,,11206013760000000004\n",
                  "11212");
  ASSERT_EQ(r.code, kExitOk) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "row 4  A123456789  C/2  1121201  Hno 1  case " + kFirstCase)) << r.out;
  EXPECT_TRUE(Has(r.out, "row 5  B223456782  C/2  1121210  Hno 1  case " + kSecondCase)) << r.out;

  // The deferred case has paymentStart 11512, three years after 11212. Its opening month has no
  // lines and a total of 0.
  r = Cases("11212");
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(Has(r.out, "{\"case\":\"" + kFirstCase +
                             "\",\"idno\":\"A123456789\",\"name\":\"王小明\",\"kind\":\"1\",\"levk\":\"1\","
                             "\"leve\":\"0190\",\"start\":\"1121201\",\"end\":\"1131130\",\"returned\":\"\","
                             "\"payment\":\"P\",\"paymentStart\":\"11512\",\"formerCase\":\"\",\"paidEarly\":false,"
                             "\"event\":{\"hno\":1,\"reason\":\"2\",\"reason1\":\"2\",\"text\":\"加入/遞延三年\","
                             "\"date\":\"1121201\",\"month\":\"11212\"},\"lines\":[],\"total\":0}"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "\"formerCase\":\"11206013760000000004\"")) << r.out;
  // B's continued case is charged for its own month, from its start on 1121210 to the month's end.
  EXPECT_TRUE(Has(r.out, "\"paysFor\":\"11212\",\"start\":\"1121210\",\"end\":\"1121231\"")) << r.out;

  // Nothing of the deferred case in between; its first month in 11512.
  r = Cases("11511");
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(Has(r.out, "\"case\":\"" + kFirstCase)) << r.out;
  EXPECT_FALSE(Has(r.out, "\"paysFor\":\"11212\",\"start\":\"1121201\"")) << r.out;
  // 11512 carries the deferred 11212 line: 1121201 to 1121231, 31 days.
  r = Cases("11512");
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(Has(r.out, "\"paysFor\":\"11212\",\"start\":\"1121201\",\"end\":\"1121231\",\"days\":31")) << r.out;

  // The early single payment once; the second is refused and writes nothing.
  r = Post("early.csv", "kind,idno\ncase_early,A123456789\n", "11512");
  ASSERT_EQ(r.code, kExitOk) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "C/3  1151201")) << r.out;
  // The event count is taken before the refused posts, so the last check can show that they wrote
  // nothing.
  const int64_t events = Count("select count(*) from NUR_HIST");
  r = Post("again.csv", "kind,idno,case\ncase_early,A123456789," + kFirstCase + "\n", "11512");
  EXPECT_EQ(r.code, kExitInvalid);
  EXPECT_EQ(r.out, "row 2  A123456789  此案已提前一次繳\n");
  // B's case is continued, not deferred, so it has no early payment to make.
  r = Post("continued.csv", "kind,idno\ncase_early,B223456782\n", "11512");
  EXPECT_EQ(r.code, kExitInvalid);
  EXPECT_EQ(r.out, "row 2  B223456782  非遞延無提前一次繳金額\n");
  EXPECT_EQ(Count("select count(*) from NUR_HIST"), events);

  // The month's list in text: the early payment's lines in 11512.
  r = Cases("11512", false);
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(
      Has(r.out, kFirstCase + "  A123456789  王小明  1 1/0190  1121201-1151130  遞延三年 11512  退出/提前一次繳"))
      << r.out;
  EXPECT_TRUE(Has(r.err, "2 cases in 11512")) << r.err;
}

TEST_F(CaseCommands, SalaryChangeReturnAndTransferRowsAndTheirRefusals) {
  // One file opens two cases in 11512 and then changes them: a salary change for A, and a return
  // and a transfer for B. The transfer's target agency ends up in HNOTE.
  Result r = Post("cases.csv",
                  "kind,idno,name,date,category,levk,leve,end_date,payment,target_agency\n"
                  "case_join,A123456789,王小明,1151201,1,1,0190,1161130,,\n"
                  "case_join,B223456782,林美,1151201,1,1,0200,1161130,P,\n"
                  "case_salary,A123456789,,1151210,,,0200,,,\n"
                  "case_return,B223456782,,1151215,,,,,,\n"
                  "case_transfer,B223456782,,1151220,,,,,,3760000000\n",
                  "11512");
  ASSERT_EQ(r.code, kExitOk) << r.out << r.err;
  EXPECT_EQ(Count("select count(*) from NUR_HIST where SN = '" + kFirstCase + "'"), 3);
  EXPECT_EQ(Count("select count(*) from NUR_HIST where HADDK = '5' and HADK1 = '5' and HNOTE = '3760000000'"), 1);
  EXPECT_EQ(Count("select count(*) from NUR_MAIN where LEVE = '0200' and SN = '" + kFirstCase + "'"), 1);

  // Refused rows: nothing of the file is written.
  r = Post("bad.csv",
           "kind,idno,name,date,category,levk,leve,end_date,case\n"
           "case_salary,A123456789,,1151205,,,0210,,\n"
           "case_return,B223456782,,1151225,,,,,\n"
           "case_join,C123456781,陳大文,1060810,1,1,0190,1061231,\n"
           "case_exit,A123456789,,1151225,,,,,\n"
           "case_return,A123456789,,1151225,,,,,1151215379000000099\n",
           "11512");
  EXPECT_EQ(r.code, kExitInvalid);
  EXPECT_EQ(r.out,
            "row 2  A123456789  俸點變更日期不得小於前筆加入生效日期(1151210)，如需整段變俸，生效日期請輸入1151210\n"
            "row 3  B223456782  此案已退離，請查明!\n"
            "row 4  C123456781  育嬰全額自繳起日不可小於106年08月11日，請重新輸入\n"
            "row 5  A123456789  異動別「case_exit」有誤 (join, salary, leave, other)\n"
            "row 6  A123456789  查無此案號\n")
      << r.out;
  // Six events remain, the same number the first file left, so the refused file added none.
  EXPECT_EQ(Count("select count(*) from NUR_HIST"), 6);

  // Usage: the category must be 1, 2 or 3.
  r = AsClerk({"cases", "--agency", kAgencyCode, "--month", "11512", "--kind", "4"});
  EXPECT_EQ(r.code, kExitUsage);
}

// The executable registers the command.
TEST_F(CaseCommands, TheExecutableListsCases) {
  // Runs the built executable through a shell line, with the password in WINMIRL_PASSWORD and the
  // folder quoted. The folder has no cases posted, so the expected list is empty with a total of
  // 0.
  const std::string line = std::string("WINMIRL_PASSWORD=") + kPassword + " " + WM_CLI_PATH + " --folder '" +
                           folder_.path().string() + "' cases --user clerk1 --agency " + kAgencyCode +
                           " --month 11512 --json";
  const std::string out = test::RunLine(line).out;
  EXPECT_TRUE(Has(out, "{\"agency\":\"3790000000\",\"month\":\"11512\",\"cases\":[],\"total\":0}")) << out;
}

}  // namespace
