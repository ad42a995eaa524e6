// winmirl-cli explain on a demo program folder: the text a clerk reads and
// the JSON for tools, both ending in the figures the change list stores.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "calc/Explain.h"
#include "cli/Cli.h"
#include "cli/CliDriver.h"
#include "cli/ExplainCommands.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "store/Db.h"
#include "store/Session.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::cli;

namespace {

constexpr const char* kAgencyCode = "3790000000";
constexpr const char* kMonth = "11512";
constexpr const char* kPassword = "abc123";

using Result = CliResult;

// The fixture posts three rows into month 11512. A joins on 1151201 at point 0190 and changes to
// 0200 on 1151215. B joined back on 1151110 at point 0280. SetUp leaves the month uncomputed.
class ExplainCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered before any Cli call, so the in-process driver knows the explain command.
    RegisterExplainCommands();
    fixtures::MakeDemoFolder(folder_.path());
    // init-account reads the password from the stdin lines; later calls pass it through the
    // variable argument instead.
    ASSERT_EQ(Cli({"init-account", "--user", "clerk1", "--name", "王小明", "--tel", "02-2345-6789"}, {kPassword}).code,
              kExitOk);
    ASSERT_EQ(AsClerk({"add-agency", kAgencyCode}).code, kExitOk);
    const fs::path csv = folder_.path() / "changes.csv";
    WriteWholeFile(csv,
                   "kind,idno,name,birth,date,category,levk,leve,reason\n"
                   "join,A123456789,王小明,0700101,1151201,1,1,0190,C\n"
                   "salary,A123456789,,,1151215,,,0200,A\n"
                   "join,B223456782,林美,0750315,1151110,1,1,0280,C\n");
    const Result r = AsClerk({"post", csv.string(), "--agency", kAgencyCode, "--month", kMonth});
    ASSERT_EQ(r.code, kExitOk) << r.out << r.err;
  }

  // Runs the CLI in process against the test folder with the fixed clock, optional stdin lines and
  // an optional password variable.
  Result Cli(std::vector<std::string> args, std::deque<std::string> stdinLines = {},
             std::optional<std::string> variable = std::nullopt) {
    return RunCliIn(folder_.path(), &clock_, args, std::move(stdinLines), std::move(variable));
  }
  // Appends --user clerk1 at the end of the arguments and supplies the password as the variable,
  // with no stdin.
  Result AsClerk(std::vector<std::string> args) {
    args.insert(args.end(), {"--user", "clerk1"});
    return Cli(args, {}, kPassword);
  }
  // With json set, --json is appended after the identity number.
  Result Explain(const std::string& idno, bool json = false) {
    std::vector<std::string> args = {"explain", "--agency", kAgencyCode, "--month", kMonth, "--idno", idno};
    if (json) args.push_back("--json");
    return AsClerk(args);
  }
  // The stored change-list rows of the person: "CUPDK CDAYS CREAL CSMON CDMON".
  std::vector<std::vector<std::string>> Stored(const std::string& idno) {
    // Reads the rows the way the program stores them. It opens the system database for the folder,
    // looks up the agency added in SetUp, and opens that agency's database by its resolved path
    // and password.
    Session s;
    s.programFolder = folder_.path();
    TDM1 dm(s);
    EXPECT_TRUE(dm.OpenSystemDatabase().ok);
    std::optional<AgencyDatabase> a = dm.GetAgencyDatabase(kAgencyCode);
    Db db(s.Resolve(std::string_view(a->path)).string(), a->password);
    // Ordering by rowid returns the rows in the order they were written, so rows[0] is the joining
    // and rows[1] the salary change.
    Stmt st = db.Prepare("select CUPDK, CDAYS, CREAL, CSMON, CDMON from CLIST where CIDNO = :id order by rowid");
    st.Bind(":id", idno);
    std::vector<std::vector<std::string>> rows;
    while (st.Step()) rows.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4)});
    return rows;
  }

  test::TempFolder folder_{"wmexplain"};
  // The fixed date falls inside work month 11512 (ROC year 115 is 2026), so the outcome does not
  // depend on the day the test runs.
  FixedClock clock_{{2026, 12, 15}};
};

