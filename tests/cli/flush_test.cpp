// After a power cut a file the command published holds either what it held
// or the whole new content: every file is flushed before it takes its name,
// and its folder after. The command runs with a recorder of its flushes and
// renames preloaded (FlushRecorder.c), through a month's work, a backup and
// a restore.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "common/Text.h"
#include "support/AgencyFixture.h"
#include "support/Process.h"

namespace fs = std::filesystem;
using namespace wm;

namespace {

using test::ProcessResult;
using test::RunLine;

// The archiver's and our own names for a file still being built.
bool IsBuildingName(const std::string& name) {
  return name.size() > 4 && (name.find(".new") != std::string::npos || name.find(".part") != std::string::npos ||
                             name.find(".tmp") != std::string::npos || name.find(".download") != std::string::npos);
}

class Flushes : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef WM_FLUSH_RECORDER
    GTEST_SKIP() << "built without the flush recorder";
#endif
    fixtures::MakeDemoFolder(folder_.path());
  }
  ProcessResult Run(const std::string& args, bool user = true) {
    std::string line = "WM_FLUSH_LOG='" + log_.string() + "' WINMIRL_PASSWORD=abc123 ";
#ifdef WM_FLUSH_RECORDER
    line += std::string("LD_PRELOAD=") + WM_FLUSH_RECORDER + " ";
#endif
    return RunLine(line + WM_CLI_PATH + " --folder '" + folder_.path().string() + "' " + args +
                   (user ? " --user clerk1" : ""));
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  test::TempFolder folder_{"wm_flush"};
  fs::path log_ = folder_.path().parent_path() / (folder_.path().filename().string() + ".log");
};

}  // namespace

TEST_F(Flushes, EveryPublishedFileIsFlushedBeforeItsRenameAndItsFolderAfter) {
  const std::string month = " --agency 3790000000 --month 11512";
  ASSERT_EQ(Run("init-account --user clerk1 --name Wang --tel 02-1", false).code, 0);
  ASSERT_EQ(Run("add-agency 3790000000").code, 0);
  ASSERT_EQ(Run("add-agency 3800000000").code, 0);
  const fs::path csv = folder_.path() / "changes.csv";
  std::ofstream(csv) << "kind,idno,name,birth,date,category,levk,leve,reason\n"
                     << "join,A123456789,王小明,0700101,1151201,1,1,0190,C\n";
  ProcessResult r = Run("post '" + csv.string() + "'" + month);
  ASSERT_EQ(r.code, 0) << r.out;
  ASSERT_EQ(Run("compute" + month).code, 0);
  const fs::path out = folder_.path() / "out";
  fs::create_directories(out);
  r = Run("declare --out '" + out.string() + "'" + month);
  ASSERT_EQ(r.code, 0) << r.out;
  if (Run("--help", false).out.find("report --user") != std::string::npos) {
    ASSERT_EQ(Run("report --copy 1 --pdf '" + (out / "list.pdf").string() + "'" + month).code, 0);
  }
  const fs::path archive = folder_.path() / "BACKUP" / "ALL.ZIP";
  r = Run("backup --archive '" + archive.string() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  r = Run("restore --archive '" + archive.string() + "'");
  ASSERT_EQ(r.code, 0) << r.out;

  const std::vector<std::string> log = Log();
  int published = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind("rename ", 0) != 0) continue;
    const std::string pair = log[i].substr(7);
    const std::string from = pair.substr(0, pair.find('\t'));
    const fs::path to = pair.substr(pair.find('\t') + 1);
    if (IsBuildingName(to.filename().string())) continue;  // not yet published
    ++published;
    bool flushedBefore = false, folderAfter = false;
    for (size_t j = 0; j < i; ++j)
      if (log[j] == "sync " + from) flushedBefore = true;
    for (size_t j = i + 1; j < log.size() && !folderAfter; ++j) {
      if (log[j].rfind("rename ", 0) == 0 && j > i + 1 && log[j].find('\t') != std::string::npos &&
          fs::path(log[j].substr(log[j].find('\t') + 1)).parent_path() == to.parent_path())
        break;  // the next rename into the same folder: too late
      if (log[j] == "sync " + to.parent_path().string()) folderAfter = true;
    }
    EXPECT_TRUE(flushedBefore) << from << " -> " << to << " was not flushed before its rename";
    EXPECT_TRUE(folderAfter) << to.parent_path() << " was not flushed after " << to.filename();
  }
  // sysbk, the agency databases, the declaration, the archive, the restored files.
  EXPECT_GE(published, 8) << ReadWholeFile(log_);
  fs::remove(log_);
}
