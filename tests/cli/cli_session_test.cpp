// The command end to end on a demo program folder: in-process through RunCli,
// and through the built executable for the process boundary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "cli/Cli.h"
#include "cli/CliDriver.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "declaration/DeclarationReader.h"
#include "store/Db.h"
#include "store/Session.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"
#include "support/Process.h"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::cli;

namespace {

// The test expects declare to name its file after this code's first eight characters, as
// 37900000.00X below.
constexpr const char* kAgencyCode = "3790000000";  // in the demo agency list
// A work month in the YYYMM form. Change dates such as 1151201 start with these five characters,
// and 11513 below is refused as a bad date because month 13 does not exist.
constexpr const char* kMonth = "11512";
// This password meets the account policy tested below: it has at least 6 characters and a digit,
// while abcdef and ab1 are refused.
constexpr const char* kPassword = "abc123";

using Result = CliResult;

// One program folder made by the demo generator, and the command run on it.
class CliSession : public ::testing::Test {
 protected:
  // Each test starts from a fresh demo folder, so accounts, agencies and posted rows never carry
  // over between tests.
  void SetUp() override { fixtures::MakeDemoFolder(folder_.path()); }

  // Runs the command with the given lines on standard input and, when
  // variable is set, the password variable.
  Result Cli(std::vector<std::string> args, std::deque<std::string> stdinLines = {},
             std::optional<std::string> variable = std::nullopt) {
    // The command runs in-process against the fixed clock. The stdin lines answer password prompts
    // in order, and unused lines are ignored; for example, the fourth line in the
    // three-wrong-passwords case is never read.
    return RunCliIn(folder_.path(), &clock_, args, std::move(stdinLines), std::move(variable));
  }

  // As the clerk, with the password in the variable.
  Result AsClerk(std::vector<std::string> args) {
    args.insert(args.end(), {"--user", "clerk1"});
    // The password goes only through the variable, so stdin is empty and a wrong password gets no
    // second try.
    return Cli(args, {}, kPassword);
  }

  // ASSERT_EQ in a void helper returns only from the helper, so the calling test keeps running
  // after a failure here.
  void CreateAccount() {
    Result r = Cli({"init-account", "--user", "clerk1", "--name", "王小明", "--tel", "02-2345-6789"}, {kPassword});
    ASSERT_EQ(r.code, kExitOk) << r.err;
  }

  void CreateAgency() {
    // This needs the account from CreateAccount first, because add-agency must log in as clerk1.
    Result r = AsClerk({"add-agency", kAgencyCode});
    ASSERT_EQ(r.code, kExitOk) << r.err;
  }

  fs::path WriteCsv(const std::string& name, const std::string& text) {
    fs::path file = folder_.path() / name;
    WriteWholeFile(file, text);
    return file;
  }

  // The agency's database, opened with its password from the system database.
  int64_t Count(const std::string& sql) {
    // A separate Session reads the databases the commands left on disk, so counts reflect only
    // what a command committed.
    Session s;
    s.programFolder = folder_.path();
    TDM1 dm(s);
    EXPECT_TRUE(dm.OpenSystemDatabase().ok);
    std::optional<AgencyDatabase> a = dm.GetAgencyDatabase(kAgencyCode);
    EXPECT_TRUE(a.has_value());
    Db db(s.Resolve(std::string_view(a->path)).string(), a->password);
    // A query that yields no value gives -1, which no expected count matches, not even 0.
    return db.QueryInt(sql).value_or(-1);
  }

  test::TempFolder folder_{"wmcli"};
  FixedClock clock_{{2026, 12, 15}};
};

}  // namespace

