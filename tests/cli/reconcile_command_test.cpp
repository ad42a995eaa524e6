// winmirl-cli reconcile on a demo program folder: a month whose previous
// month was never computed is refused plainly, a first month is compared with
// zero, and a month's lines (text, JSON, CSV) add up to the difference of the
// stored payable totals.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "cli/Cli.h"
#include "cli/CliDriver.h"
#include "cli/Csv.h"
#include "cli/ReconcileCommands.h"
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
constexpr const char* kPassword = "abc123";

using Result = CliResult;

// November posts two joiners, A at 0190 and B at 0280. December moves A to 0200, B leaves and C
// joins. No month is computed in SetUp, so the first test meets an uncomputed November.
class ReconcileCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterReconcileCommands();
    fixtures::MakeDemoFolder(folder_.path());
    // No --user here, since the account is being created; Cli supplies the password both as a
    // stdin line and as the variable.
    ASSERT_EQ(Cli({"init-account", "--user", "clerk1", "--name", "王小明", "--tel", "02-2345-6789"}).code, kExitOk);
    ASSERT_EQ(AsClerk({"add-agency", kAgencyCode}).code, kExitOk);
    Post("11511",
         "join,A123456789,王小明,0700101,1151101,1,1,0190,C\n"
         "join,B223456782,林美,0750315,1151101,1,1,0280,C\n");
    Post("11512",
         "salary,A123456789,,,1151201,,,0200,A\n"
         "leave,B223456782,,,1151201,,,,B\n"
         "join,C123456781,張三,0800101,1151201,1,1,0190,C\n");
  }

  // Each month gets its own CSV, e.g. changes11511.csv, with the shared header prepended before
  // posting.
  void Post(const std::string& month, const std::string& rows) {
    const fs::path csv = folder_.path() / ("changes" + month + ".csv");
    WriteWholeFile(csv, "kind,idno,name,birth,date,category,levk,leve,reason\n" + rows);
    const Result r = AsClerk({"post", csv.string(), "--agency", kAgencyCode, "--month", month});
    ASSERT_EQ(r.code, kExitOk) << r.out << r.err;
  }

  Result Cli(std::vector<std::string> args) {
    return RunCliIn(folder_.path(), &clock_, args, {kPassword}, std::string(kPassword), true);
  }
  Result AsClerk(std::vector<std::string> args) {
    args.insert(args.end(), {"--user", "clerk1"});
    return Cli(args);
  }
  // Extra options go after --month, in the order given.
  Result Reconcile(const std::string& month, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"reconcile", "--agency", kAgencyCode, "--month", month};
    args.insert(args.end(), more.begin(), more.end());
    return AsClerk(args);
  }
  // MSRMONY of the stored month and kind (0 when there is no row).
  int64_t Payable(const std::string& month, const std::string& kind) {
    // Reads MSRMONY through the agency database opened the same way the program opens it;
    // value_or(0) turns a missing month or kind into 0.
    Session s;
    s.programFolder = folder_.path();
    TDM1 dm(s);
    EXPECT_TRUE(dm.OpenSystemDatabase().ok);
    std::optional<AgencyDatabase> a = dm.GetAgencyDatabase(kAgencyCode);
    Db db(s.Resolve(std::string_view(a->path)).string(), a->password);
    return db.QueryInt("select MSRMONY from MONEY where MPRDT = :m and MKIND = :k", {{":m", month}, {":k", kind}})
        .value_or(0);
  }

  test::TempFolder folder_{"wmreconcile"};
  FixedClock clock_{{2026, 12, 15}};
};

