// The administration commands of the executable end to end on a demo program
// folder: a backup, a change, the restore that takes it back, the deletion of
// the latest month, and the salary-point table as text, JSON and PDF.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Fixtures.h"
#include "store/SafeFiles.h"
#include "support/AgencyFixture.h"
#include "support/Process.h"

namespace fs = std::filesystem;
using namespace wm;

namespace {

using test::ProcessResult;
using test::RunLine;

// Reads the file as raw bytes; a file that cannot be opened gives an empty string, so Roster()
// finds no identity numbers in it.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AdminCommands : public ::testing::Test {
 protected:
  // Every test starts from a demo folder with account clerk1, agency 3790000000 and two joinings
  // in month 11512.
  void SetUp() override {
    // An executable whose help text lacks "backup --user" makes each test a skip instead of a run
    // of failures.
    if (RunLine(cli_ + " --help").out.find("backup --user") == std::string::npos)
      GTEST_SKIP() << "winmirl-cli was built without the administration commands";
    fixtures::MakeDemoFolder(folder_.path());
    // The arguments already carry --user, so the false only makes it explicit that Clerk appends
    // nothing.
    ASSERT_EQ(Clerk("init-account --user clerk1 --name Wang --tel 02-1", false).code, 0);
    ASSERT_EQ(Clerk("add-agency 3790000000").code, 0);
    Post("A123456789,王小明,0700101", "0190");
    Post("B223456782,林美,0750315", "0280");
  }
  // Writes a one-row changes CSV for a joining dated the first of month_ ("11512" + "01" gives
  // 1151201), category 1, levk 1, the given leve and reason C, then posts it. A failed ASSERT only
  // returns from this helper; the calling test keeps going.
  void Post(const std::string& person, const std::string& leve) {
    const fs::path csv = folder_.path() / "changes.csv";
    std::ofstream(csv) << "kind,idno,name,birth,date,category,levk,leve,reason\n"
                       << "join," << person << "," << month_ << "01,1,1," << leve << ",C\n";
    // RunLine takes a shell line, so every path handed to the executable is wrapped in single
    // quotes.
    const ProcessResult posted = Clerk("post '" + csv.string() + "'" + Agency() + " --month " + month_);
    ASSERT_EQ(posted.code, 0) << posted.out;
  }
  // The password variable is set for this one command only. --user clerk1 is appended unless user
  // is false or the arguments already name a --user.
  ProcessResult Clerk(const std::string& args, bool user = true) {
    return RunLine("WINMIRL_PASSWORD=abc123 " + cli_ + " --folder '" + folder_.path().string() + "' " + args +
                   (user && args.find("--user") == std::string::npos ? " --user clerk1" : ""));
  }
  std::string Agency() const { return " --agency 3790000000"; }
  // The identity numbers on the month's roster.
  std::string Roster() {
    // The old CSV is removed first, so a roster run that writes nothing cannot leave an earlier
    // roster to be read.
    const fs::path csv = folder_.path() / "roster.csv";
    fs::remove(csv);
    const ProcessResult r = Clerk("roster --csv '" + csv.string() + "'" + Agency() + " --month " + month_);
    EXPECT_EQ(r.code, 0) << r.out;
    std::string ids;
    // The identity numbers come back in this fixed order, whatever order the CSV has. For example,
    // after the third joining the result is "A123456789 B223456782 " followed by third_.
    for (const std::string& id : {std::string("A123456789"), std::string("B223456782"), third_})
      if (ReadAll(csv).find(id) != std::string::npos) ids += (ids.empty() ? "" : " ") + id;
    return ids;
  }

  std::string cli_ = WM_CLI_PATH;
  const std::string month_ = "11512";
  const std::string third_ = test::IdNumber(3, 'C');
  test::TempFolder folder_{"wm_cliadm"};
};

}  // namespace

// The backup reports 4 files. The third joining made after it is gone once the 4 entries are
// restored.
TEST_F(AdminCommands, BackupThenRestoreTakesTheDataBack) {
  const fs::path archive = folder_.path() / "BACKUP" / "OUT.ZIP";
  ProcessResult r = Clerk("backup --archive '" + archive.string() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("成功備份檔案數 = 4"), std::string::npos) << r.out;
  ASSERT_TRUE(fs::exists(archive));

  Post(third_ + ",陳大文,0650101", "0200");
  ASSERT_EQ(Roster(), "A123456789 B223456782 " + third_);

  r = Clerk("restore --json --archive '" + archive.string() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"entries\":4"), std::string::npos) << r.out;
  EXPECT_EQ(Roster(), "A123456789 B223456782");

  // an archive without the escrow record is refused, nothing changes
  const fs::path bad = folder_.path() / "bad.zip";
  // Python builds a zip whose only entry is "sys", an archive the restore must reject with code 1
  // while leaving the roster as it was.
  ASSERT_EQ(RunLine("cd '" + folder_.path().string() +
                    "' && /usr/bin/python3 -c \"import zipfile; "
                    "z=zipfile.ZipFile('bad.zip','w'); z.writestr('sys','x'); z.close()\"")
                .code,
            0);
  r = Clerk("restore --archive '" + bad.string() + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("非本V11版備份資料!"), std::string::npos) << r.out;
  EXPECT_EQ(Roster(), "A123456789 B223456782");
}