TEST_F(CliSession, FirstAccountAndLoginLikeTheDialog) {
  // No ordinary account yet: nothing but init-account works.
  Result r = Cli({"agencies", "--user", "clerk1"}, {kPassword});
  EXPECT_EQ(r.code, kExitLogin);
  EXPECT_NE(r.err.find("第一次使用系統,請設定使用者資料!"), std::string::npos) << r.err;

  // The password policy of the account dialog.
  r = Cli({"init-account", "--user", "clerk1", "--name", "王小明", "--tel", "1"}, {"abcdef"});
  // abcdef is long enough but has no digit.
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_NE(r.err.find("密碼必須包含1個數字!"), std::string::npos) << r.err;
  // Two stdin lines are the password and its confirmation, and they differ here.
  r = Cli({"init-account", "--user", "clerk1", "--name", "王小明", "--tel", "1"}, {kPassword, "abc124"});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_NE(r.err.find("密碼不一致!請重新輸入!"), std::string::npos) << r.err;
  // ab1 comes through the variable and has only 3 characters, which is fewer than the 6 required.
  r = Cli({"init-account", "--user", "clerk1", "--name", "王小明", "--tel", "1"}, {}, "ab1");
  EXPECT_NE(r.err.find("密碼至少必須 6 個字元以上!"), std::string::npos) << r.err;
  // This succeeds after the three refusals, so none of them stored an account.
  CreateAccount();
  // Once one account exists, init-account refuses to make another.
  EXPECT_EQ(Cli({"init-account", "--user", "other", "--name", "x", "--tel", "1"}, {kPassword}).code, kExitFailed);

  // Three wrong passwords end it; a right one on the third attempt passes.
  r = Cli({"agencies", "--user", "clerk1"}, {"wrong1", "wrong2", "wrong3", kPassword});
  EXPECT_EQ(r.code, kExitLogin);
  EXPECT_NE(r.err.find("使用者代碼或密碼錯誤,請重新輸入!"), std::string::npos);
  EXPECT_NE(r.err.find("你已經嘗試登錄3次!"), std::string::npos);
  r = Cli({"agencies", "--user", "clerk1"}, {"wrong1", "wrong2", kPassword});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // The variable gives one attempt; no password at all is a failed login.
  EXPECT_EQ(Cli({"agencies", "--user", "clerk1"}, {kPassword}, "wrong").code, kExitLogin);
  EXPECT_EQ(Cli({"agencies", "--user", "clerk1"}).code, kExitLogin);
  // clerk2 was never created, so even the right password fails.
  EXPECT_EQ(Cli({"agencies", "--user", "clerk2"}, {kPassword}).code, kExitLogin);
  // The reserved account never logs in here.
  EXPECT_EQ(Cli({"agencies", "--user", "Admin"}, {}, "qelomvat7").code, kExitLogin);
  // After the first login the reserved account's factory password is renewed.
  EXPECT_EQ(fs::file_size(folder_.path() / "info"), 296u);
}