// The order matters. December is tried first while November is uncomputed and must fail.
// Reconciling November then computes it. Only after that can December be compared.
TEST_F(ReconcileCommand, MissingLastMonthFirstMonthAndAMonthThatAddsUp) {
  // December before November was ever computed: said plainly, nothing written.
  const fs::path csv = folder_.path() / "reconcile.csv";
  Result r = Reconcile("11512", {"--csv", csv.string()});
  EXPECT_EQ(r.code, kExitFailed) << r.out << r.err;
  EXPECT_NE(r.err.find("上月(115年11月)尚未計算，無法與上月比較；請先預覽115年11月之報表，再重新比較。"),
            std::string::npos)
      << r.err;
  // The refused run must not leave a CSV behind.
  EXPECT_FALSE(fs::exists(csv));

  // November is the agency's first month: against zero (and computed first).
  r = Reconcile("11511");
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // The first month is compared with October as zero, and both joiners appear as increases.
  EXPECT_EQ(r.out.rfind("115年11月與115年10月比較（首月，與零比較）\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("整月繳費人員增加：加入（初任）"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("A123456789 王小明"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("B223456782 林美"), std::string::npos) << r.out;

  // December against November.
  r = Reconcile("11512", {"--csv", csv.string()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  for (const char* text : {"整月俸點變更：類1 俸點0190 → 類1 俸點0200", "整月繳費人員減少：退離（退休）",
                           "整月繳費人員增加：加入（初任）", "C123456781 張三"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  // The CSV's path is announced on stderr, keeping stdout for the report.
  EXPECT_NE(r.err.find("已寫入CSV檔：" + csv.string()), std::string::npos) << r.err;

  // The CSV: the persons of each line add up to it, the lines to the
  // difference of the stored totals.
  ASSERT_TRUE(fs::exists(csv));
  // Group read is cleared because the file holds identity numbers.
  EXPECT_EQ(fs::status(csv).permissions() & fs::perms::group_read, fs::perms::none);  // identity numbers
  const std::vector<CsvRecord> records = ParseCsv(ReadWholeFile(csv));
  ASSERT_GT(records.size(), 2u);
  EXPECT_EQ(records[0].fields[2], "差異原因");
  std::map<std::string, int64_t> lineSum, personSum;
  std::map<std::string, int64_t> kindLines, kindTotal;
  // Rows are told apart by their fields. A third field of "總計實繳金額(E)" marks a kind's total, an
  // empty fifth field marks a line of causes, and anything else is a person under a line. Lines
  // are keyed by kind plus line name.
  for (size_t i = 1; i < records.size(); ++i) {
    const std::vector<std::string>& f = records[i].fields;
    ASSERT_EQ(f.size(), 12u);
    // The tenth field holds the difference used by all three sums.
    const int64_t diff = std::stoll(f[9]);
    if (f[2] == "總計實繳金額(E)") {
      kindTotal[f[0]] = diff;
    } else if (f[4].empty()) {
      lineSum[f[0] + f[1]] = diff;
      kindLines[f[0]] += diff;
    } else {
      personSum[f[0] + f[1]] += diff;
    }
  }
  // Persons add up to their line, lines to their kind's total, and that total to the change in
  // stored payable for kind "1" between November and December.
  for (const auto& [line, sum] : personSum) EXPECT_EQ(sum, lineSum[line]) << line;
  for (const auto& [kind, sum] : kindTotal) EXPECT_EQ(kindLines[kind], sum) << kind;
  EXPECT_EQ(kindTotal["公務人員"], Payable("11512", "1") - Payable("11511", "1"));
  // A nonzero total keeps the sums from passing on empty data.
  EXPECT_NE(kindTotal["公務人員"], 0);

  // JSON on one line, for tools; one kind asked for.
  r = Reconcile("11512", {"--json", "--kind", "1"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  EXPECT_NE(r.out.find("\"basis\":\"previous-month\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"cause\":\"point\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"difference\":{\"total\":" + std::to_string(kindTotal["公務人員"])), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("\"kind\":\"2\""), std::string::npos) << r.out;
}

// An unknown kind and a CSV in a folder that does not exist are both usage errors.
TEST_F(ReconcileCommand, BadOptionsAreUsageErrors) {
  for (const auto& args : {std::vector<std::string>{"--kind", "4"},
                           std::vector<std::string>{"--csv", (folder_.path() / "none" / "x.csv").string()}}) {
    const Result r = Reconcile("11512", args);
    EXPECT_EQ(r.code, kExitUsage) << r.out << r.err;
  }
}

}  // namespace
