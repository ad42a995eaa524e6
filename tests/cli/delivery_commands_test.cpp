// deliver and deliveries end to end: the executable on a demo program folder
// against the bureau simulator on 127.0.0.1, which checks every file that
// arrives with the same executable's check-declaration.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Fixtures.h"
#include "support/AgencyFixture.h"
#include "support/BureauSim.h"
#include "support/Process.h"

namespace fs = std::filesystem;
using namespace wm;

namespace {

using test::ProcessResult;
using test::RunLine;

// Each test starts from the same state: a demo program folder with one clerk account and one
// agency. One joiner is posted on the first of the work month, the month is computed, and the
// simulator's settings are written into the folder.
class DeliveryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::MakeDemoFolder(folder_.path());
    // The account does not exist yet, so user is false and no --user clerk1 is appended; the
    // password still comes from WINMIRL_PASSWORD.
    ASSERT_EQ(Clerk("init-account --user clerk1 --name Wang --tel 02-1", false).code, 0);
    ASSERT_EQ(Clerk("add-agency 3790000000").code, 0);
    const fs::path csv = folder_.path() / "changes.csv";
    // The join date is month_ followed by "01": "11512" + "01" gives "1151201", the first day of
    // the work month.
    std::ofstream(csv) << "kind,idno,name,birth,date,category,levk,leve,reason\n"
                       << "join,A123456789,王小明,0700101," << month_ << "01,1,1,0190,C\n";
    // The CSV path is single-quoted because RunLine hands the whole line to a shell. Posting comes
    // before compute, so the month has figures before any delivery is tried.
    ProcessResult r = Clerk("post '" + csv.string() + "'" + Month());
    ASSERT_EQ(r.code, 0) << r.out;
    r = Clerk("compute" + Month());
    ASSERT_EQ(r.code, 0) << r.out;
    // The settings are written last, after the folder and agency exist, so the deliver commands in
    // the tests talk to the simulator.
    sim_.WriteCliIni(folder_.path());
  }

  // Builds one shell line: the password in the environment, the quoted folder, the arguments, and
  // " --user clerk1" unless user is false or the arguments already name a user. For example,
  // Clerk("compute" + Month()) ends in "--month 11512 --user clerk1".
  ProcessResult Clerk(const std::string& args, bool user = true) {
    return RunLine("WINMIRL_PASSWORD=abc123 " + cli_ + " --folder '" + folder_.path().string() + "' " + args +
                   (user && args.find("--user") == std::string::npos ? " --user clerk1" : ""));
  }
  // Starts with a space so it can be appended straight after a command.
  std::string Month() const { return " --agency 3790000000 --month " + month_; }

  std::string cli_ = WM_CLI_PATH;
  const std::string month_ = "11512";
  // The declaration file name every delivery is expected to produce, on disk, at the simulator and
  // in the delivery log.
  const std::string file_ = "37900000.00X";
  test::TempFolder folder_{"wm_clidel"};
  // The simulator gets the same executable so it can run check-declaration on each file that
  // arrives.
  test::BureauSim sim_{WM_CLI_PATH};
};

}  // namespace

// Four attempts in a fixed order (folder, FTP with a TLS break, mail, FTP with a refused login).
// The simulator's records and the delivery log are then checked against that order.
TEST_F(DeliveryCommands, DeliversEachWayAndLogsEveryAttempt) {
  test::TempFolder disk("wm_disk");
  ProcessResult r = Clerk("deliver --how folder --to '" + disk.path().string() + "'" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(fs::exists(disk.path() / file_));

  // In this mode the TLS session breaks; the JSON must report a plain retry and still end ok.
  sim_.Mode("ftp=tls-break");
  r = Clerk("deliver --how ftp --tls yes --json" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"plainRetry\":true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"ok\":true"), std::string::npos) << r.out;

  r = Clerk("deliver --how mail" + Month());  // no mail settings: the bureau's default account
  ASSERT_EQ(r.code, 0) << r.out;

  // A refused login must exit with 1 (failed), not 2 (usage), and name the FTP host in the
  // message.
  sim_.Mode("ftp=refuse-login");
  r = Clerk("deliver --how ftp --tls yes" + Month());
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("連線失敗,請確定電腦可連上FTP(127.0.0.1)"), std::string::npos) << r.out;

  // What arrived was checked by the bureau's side with check-declaration.
  const auto arrivals = sim_.Lines("arrivals");
  // Only two arrivals: the folder delivery never touches the simulator, and the refused login
  // delivered nothing.
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_EQ(arrivals[0][0], "ftp");
  EXPECT_EQ(arrivals[1][0], "mail");
  // Field 1 of an arrival is the file name and field 4 the check-declaration verdict.
  for (auto& a : arrivals) {
    EXPECT_EQ(a[1], file_);
    EXPECT_EQ(a[4], "valid");
  }
  EXPECT_EQ(sim_.Lines("mails").at(0).at(0), "winmirl");

  // --all yes lists every attempt, the failed one included, so four lines are expected.
  r = Clerk("deliveries --all yes" + Month());
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  // Newest first: the refused login, mail, FTP, folder.
  EXPECT_NE(lines[0].find("  ftp  " + file_ + "  failed"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("  mail  " + file_ + "  ok"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("  ftp  " + file_ + "  ok"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("  folder  " + file_ + "  ok"), std::string::npos) << lines[3];
  // The FTP line of the log must contain the first 16 characters of the hash the simulator
  // recorded for that arrival.
  EXPECT_NE(lines[2].find(arrivals[0][3].substr(0, 16)), std::string::npos);  // the file's SHA-512
}

// Each bad option must exit with 2 and its message before any connection is made. That is proved
// at the end by an empty FTP login record.
TEST_F(DeliveryCommands, RefusesBadOptionsBeforeTheLogin) {
  struct Case {
    const char* args;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{{"deliver --how fax", "--how must be folder, ftp or mail"},
                                         {"deliver --how folder", "--how folder needs --to DIR"},
                                         {"deliver --how folder --to /nonexistent/x", "does not exist"},
                                         {"deliver --how mail --tls yes", "--tls applies to --how ftp only"}}) {
    const ProcessResult r = Clerk(std::string(c.args) + Month());
    EXPECT_EQ(r.code, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // None of the four cases reached the FTP server.
  EXPECT_TRUE(sim_.Lines("ftp_logins").empty());
}
