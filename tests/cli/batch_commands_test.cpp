// The batch commands of the headless tool on a demo program folder: the
// yearly salary step with a dry run first, a list of identity numbers, and a
// second run refused whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "batch/Appraisal.h"
#include "batch/Transfer.h"
#include "cli/BatchCommands.h"
#include "cli/Cli.h"
#include "cli/CliDriver.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "personnel/Posting.h"
#include "store/Db.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::cli;

namespace {

using Outcome = CliResult;

// The batch commands are registered before any run so that appraisal, transfer-out and transfer-in
// are known. A and B join in category 1 at 0190 and 0210, and the teacher joins in category 2 at
// 0200, all dated 1140101 and posted in 11512.
class BatchCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBatchCommands();
    fixtures::MakeDemoFolder(folder_.path());
    ASSERT_EQ(Run({"init-account", "--user", "clerk1", "--name", "N", "--tel", "1"}).code, kExitOk);
    ASSERT_EQ(Run({"add-agency", kCode, "--user", "clerk1"}).code, kExitOk);
    const fs::path csv = folder_.path() / "changes.csv";
    std::ofstream(csv) << "kind,idno,name,birth,date,category,levk,leve,reason\n"
                       << "join," << kA << ",王小明,0700101,1140101,1,1,0190,C\n"
                       << "join," << kB << ",林美,0750315,1140101,1,1,0210,C\n"
                       << "join," << kTeacher << ",陳老師,0750315,1140101,2,1,0200,C\n";
    const Outcome posted = Run({"post", csv.string(), "--user", "clerk1", "--agency", kCode, "--month", "11512"});
    ASSERT_EQ(posted.code, kExitOk) << posted.err;
  }

  Outcome Run(const std::vector<std::string>& args) {
    // No password variable is set. Because repeatLast is true, every password prompt is answered
    // "abc123", however many there are.
    return RunCliIn(folder_.path(), &clock_, args, {"abc123"}, std::nullopt, true);
  }
  Outcome Appraisal(std::vector<std::string> more) {
    // The login, agency and month are fixed; each test appends only the appraisal options.
    std::vector<std::string> args = {"appraisal", "--user", "clerk1", "--agency", kCode, "--month", "11512"};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }

  static constexpr const char* kCode = "3790000000";
  static constexpr const char* kA = "A123456789";
  static constexpr const char* kB = "B223456782";
  static constexpr const char* kTeacher = "A100000001";
  test::TempFolder folder_{"wmbatchcli"};
  // The fixed date makes every run independent of the real clock.
  FixedClock clock_{{2026, 12, 15}};
};

}  // namespace