// 11511 lies before the latest month 11512, so it is refused. Deleting 11512 removes both
// joinings, and the roster is empty afterwards.
TEST_F(AdminCommands, DeleteMonthTakesOnlyTheLatestMonth) {
  ProcessResult r = Clerk("delete-month" + Agency() + " --month 11511");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("只能刪除最後的作業月份 11512"), std::string::npos) << r.out;
  EXPECT_EQ(Roster(), "A123456789 B223456782");

  r = Clerk("delete-month --json" + Agency() + " --month 11512");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"deleted\":2"), std::string::npos) << r.out;
  EXPECT_EQ(Roster(), "");
}

// Kind 3 has no 俸點類別2 column. Month 13 in 1151301 and kind 4 are usage errors with code 2.
TEST_F(AdminCommands, SalaryTableAsTextJsonAndPdf) {
  ProcessResult r = Clerk("salary-table --date 1151201 --kind 1");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("公務人員"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("俸點類別1\t俸點1\t俸點類別2\t俸點2\t本俸額"), std::string::npos) << r.out;

  r = Clerk("salary-table --date 1151201 --kind 3 --json");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"kind\":\"3\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("俸點類別2"), std::string::npos) << r.out;

  EXPECT_EQ(Clerk("salary-table --date 1151301").code, 2);
  EXPECT_EQ(Clerk("salary-table --date 1151201 --kind 4").code, 2);

  // The skip comes after the text and JSON checks, so those results still count when pdftotext is
  // missing.
  if (RunLine("command -v pdftotext").out.empty()) GTEST_SKIP() << "pdftotext is not installed";
  const fs::path pdf = folder_.path() / "sala.pdf";
  r = Clerk("salary-table --date 1151201 --pdf '" + pdf.string() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string text = RunLine("pdftotext -layout '" + pdf.string() + "' -").out;
  for (const char* expected : {"公務人員俸(薪)點及繳費對照表", "教育人員俸(薪)點及繳費對照表",
                               "軍職人員俸(薪)點及繳費對照表", "查詢日期：115/12/01", "俸點類別2", "提撥總額"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// A half-extracted restore.tmp stands for the work of a restore. This process holds restore.lock,
// so the executable, run in another process, sees a restore in progress.
TEST_F(AdminCommands, AStartDuringARestoreLeavesItsWorkFolderAlone) {
  const fs::path work = folder_.path() / "restore.tmp";
  fs::create_directories(work / "DBS");
  std::ofstream(work / "DBS" / "3790000000") << "half extracted";
  {
    // The restore running in another process holds the lock.
    const std::unique_ptr<FileLock> restoring = FileLock::Acquire(folder_.path() / "restore.lock");
    ASSERT_NE(restoring, nullptr);
    const ProcessResult r = Clerk("agencies");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("資料回存作業進行中,請待回存完成後再執行!"), std::string::npos) << r.out;
    // While the lock is held, the executable must leave the work folder untouched and only refuse
    // with code 1.
    EXPECT_TRUE(fs::exists(work / "DBS" / "3790000000"));
  }
  // Once it has ended, a stopped restore's work is thrown away at the start.
  const ProcessResult r = Clerk("agencies");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(Roster(), "A123456789 B223456782");
}

// Each target is a program file or a path inside DBS. Every one is refused with code 1, "sys"
// keeps its bytes, and no OUT.ZIP appears in DBS.
TEST_F(AdminCommands, BackupNeverReplacesTheProgramsOwnFiles) {
  const std::string sys = ReadAll(folder_.path() / "sys");
  for (const char* name : {"sys", "sysbk", "DBS/3790000000", "DBS/OUT.ZIP"}) {
    SCOPED_TRACE(name);
    const ProcessResult r = Clerk("backup --archive '" + (folder_.path() / name).string() + "'");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("錯誤: "), std::string::npos) << r.out;
  }
  EXPECT_EQ(ReadAll(folder_.path() / "sys"), sys);
  EXPECT_FALSE(fs::exists(folder_.path() / "DBS" / "OUT.ZIP"));
  EXPECT_EQ(Roster(), "A123456789 B223456782");
}

TEST_F(AdminCommands, AFailedAgencyBuildShowsNoStatement) {
  // 64 KiB of 'x' replace winmirl.db, so the agency build fails. Its output must show the failure
  // message without any SQL text.
  std::ofstream(folder_.path() / "winmirl.db", std::ios::trunc) << std::string(64 * 1024, 'x');
  const ProcessResult r = Clerk("add-agency 3790000000 --replace");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("新增繳費機關資料失敗!"), std::string::npos) << r.out;
  for (const char* sql : {"[", "SELECT", "ATTACH", "sqlcipher_export"}) EXPECT_EQ(r.out.find(sql), std::string::npos) << r.out;
  EXPECT_EQ(Roster(), "A123456789 B223456782");
}