// Explains the same person before and after compute. Every figure asserted in the text and JSON is
// taken from the stored CLIST row, not from constants.
TEST_F(ExplainCommand, TextAndJsonEndInTheStoredRows) {
  // Before the month is computed the explanation says the list is not current.
  Result r = Explain("A123456789");
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.out.find("本月異動清單尚未依目前經歷重新計算"), std::string::npos) << r.out;

  ASSERT_EQ(AsClerk({"compute", "--agency", kAgencyCode, "--month", kMonth}).code, kExitOk);
  const auto rows = Stored("A123456789");
  ASSERT_EQ(rows.size(), 2u);  // the joining on the 1st, the salary change on the 15th
  const auto& change = rows[1];
  ASSERT_EQ(change[0], "1");
  // CDAYS 14 is the days 1 through 14 of December, before the point change takes effect on the
  // 15th.
  ASSERT_EQ(change[1], "14");

  r = Explain("A123456789");
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const std::string& text = r.out;
  // After compute the "not yet recalculated" note must be gone.
  EXPECT_EQ(text.find("尚未依目前經歷"), std::string::npos) << text;
  // rfind with position 0 returns 0 only when the text starts with this heading.
  EXPECT_EQ(text.rfind("A123456789 王小明　115年12月 異動清單金額說明\n", 0), 0u) << text;
  EXPECT_NE(text.find("異動：加入　生效日 115年12月01日"), std::string::npos) << text;
  EXPECT_NE(text.find("整月清單：本月加入 +1"), std::string::npos) << text;
  EXPECT_NE(text.find("異動：變更俸點　生效日 115年12月15日"), std::string::npos) << text;
  // The days before the change, at the difference of the two points.
  EXPECT_NE(text.find("計 115年12月01日–115年12月14日 俸點0200 改為 俸點0190 之差額"), std::string::npos) << text;
  EXPECT_NE(text.find("115年12月01日–115年12月14日 共14日 / 31日 × (俸點0190 月繳"), std::string::npos) << text;
  // The result line is rebuilt from the stored CREAL, CSMON and CDMON through Grouped. So the text
  // must end in exactly the figures in the database.
  const std::string result = "結果：日數 14　提撥總額 " + Grouped(std::stoll(change[2])) + "　自繳 " +
                             Grouped(std::stoll(change[3])) + "　政府撥繳 " + Grouped(std::stoll(change[4]));
  EXPECT_NE(text.find(result), std::string::npos) << text;

  r = Explain("A123456789", true);
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const std::string& json = r.out;
  EXPECT_NE(json.find("\"listCurrent\":true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"handler\":\"joining\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"handler\":\"salary-change\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"routine\":\"difference\""), std::string::npos) << json;
  // The JSON must carry the same four stored values, in this key order, on one object.
  EXPECT_NE(json.find("\"CDAYS\":14,\"CREAL\":" + change[2] + ",\"CSMON\":" + change[3] + ",\"CDMON\":" + change[4]),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"column\":\"MADDS\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"rule\":\"nearest, ties to even\""), std::string::npos) << json;
  // The only newline is the last character, so the whole document is one line.
  EXPECT_EQ(json.find('\n'), json.size() - 1);  // one line

  // The retroactive joiner: November and the month's row both explained from the table.
  const auto joiner = Stored("B223456782");
  // B has a single row, although the joining lies in November.
  ASSERT_EQ(joiner.size(), 1u);
  r = Explain("B223456782");
  // November 10 through 30 is 21 of November's 30 days.
  EXPECT_NE(r.out.find("115年11月10日–115年11月30日 共21日 / 30日 × 俸點0280"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("結果：日數 " + joiner[0][1] + "　提撥總額 " + Grouped(std::stoll(joiner[0][2]))),
            std::string::npos)
      << r.out;
}

// With --backpay the text has three sections in order: the old table, the adjusted table, then
// their difference.
TEST_F(ExplainCommand, BackPayExplainsTheMonthUnderBothTables) {
  Result r = AsClerk({"explain", "--agency", kAgencyCode, "--month", kMonth, "--idno", "A123456789", "--backpay"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const size_t old = r.out.find("【調整前俸額表(salaORI)】"), now = r.out.find("【調整後俸額表】"),
               diff = r.out.find("【差額(調整後 − 調整前)】");
  ASSERT_NE(old, std::string::npos) << r.out;
  ASSERT_NE(now, std::string::npos) << r.out;
  ASSERT_NE(diff, std::string::npos) << r.out;
  EXPECT_LT(old, now);
  EXPECT_LT(now, diff);
  // The search starts at diff, so point 0200 must appear inside the difference section.
  EXPECT_NE(r.out.find("異動類別1 俸點0200：", diff), std::string::npos) << r.out;
  r = AsClerk({"explain", "--agency", kAgencyCode, "--month", kMonth, "--idno", "A123456789", "--backpay", "--json"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.out.find("\"lines\":[{\"DDKIND\":"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"old\":{\"month\":\"11512\""), std::string::npos) << r.out;
}

// Without --idno the command is a usage error, reported on stderr.
TEST_F(ExplainCommand, NeedsAnIdentityNumber) {
  const Result r = AsClerk({"explain", "--agency", kAgencyCode, "--month", kMonth});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_NE(r.err.find("explain needs --idno"), std::string::npos) << r.err;
}

}  // namespace
