// Two `winmirl-cli post` processes on one agency at the same time: each file
// lands whole (or, when the other keeps the database locked, is refused with
// the busy message and writes nothing); nothing is lost and the database stays
// sound.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "cli/ChangeCsv.h"
#include "cli/Cli.h"
#include "common/Text.h"
#include "store/Db.h"
#include "store/Session.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;

namespace {

constexpr const char* kAgencyCode = "3790000000";  // in the demo agency list
constexpr const char* kMonth = "11512";
constexpr const char* kPassword = "abc123";

struct Process {
  FILE* pipe = nullptr;
  std::string out;
  int code = -1;
};

std::string Quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

// Starts the command with the password in the variable; standard error joined.
Process Start(const std::string& args) {
  Process r;
  const std::string line = std::string("WINMIRL_PASSWORD=") + kPassword + " " + WM_CLI_PATH + " " + args + " 2>&1";
  r.pipe = ::popen(line.c_str(), "r");
  return r;
}

void Finish(Process& r) {
  if (!r.pipe) return;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, r.pipe)) > 0) r.out.append(buf, n);
  const int status = ::pclose(r.pipe);
  r.pipe = nullptr;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A change file of joinings of the persons [first, first + count).
std::string Joinings(int first, int count) {
  std::string text = "kind,idno,name,birth,date,category,levk,leve,reason\n";
  for (int i = first; i < first + count; ++i)
    text += "join," + test::IdNumber(i) + ",王" + std::to_string(i) + ",0700101,1151201,1,1,0190,C\n";
  return text;
}

class ConcurrentPost : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::MakeDemoFolder(folder_.path());
    Process r = Start("--folder " + Quoted(folder_.path()) + " init-account --user clerk1 --name Wang --tel 02-1");
    Finish(r);
    ASSERT_EQ(r.code, 0) << r.out;
    r = Start("--folder " + Quoted(folder_.path()) + " add-agency " + kAgencyCode + " --user clerk1");
    Finish(r);
    ASSERT_EQ(r.code, 0) << r.out;
  }

  Process StartPost(const fs::path& file) {
    return Start("--folder " + Quoted(folder_.path()) + " post " + Quoted(file) + " --agency " + kAgencyCode +
                 " --month " + kMonth + " --user clerk1");
  }

  Db OpenAgency() {
    Session s;
    s.programFolder = folder_.path();
    TDM1 dm(s);
    EXPECT_TRUE(dm.OpenSystemDatabase().ok);
    std::optional<AgencyDatabase> a = dm.GetAgencyDatabase(kAgencyCode);
    EXPECT_TRUE(a.has_value());
    return Db(s.Resolve(std::string_view(a->path)).string(), a->password);
  }

  test::TempFolder folder_{"wmpost"};
};

}  // namespace

TEST_F(ConcurrentPost, TwoProcessesOnOneAgencyLoseNothing) {
  constexpr int kRounds = 6;
  constexpr int kRows = 150;
  int landed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int first = 1 + round * 2 * kRows;
    const fs::path a = folder_.path() / ("a" + std::to_string(round) + ".csv");
    const fs::path b = folder_.path() / ("b" + std::to_string(round) + ".csv");
    WriteWholeFile(a, Joinings(first, kRows));
    WriteWholeFile(b, Joinings(first + kRows, kRows));
    Process ra = StartPost(a), rb = StartPost(b);
    Finish(ra);
    Finish(rb);
    for (Process* r : {&ra, &rb}) {
      // Landed whole, or refused as busy with nothing written.
      if (r->code == cli::kExitOk) {
        ++landed;
        EXPECT_NE(r->out.find(std::to_string(kRows) + " change records posted"), std::string::npos) << r->out;
      } else {
        EXPECT_EQ(r->code, cli::kExitFailed) << r->out;
        EXPECT_NE(r->out.find(cli::kDatabaseBusy), std::string::npos) << r->out;
      }
    }
    Db db = OpenAgency();
    EXPECT_EQ(db.QueryText("PRAGMA integrity_check").value_or(""), "ok") << "round " << round;
    EXPECT_EQ(db.QueryInt("select count(*) from hist").value_or(-1), static_cast<int64_t>(landed) * kRows)
        << "round " << round << "\n"
        << ra.out << rb.out;
    EXPECT_EQ(db.QueryInt("select count(*) from perc").value_or(-1), static_cast<int64_t>(landed) * kRows);
    for (const auto& [run, from] : {std::pair{&ra, first}, std::pair{&rb, first + kRows}}) {
      const int64_t rows = db.QueryInt("select count(*) from hist where hidno in (:first, :last)",
                                       {{":first", test::IdNumber(from)}, {":last", test::IdNumber(from + kRows - 1)}})
                               .value_or(-1);
      EXPECT_EQ(rows, run->code == cli::kExitOk ? 2 : 0) << "round " << round;
    }
  }
  // With posts this short neither waits out the busy timeout.
  EXPECT_EQ(landed, 2 * kRounds);
  EXPECT_FALSE(fs::exists(folder_.path() / "DBS" / (std::string(kAgencyCode) + ".posting")));
}