TEST_F(CliSession, AgencyChangesComputationAndDeclaration) {
  CreateAccount();
  CreateAgency();
  Result r = AsClerk({"agencies", "--json"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // The name comes from the demo agency list. databasePresent is true because add-agency created
  // the agency's database.
  EXPECT_EQ(r.out,
            "{\"agencies\":[{\"code\":\"3790000000\",\"name\":\"臺北市政府\",\"default\":false,"
            "\"databasePresent\":true}]}\n");
  // Adding it again needs --replace; a code outside the agency list is refused.
  EXPECT_EQ(AsClerk({"add-agency", kAgencyCode}).code, kExitFailed);
  // This code has the right length but is not in the agency list.
  r = AsClerk({"add-agency", "1234567890"});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_NE(r.err.find("機關代碼有誤!"), std::string::npos);

  // Before any computation there is nothing to declare.
  fs::path outDir = folder_.path() / "out";
  // The folder is created first because declare refuses an output folder that does not exist (see
  // the command table test).
  fs::create_directories(outDir);
  r = AsClerk({"declare", "--agency", kAgencyCode, "--month", kMonth, "--out", outDir.string()});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_NE(r.err.find("請先執行報表列印"), std::string::npos) << r.err;

  // Row numbers count the header as row 1, so the salary line for A123456789 is row 4. The leave
  // row carries a target agency, and the other row carries the new name in value.
  fs::path csv = WriteCsv("changes.csv",
                          "kind,idno,name,birth,date,category,levk,leve,reason,target_agency,value\n"
                          "join,A123456789,王小明,0700101,1151101,1,1,0190,C,,\n"
                          "join,B223456782,林美,0750315,1151201,1,1,0280,C,,\n"
                          "salary,A123456789,,,1151215,,,0200,A,,\n"
                          "join,C123456781,陳大文,0600101,1151201,1,1,0300,C,,\n"
                          "leave,C123456781,,,1151201,,,,A,3760000000,\n"
                          "other,B223456782,,,1151210,,,,B,,林美美\n");
  r = AsClerk({"post", csv.string(), "--agency", kAgencyCode, "--month", kMonth, "--json"});
  ASSERT_EQ(r.code, kExitOk) << r.out << r.err;
  EXPECT_NE(r.out.find("\"posted\":true"), std::string::npos);
  // The salary change is A123456789's second history entry, hno 2, after the join record.
  EXPECT_NE(r.out.find("{\"row\":4,\"idno\":\"A123456789\",\"kind\":\"1\",\"reason\":\"A\",\"date\":\"1151215\","
                       "\"validUntil\":\"1151215\",\"hno\":2}"),
            std::string::npos)
      << r.out;
  // Each of the six CSV rows adds one hist row.
  EXPECT_EQ(Count("select count(*) from hist"), 6);
  EXPECT_EQ(Count("select count(*) from perc where pidno = 'B223456782' and pname = '林美美'"), 1);
  EXPECT_EQ(Count("select count(*) from trhist where hidno = 'C123456781' and trdep = '3760000000'"), 1);
  // C123456781 joins and leaves on 1151201, and a row with update kind 3 is valid until 1151130,
  // the day before.
  EXPECT_EQ(Count("select count(*) from hist where hidno = 'C123456781' and hupdk = '3' and hvdat = '1151130'"), 1);

  // A file with refused rows changes nothing and reports each of them.
  fs::path bad = WriteCsv("bad.csv",
                          "kind,idno,name,birth,date,category,levk,leve,reason\n"
                          "join,D223456784,張三,0700101,1151201,1,1,0190,C\n"
                          "join,A123456789,王小明,0700101,1151201,1,1,0190,C\n"
                          "join,E123456783,李小,1050101,1151201,1,1,0190,C\n"
                          "move,F223456786,,,,,,,\n"
                          "salary,D223456784,,,1151216,,,0305,A\n");
  // Rows 3 to 6 are refused. Row 2 (D223456784's join) is valid, but the whole file is rejected,
  // so it is not written either.
  r = AsClerk({"post", bad.string(), "--agency", kAgencyCode, "--month", kMonth});
  EXPECT_EQ(r.code, kExitInvalid);
  EXPECT_EQ(r.out,
            "row 3  A123456789  此人已加入尚未退離\n"
            "row 4  E123456783  出生日期不得小於十六歲\n"
            "row 5  F223456786  異動別「move」有誤 (join, salary, leave, other)\n"
            "row 6  D223456784  俸(薪)點「0305」不在11512的薪點表中\n")
      << r.err;
  EXPECT_EQ(Count("select count(*) from hist"), 6);
  EXPECT_EQ(Count("select count(*) from perc where pidno = 'D223456784'"), 0);
  // A refused post leaves no .posting file beside the agency's database.
  EXPECT_FALSE(fs::exists(folder_.path() / "DBS" / (std::string(kAgencyCode) + ".posting")));

  // Compute the month, then declare it and check the file.
  r = AsClerk({"compute", "--agency", kAgencyCode, "--month", kMonth, "--json"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.out.find("\"computed\":true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"kind\":\"3\""), std::string::npos) << r.out;
  // A second compute on unchanged data reports "already current" on stderr but still prints the
  // month's text on stdout.
  r = AsClerk({"compute", "--agency", kAgencyCode, "--month", kMonth});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.err.find("already current"), std::string::npos);
  EXPECT_NE(r.out.find("(A) month"), std::string::npos);

  r = AsClerk({"declare", "--agency", kAgencyCode, "--month", kMonth, "--out", outDir.string()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // The output name comes from the agency code, as kAgencyCode notes.
  const fs::path file = outDir / "37900000.00X";
  EXPECT_EQ(r.out, file.string() + "\n");
  Declaration d = ReadDeclarationFile(file);
  // The six posted rows become six change lines in the declaration.
  EXPECT_EQ(d.changes.size(), 6u);
  EXPECT_EQ(d.workMonth, kMonth);

  // check-declaration is run without --user and no password, so it needs no login.
  r = Cli({"check-declaration", file.string(), "--json"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.out.find("\"valid\":true"), std::string::npos);
  EXPECT_NE(r.out.find("\"changeLines\":6"), std::string::npos);
  r = Cli({"check-declaration", file.string()});
  EXPECT_NE(r.out.find("change lines  6"), std::string::npos) << r.out;

  // A damaged file: the line and column of the first fault, exit code 4.
  std::string bytes = ReadWholeFile(file);
  fs::path renamed = outDir / "37900001.00X";
  WriteWholeFile(renamed, bytes);
  r = Cli({"check-declaration", renamed.string()});
  EXPECT_EQ(r.code, kExitInvalid);
  EXPECT_NE(r.err.find("line 1, column 1"), std::string::npos) << r.err;
  r = Cli({"check-declaration", renamed.string(), "--json"});
  EXPECT_NE(r.out.find("\"valid\":false,\"line\":1,\"column\":1"), std::string::npos) << r.out;

  // Bad months and agencies are refused clearly.
  r = AsClerk({"compute", "--agency", kAgencyCode, "--month", "11513"});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_NE(r.err.find("日期格式錯誤"), std::string::npos) << r.err;
  // A valid code that was never added with add-agency fails, and the message names the code.
  r = AsClerk({"compute", "--agency", "3760000000", "--month", kMonth});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_NE(r.err.find("3760000000"), std::string::npos);
}

TEST_F(CliSession, TextAndDatesAreRefusedWhereTheyEnterAndLongNamesAreDeclared) {
  CreateAccount();
  CreateAgency();
  // This header leaves out target_agency and value, which the first test supplies, so those
  // columns are optional.
  const std::string header = "kind,idno,name,birth,date,category,levk,leve,reason\n";
  auto post = [&](const fs::path& file) {
    return AsClerk({"post", file.string(), "--agency", kAgencyCode, "--month", kMonth});
  };

  // A file saved as Big5: refused whole, with the line of the first bad byte.
  fs::path big5 = WriteCsv("big5.csv", header +
                                           "join,A123456789,ok,0700101,1151201,1,1,0190,C\n"
                                           "join,B223456782,\xAA\x4C\xac\xfc,0700101,1151201,1,1,0190,C\n");
  Result r = post(big5);
  EXPECT_EQ(r.code, kExitInvalid);
  EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("UTF-8"), std::string::npos) << r.err;
  // Even the valid first row is not written, because the whole file is refused.
  EXPECT_EQ(Count("select count(*) from hist"), 0);

  // Names the declaration cannot carry, and a salary change before the
  // person's joining: each row refused, nothing written.
  fs::path bad = WriteCsv("names.csv", header +
                                           "join,A123456789,王小喆,0700101,1151201,1,1,0190,C\n"
                                           "join,B223456782,\"林\n美\",0700101,1151201,1,1,0190,C\n"
                                           "join,C123456781,陳" +
                                           std::string(1, '\0') +
                                           "文,0700101,1151201,1,1,0190,C\n"
                                           "join,D223456784,張三,0700101,1151201,1,1,0190,C\n"
                                           "salary,D223456784,,,1151130,,,0200,A\n");
  r = post(bad);
  EXPECT_EQ(r.code, kExitInvalid);
  EXPECT_NE(r.out.find("row 2  A123456789  姓名「王小喆」中的「喆」(U+5586)沒有 Big5 碼"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("row 3  B223456782  姓名含有控制字元 U+000A"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("row 5  C123456781  姓名含有控制字元 U+0000"), std::string::npos) << r.out;
  // The salary date 1151130 is one day before D223456784's joining date 1151201 in the same file.
  EXPECT_NE(r.out.find("row 7  D223456784  俸點變更之生效日期不得早於初次加入日期115年12月01日"), std::string::npos)
      << r.out;
  // D223456784's join on row 6 passes its own checks, yet nothing is written because other rows
  // failed.
  EXPECT_EQ(r.out.find("row 6"), std::string::npos) << r.out;
  EXPECT_EQ(Count("select count(*) from hist"), 0);

  // A name that fits the roster (18 bytes) but takes 15 columns of the
  // declaration: written whole, read back with a warning.
  fs::path good = WriteCsv("good.csv", header + "join,A123456789,王小明ABCDEFGHI,0700101,1151201,1,1,0190,C\n");
  r = post(good);
  ASSERT_EQ(r.code, kExitOk) << r.out << r.err;
  ASSERT_EQ(AsClerk({"compute", "--agency", kAgencyCode, "--month", kMonth}).code, kExitOk);
  fs::path outDir = folder_.path() / "out";
  fs::create_directories(outDir);
  r = AsClerk({"declare", "--agency", kAgencyCode, "--month", kMonth, "--out", outDir.string()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const fs::path file = outDir / "37900000.00X";
  r = Cli({"check-declaration", file.string()});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // The oversized name is a warning, not an error, so the exit code stays kExitOk.
  EXPECT_NE(r.err.find("warning: line 14, column 93: the name is 15 bytes wide"), std::string::npos) << r.err;
  r = Cli({"check-declaration", file.string(), "--json"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(r.out.find("\"valid\":true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"warnings\":[{\"line\":14,\"column\":93,"), std::string::npos) << r.out;
  Declaration d = ReadDeclarationFile(file);
  ASSERT_EQ(d.changes.size(), 1u);
  // Reading the file back returns the full name, so nothing was cut to fit.
  EXPECT_EQ(d.changes[0].name, "王小明ABCDEFGHI");
  EXPECT_EQ(d.changes[0].idno, "A123456789");
  EXPECT_EQ(d.changes[0].shift, 3u);

  // Texts stored before these checks: declare lists every one at once.
  {
    // Texts are written straight into the database here, bypassing post, so only declare's own
    // check can catch them.
    Session s;
    s.programFolder = folder_.path();
    TDM1 dm(s);
    ASSERT_TRUE(dm.OpenSystemDatabase().ok);
    std::optional<AgencyDatabase> a = dm.GetAgencyDatabase(kAgencyCode);
    ASSERT_TRUE(a.has_value());
    Db db(s.Resolve(std::string_view(a->path)).string(), a->password);
    db.Exec("update perc set pname = '王小喆' where pidno = 'A123456789'");
    db.Exec("update money set mlnote = '補繳堃' where mkind = '1'");
  }
  // declare reports both bad texts in one run instead of stopping at the first one.
  r = AsClerk({"declare", "--agency", kAgencyCode, "--month", kMonth, "--out", outDir.string()});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_NE(r.err.find("身分證號 A123456789 的姓名「王小喆」中的「喆」(U+5586)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("上月欠溢繳說明原因「補繳堃」中的「堃」(U+5803)"), std::string::npos) << r.err;
}

// ---- The executable ---------------------------------------------------------

namespace {

using test::ProcessResult;

// Runs a shell command line, standard error joined to the output.
ProcessResult Shell(const std::string& line) {
  // Both exit codes and combined output come back, so tests can search one string for messages
  // from either stream.
  return test::RunLine(line);
}

}  // namespace

TEST_F(CliSession, ExecutableExitCodesAndNoStackTraces) {
  // WM_CLI_PATH is the built executable's path, supplied at build time.
  const std::string cli = WM_CLI_PATH;
  // The folder is single-quoted so the shell keeps it as one argument.
  const std::string folder = "'" + folder_.path().string() + "'";
  // Passwords through standard input and through the variable.
  ProcessResult r = Shell("printf 'abc123\\n' | " + cli + " --folder " + folder +
                          " init-account --user clerk1 --name Wang --tel 02-1");
  EXPECT_EQ(r.code, 0) << r.out;
  // Three wrong passwords on stdin exhaust the login attempts.
  r = Shell("printf 'x\\ny\\nz\\n' | " + cli + " --folder " + folder + " agencies --user clerk1");
  EXPECT_EQ(r.code, kExitLogin) << r.out;
  r = Shell("WINMIRL_PASSWORD=abc123 " + cli + " --folder " + folder + " agencies --user clerk1 --json");
  EXPECT_EQ(r.code, 0) << r.out;
  // The account exists but no agency has been added, so the list is empty.
  EXPECT_EQ(r.out, "{\"agencies\":[]}\n");

  r = Shell(cli + " frobnicate");
  EXPECT_EQ(r.code, kExitUsage);
  r = Shell(cli + " check-declaration /nonexistent/37900000.00X");
  EXPECT_EQ(r.code, kExitFailed);
  // A missing file must end in a normal failure exit, with no uncaught-exception "terminate" text
  // in the output.
  EXPECT_EQ(r.out.find("terminate"), std::string::npos) << r.out;
  r = Shell(cli + " --folder /nonexistent agencies --user x");
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_NE(r.out.find("does not exist"), std::string::npos) << r.out;
  r = Shell(cli + " --help");
  EXPECT_EQ(r.code, 0);
  // The help text tells the user about the password variable.
  EXPECT_NE(r.out.find("WINMIRL_PASSWORD"), std::string::npos);
}

TEST_F(CliSession, DamagedSalaryTableIsNamedAndNoMissingYear) {
  CreateAccount();
  CreateAgency();
  const fs::path sala = folder_.path() / "sala";
  // The salary table is overwritten with 8192 bytes of 'x', so it cannot be read as a table.
  WriteWholeFile(sala, std::string(8192, 'x'));
  fs::path csv = WriteCsv("changes.csv",
                          "kind,idno,name,birth,date,category,levk,leve,reason\n"
                          "join,A123456789,王小明,0700101,1151101,1,1,0190,C\n");
  Result r = AsClerk({"post", csv.string(), "--agency", kAgencyCode, "--month", kMonth});
  EXPECT_EQ(r.code, kExitFailed);
  // The error must name the damaged file instead of claiming the year's salary data is missing.
  EXPECT_EQ(r.err.find("尚無該年度俸薪點資料"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(sala.string()), std::string::npos) << r.err;
  EXPECT_EQ(Count("select count(*) from hist"), 0);
}

// An installed program (its executable in bin/, its templates in
// share/winmirl, no Cli.ini beside it) works in the user's own folder, laid
// out owner-only at first use; the installation is never written to, and
// --folder still chooses another folder.
TEST_F(CliSession, AnInstalledProgramWorksInTheUsersOwnFolder) {
  const fs::path root = folder_.path() / "install";
  fs::create_directories(root / "bin");
  // The copy sits in bin/ with no Cli.ini beside it, which makes it behave as an installed
  // program.
  fs::copy_file(WM_CLI_PATH, root / "bin" / "winmirl-cli");
  // The executable permission bit is needed so the shell can run the copy.
  fs::permissions(root / "bin" / "winmirl-cli", fs::perms::owner_all);
  fixtures::MakeDemoFolder(root / "share" / "winmirl");
  // Each entry is its relative path plus its size, or "dir" for a directory. Sorting makes two
  // listings comparable whatever order iteration returns.
  auto listing = [](const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      names.push_back(e.path().lexically_relative(dir).string() + " " +
                      (e.is_regular_file() ? std::to_string(e.file_size()) : "dir"));
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> templatesBefore = listing(root / "share");
  const std::string templateSys = ReadWholeFile(root / "share" / "winmirl" / "sys");
  const fs::path home = folder_.path() / "home";
  fs::create_directories(home);
  // Removing XDG_DATA_HOME and setting HOME points the default data folder at
  // home/.local/share/winmirl.
  const std::string cli =
      "env -u XDG_DATA_HOME HOME='" + home.string() + "' '" + (root / "bin" / "winmirl-cli").string() + "'";

  ProcessResult r = Shell(cli + " --help");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("~/.local/share/winmirl"), std::string::npos);
  // --help only prints text and must create no folder.
  EXPECT_FALSE(fs::exists(home / ".local")) << "--help lays nothing out";

  r = Shell("printf 'abc123\\n' | " + cli + " init-account --user clerk1 --name Wang --tel 02-1");
  ASSERT_EQ(r.code, 0) << r.out;
  r = Shell("WINMIRL_PASSWORD=abc123 " + cli + " add-agency 3790000000 --user clerk1");
  ASSERT_EQ(r.code, 0) << r.out;
  const fs::path mine = home / ".local" / "share" / "winmirl";
  for (const char* name : {"Cli.ini", "sys", "sala", "depm", "winmirl.db", "DBS/3790000000"})
    EXPECT_TRUE(fs::is_regular_file(mine / name)) << name;
  // The data folder is owner-only, 0700.
  EXPECT_EQ(fs::status(mine).permissions() & fs::perms::all, fs::perms::owner_all);
  // Cli.ini is readable and writable only by its owner, 0600.
  EXPECT_EQ(fs::status(mine / "Cli.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Nothing beside the executable; the templates as installed.
  std::vector<std::string> inBin;
  for (const auto& e : fs::directory_iterator(root / "bin")) inBin.push_back(e.path().filename().string());
  EXPECT_EQ(inBin, std::vector<std::string>{"winmirl-cli"});
  // The sys template is compared byte for byte, and the whole share tree by name and size.
  EXPECT_EQ(ReadWholeFile(root / "share" / "winmirl" / "sys"), templateSys);
  EXPECT_EQ(listing(root / "share"), templatesBefore);

  // A second start keeps the user's data.
  r = Shell("WINMIRL_PASSWORD=abc123 " + cli + " agencies --user clerk1 --json");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("3790000000"), std::string::npos);

  // --folder: that folder, and no layout anywhere else.
  const fs::path otherHome = folder_.path() / "home2";
  fs::create_directories(otherHome);
  // This succeeds because no account exists yet in folder_ in this test. HOME points at otherHome
  // to show that --folder leaves it untouched.
  r = Shell("printf 'abc123\\n' | HOME='" + otherHome.string() + "' '" + (root / "bin" / "winmirl-cli").string() +
            "' --folder '" + folder_.path().string() + "' init-account --user clerk2 --name Lin --tel 02-2");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_FALSE(fs::exists(otherHome / ".local"));
}

// The change file printed as the example of --help posts as it stands, in the
// month of its dates.
TEST_F(CliSession, TheHelpsChangeFileExamplePosts) {
  CreateAccount();
  CreateAgency();
  const std::string help = HelpText();
  // "Example:\n" is 9 characters, so at + 9 is where the example's first line begins.
  const std::string::size_type at = help.find("Example:\n");
  ASSERT_NE(at, std::string::npos);
  std::istringstream lines(help.substr(at + 9));
  std::string csv, line, month;
  // The example ends at the first empty line of the help text.
  while (std::getline(lines, line) && !line.empty()) {
    line = line.substr(line.find_first_not_of(' '));
    csv += line + "\n";
    // Only the first join line sets the month. Field 4 is its date, and the date's first five
    // characters give the month, as in 1151201 → 11512.
    if (month.empty() && line.rfind("join,", 0) == 0) {
      std::vector<std::string> fields;
      std::istringstream f(line);
      for (std::string v; std::getline(f, v, ',');) fields.push_back(v);
      ASSERT_GT(fields.size(), 4u);
      month = fields[4].substr(0, 5);
    }
  }
  ASSERT_FALSE(month.empty()) << csv;
  const Result r = AsClerk({"post", WriteCsv("example.csv", csv).string(), "--agency", kAgencyCode, "--month", month});
  EXPECT_EQ(r.code, kExitOk) << r.out << r.err;
  // Posting the example must add exactly two history rows.
  EXPECT_EQ(Count("select count(*) from hist"), 2);
}