TEST_F(BatchCommands, AppraisalDryRunThenRunThenSecondRunRefusedWhole) {
  const fs::path ids = folder_.path() / "ids.txt";
  // The list mixes a lowercase id, a CRLF ending, a blank line and an unknown id. The dry run
  // finds one person to change (a123456789 is matched to A), and Z100000000 is the one skipped as
  // not listed.
  std::ofstream(ids) << "a123456789\r\n\nZ100000000\n";

  Outcome o = Appraisal({"--kind", "1", "--date", "1150101", "--ids", ids.string(), "--dry-run"});
  ASSERT_EQ(o.code, kExitOk) << o.err;
  EXPECT_NE(o.out.find("將變俸：1 人，略過：1 人"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(std::string(kA) + " 王小明 0190→0200"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(std::string("Z100000000  ：") + appraisal_msg::kNotListed), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("dry run: nothing written"), std::string::npos);
  // The dry run must not leave a backup: BACKUP is either absent or empty.
  EXPECT_FALSE(fs::exists(folder_.path() / "BACKUP") && !fs::is_empty(folder_.path() / "BACKUP"));

  // The dry run wrote nothing: the run posts the same change.
  o = Appraisal({"--kind", "1", "--date", "1150101", "--ids", ids.string()});
  ASSERT_EQ(o.code, kExitOk) << o.err;
  EXPECT_NE(o.out.find(std::string(kA) + "  0190 -> 0200"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("1 salary-point changes posted for 3790000000 in 11512"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("backup written: " + (folder_.path() / "BACKUP").string()), std::string::npos) << o.err;

  // Negative list: everybody of the category, highest point first; A's
  // change of that date is refused, and B's change before it is rolled back
  // with it.
  o = Appraisal({"--kind", "1", "--date", "1150101", "--list", "negative", "--dry-run", "--json"});
  ASSERT_EQ(o.code, kExitOk) << o.err;
  EXPECT_NE(o.out.find("{\"idno\":\"B223456782\",\"from\":\"0210\",\"to\":\"0220\"}"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("{\"idno\":\"A123456789\",\"from\":\"0200\",\"to\":\"0210\"}"), std::string::npos) << o.out;
  // The real run fails with kExitFailed because A already has a change dated 1150101. B's change
  // is rolled back with it, as the next dry run shows.
  o = Appraisal({"--kind", "1", "--date", "1150101", "--list", "negative"});
  EXPECT_EQ(o.code, kExitFailed);
  EXPECT_NE(o.err.find(std::string(posting_msg::kOneSalaryChangePerDate) + "\n" + kA + appraisal_msg::kWriteFailed),
            std::string::npos)
      << o.err;
  o = Appraisal({"--kind", "1", "--date", "1150101", "--list", "negative", "--dry-run", "--json"});
  EXPECT_NE(o.out.find("{\"idno\":\"B223456782\",\"from\":\"0210\",\"to\":\"0220\"}"), std::string::npos)
      << "B is still at 0210: " << o.out;
}

TEST_F(BatchCommands, AppraisalOptionsAreCheckedBeforeTheLogin) {
  struct Case {
    std::vector<std::string> more;
    const char* message;
  } cases[] = {
      {{"--kind", "4", "--date", "1150101"}, "--kind must be 1, 2 or 3"},
      {{"--kind", "1", "--date", "1150101", "--list", "all"}, "--list must be positive or negative"},
      {{"--kind", "1", "--date", "1150101", "--grades", "2"}, "--point and --grades apply to --kind 3"},
      {{"--kind", "3", "--date", "1150101", "--grades", "4"}, "--grades must be 1, 2 or 3"},
      {{"--kind", "1", "--date", "1150101", "--ids", "/nonexistent/ids"}, "is not a file"},
      {{"--kind", "1"}, "appraisal needs --date"},
  };
  // Each case must give kExitUsage, with its message on standard error.
  for (const Case& c : cases) {
    const Outcome o = Appraisal(c.more);
    EXPECT_EQ(o.code, kExitUsage) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // A civil servants' step not dated 1 January is the core's refusal.
  const Outcome o = Appraisal({"--kind", "1", "--date", "1150201"});
  EXPECT_EQ(o.code, kExitFailed);
  EXPECT_NE(o.err.find(posting_msg::kAppraisalDate), std::string::npos) << o.err;
}

// Transfer out of two persons from one program folder, the keyed file handed
// to the receiving agency in another folder, imported once with the
// password; the same file refused a second time.
TEST_F(BatchCommands, TransferOutThenInInAnotherProgramFolder) {
  const fs::path secret = folder_.path() / "secret.txt";
  // The password file holds "abc123" with a trailing newline, the same password the prompts
  // answer.
  std::ofstream(secret) << "abc123\n";
  const fs::path ids = folder_.path() / "ids.txt";
  std::ofstream(ids) << kA << "\n" << kB << "\n";
  const std::vector<std::string> base = {"transfer-out", "--user",   "clerk1",     "--agency", kCode,
                                         "--month",      "11512",    "--kind",     "1",        "--date",
                                         "1151201",      "--target", "3800000000", "--ids",    ids.string()};
  std::vector<std::string> args = base;
  args.push_back("--dry-run");
  Outcome o = Run(args);
  ASSERT_EQ(o.code, kExitOk) << o.err;
  EXPECT_NE(o.out.find("2 persons would leave for 3800000000"), std::string::npos) << o.out;
  // The dry run needs no password file, but the real run without one is a usage error.
  EXPECT_EQ(Run(base).code, kExitUsage) << "no password file";

  args = base;
  args.insert(args.end(), {"--password-file", secret.string()});
  o = Run(args);
  ASSERT_EQ(o.code, kExitOk) << o.err;
  // The transfer file is named after the releasing and the receiving agency, joined by an
  // underscore, and is written under EXPDATA.
  const fs::path file = folder_.path() / "EXPDATA" / "3790000000_3800000000";
  EXPECT_NE(o.out.find(file.string() + "  2 rows"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("2 transfers out posted"), std::string::npos) << o.out;

  // The receiving agency's program folder.
  test::TempFolder other("wmbatchcli2");
  // This is compared at the end to show that passing --folder to the other folder never changed
  // the fixture's folder.
  const fs::path saved = folder_.path();
  fixtures::MakeDemoFolder(other.path());
  // The appended --folder points the run at the receiving agency's folder instead of the default
  // folder_.
  auto InOther = [&](std::vector<std::string> a) {
    a.insert(a.end(), {"--folder", other.path().string()});
    return Run(a);
  };
  ASSERT_EQ(InOther({"init-account", "--user", "clerk1", "--name", "N", "--tel", "1"}).code, kExitOk);
  ASSERT_EQ(InOther({"add-agency", "3800000000", "--user", "clerk1"}).code, kExitOk);
  const fs::path wrong = other.path() / "wrong.txt";
  std::ofstream(wrong) << "xyz789\n";
  const std::vector<std::string> in = {"transfer-in", "--user", "clerk1", "--agency",   "3800000000",
                                       "--month",     "11512",  "--file", file.string()};
  // A password file with the wrong password is refused with kExitFailed before anything is
  // imported.
  args = in;
  args.insert(args.end(), {"--password-file", wrong.string()});
  o = InOther(args);
  EXPECT_EQ(o.code, kExitFailed);
  EXPECT_NE(o.err.find(transfer_msg::kWrongPassword), std::string::npos) << o.err;
  args = in;
  args.insert(args.end(), {"--password-file", secret.string()});
  std::vector<std::string> dry = args;
  dry.push_back("--dry-run");
  o = InOther(dry);
  ASSERT_EQ(o.code, kExitOk) << o.err;
  EXPECT_NE(o.out.find("2 persons would join 3800000000"), std::string::npos) << o.out;
  o = InOther(args);
  ASSERT_EQ(o.code, kExitOk) << o.err;
  EXPECT_NE(o.out.find("2 transfers in posted for 3800000000"), std::string::npos) << o.out;
  // A second import of the same file is refused: the message names the file followed by
  // kAlreadyImported.
  o = InOther(args);
  EXPECT_EQ(o.code, kExitFailed);
  EXPECT_NE(o.err.find(std::string("3790000000_3800000000") + transfer_msg::kAlreadyImported), std::string::npos)
      << o.err;
  // The releasing agency cannot import its own file.
  args = {"transfer-in", "--user", "clerk1",      "--agency",        kCode,          "--month",
          "11512",       "--file", file.string(), "--password-file", secret.string()};
  // The releasing agency 3790000000 is not the file's target, so its own import is refused.
  o = Run(args);
  EXPECT_EQ(o.code, kExitFailed);
  EXPECT_NE(o.err.find(transfer_msg::kNotForThisAgency), std::string::npos) << o.err;
  EXPECT_EQ(saved, folder_.path());
}

// The ministry's file headless: the problem list (and its CSV), then the step
// of the eligible persons.
TEST_F(BatchCommands, AppraisalFromTheMinistryFile) {
  // Builds one 150-character fixed-width row: the identity number at column 10, the agency at
  // 39–48, the former point at 74–76, the approved point at 129–131, 'F' at 149, then CRLF.
  auto line = [](const std::string& idno, const std::string& former, const std::string& approved) {
    std::string l(150, ' ');
    l.replace(10, idno.size(), idno);
    l.replace(39, 10, kCode);
    l.replace(74, 3, former);
    l.replace(129, 3, approved);
    l[149] = 'F';
    return l + "\r\n";
  };
  // The header row carries the agency at column 0, the year "115" at 10 and 'E' at 149.
  std::string header(150, ' ');
  header.replace(0, 10, kCode);
  header.replace(10, 3, "115");
  header[149] = 'E';
  const fs::path file = folder_.path() / "appraisal.txt";
  // A 190→200 is eligible. B 210→210 and the unknown Z100000000 are the two problem rows, which
  // gives 1 eligible and 2 problems.
  std::ofstream(file, std::ios::binary) << header << "\r\n"
                                        << line(kA, "190", "200") << line(kB, "210", "210")
                                        << line("Z100000000", "190", "200");
  const fs::path csv = folder_.path() / "problems.csv";
  Outcome o = Appraisal({"--file", file.string(), "--problems", csv.string(), "--dry-run"});
  ASSERT_EQ(o.code, kExitOk) << o.err;
  EXPECT_NE(o.out.find("可變俸數： 1 筆，問題資料： 2 筆"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(std::string(kA) + "  王小明  0190  eligible"), std::string::npos) << o.out;
  EXPECT_NE(ReadWholeFile(csv).find(std::string(kB) + "," + Utf8ToCp950("林美") + ",0210,0210," + Utf8ToCp950("未晉級")),
            std::string::npos)
      << "written in CP950";
  // The problem CSV holds identity numbers, so only its owner may read or write it.
  EXPECT_EQ(fs::status(csv).permissions(), fs::perms::owner_read | fs::perms::owner_write);  // identity numbers
  o = Appraisal({"--file", file.string()});
  ASSERT_EQ(o.code, kExitOk) << o.err;
  EXPECT_NE(o.out.find(std::string(kA) + "  0190 -> 0200"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("1 salary-point changes posted"), std::string::npos) << o.out;
  // --kind may not be given together with --file.
  EXPECT_EQ(Appraisal({"--file", file.string(), "--kind", "1"}).code, kExitUsage);
}

// A transfer file left broken under its name (an earlier run stopped while
// writing it): the re-run finds the month's transfers posted and writes the
// file again instead of keeping it as the file that exists.
TEST_F(BatchCommands, TransferOutRerunWritesABrokenTransferFileAgain) {
  // The first run posts both transfers and writes a file that IsWholeTransferFile accepts with the
  // password.
  const fs::path secret = folder_.path() / "secret.txt";
  std::ofstream(secret) << "abc123\n";
  const fs::path ids = folder_.path() / "ids.txt";
  std::ofstream(ids) << kA << "\n" << kB << "\n";
  const std::vector<std::string> args = {"transfer-out", "--user",   "clerk1",     "--agency", kCode,
                                         "--month",      "11512",    "--kind",     "1",        "--date",
                                         "1151201",      "--target", "3800000000", "--ids",    ids.string(),
                                         "--password-file", secret.string()};
  Outcome o = Run(args);
  ASSERT_EQ(o.code, kExitOk) << o.err;
  const fs::path file = folder_.path() / "EXPDATA" / "3790000000_3800000000";
  ASSERT_TRUE(IsWholeTransferFile(file, "abc123"));
  // An empty file and 8192 bytes of 0x01 each stand for a broken file. The re-run posts 0 new
  // transfers, writes the file again with its 2 rows, and does not report it as existing.
  for (const std::string& broken : {std::string(), std::string(8192, '\x01')}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << broken;
    o = Run(args);
    ASSERT_EQ(o.code, kExitOk) << o.err;
    EXPECT_NE(o.out.find(file.string() + "  2 rows"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("0 transfers out posted"), std::string::npos) << o.out;
    EXPECT_EQ(o.err.find("the transfer file exists"), std::string::npos) << o.err;
    EXPECT_TRUE(IsWholeTransferFile(file, "abc123")) << "broken file of " << broken.size() << " bytes kept";
  }
  // A whole file is kept without --replace.
  o = Run(args);
  ASSERT_EQ(o.code, kExitOk) << o.err;
  EXPECT_NE(o.err.find("the transfer file exists"), std::string::npos) << o.err;
}

// A transfer file with rows that a joining may not have is refused whole,
// each row named; nothing is imported and the file is not kept as imported.
TEST_F(BatchCommands, TransferInRefusesAFileWithBadRowsWhole) {
  const fs::path secret = folder_.path() / "secret.txt";
  std::ofstream(secret) << "abc123\n";
  const fs::path ids = folder_.path() / "ids.txt";
  std::ofstream(ids) << kA << "\n" << kB << "\n";
  Outcome o = Run({"transfer-out", "--user", "clerk1", "--agency", kCode, "--month", "11512", "--kind", "1", "--date",
                   "1151201", "--target", "3800000000", "--ids", ids.string(), "--password-file", secret.string()});
  ASSERT_EQ(o.code, kExitOk) << o.err;
  const fs::path file = folder_.path() / "EXPDATA" / "3790000000_3800000000";
  {
    // The file is opened as a database with the transfer password. A's id is rewritten in
    // lowercase and B's points set to 9999, and the block closes the database before the import
    // reads the file.
    Db db(file.string(), "abc123");
    db.Exec("update TRNHIST set HIDNO = 'a123456789' where HIDNO = :a", {{":a", std::string(kA)}});
    db.Exec("update TRNHIST set HLEVE = '9999', Holev = '9999' where HIDNO = :b", {{":b", std::string(kB)}});
  }

  test::TempFolder other("wmbatchcli3");
  fixtures::MakeDemoFolder(other.path());
  auto InOther = [&](std::vector<std::string> a) {
    a.insert(a.end(), {"--folder", other.path().string()});
    return Run(a);
  };
  ASSERT_EQ(InOther({"init-account", "--user", "clerk1", "--name", "N", "--tel", "1"}).code, kExitOk);
  ASSERT_EQ(InOther({"add-agency", "3800000000", "--user", "clerk1"}).code, kExitOk);
  const std::vector<std::string> in = {"transfer-in", "--user", "clerk1", "--agency",        "3800000000",
                                       "--month",     "11512",  "--file", file.string(), "--password-file",
                                       secret.string()};
  // Row 1 is refused for its lowercase id and row 2 because 9999 is not in the 11512 point table.
  const std::string expected = "row 1  a123456789  身分證字號錯誤\n"
                               "row 2  B223456782  俸(薪)點「9999」不在11512的薪點表中\n";
  std::vector<std::string> dry = in;
  dry.push_back("--dry-run");
  // The dry run and the real import give the same kExitInvalid and the same row list.
  o = InOther(dry);
  EXPECT_EQ(o.code, kExitInvalid);
  EXPECT_EQ(o.out, expected);
  o = InOther(in);
  EXPECT_EQ(o.code, kExitInvalid);
  EXPECT_EQ(o.out, expected);
  EXPECT_NE(o.err.find(transfer_msg::kFileRefused), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("2 of 2 rows refused; nothing was imported"), std::string::npos) << o.err;
  // The refused file is not copied to IMPBACKUP, so it is not recorded as imported.
  EXPECT_FALSE(fs::exists(other.path() / "IMPBACKUP" / file.filename()));
  std::vector<std::string> json = in;
  json.push_back("--json");
  // With --json each refused row becomes an object with its row number, identity number and
  // message.
  o = InOther(json);
  EXPECT_EQ(o.code, kExitInvalid);
  EXPECT_NE(o.out.find("{\"row\":2,\"idno\":\"B223456782\",\"message\":\"俸(薪)點「9999」不在11512的薪點表中\"}"),
            std::string::npos)
      << o.out;
}
