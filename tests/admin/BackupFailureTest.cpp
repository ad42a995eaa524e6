// A backup that fails or is killed while its archive is written: nothing
// partial under the archive's name, and an archive of that name made earlier
// survives whole. The failure is a file-size limit in a child process, met
// half-way through the archive (as a full disk would be).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "admin/Backup.h"
#include "common/Text.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using test::AgencyFixture;
using test::TempFolder;

// Runs the backup in a child whose files may not grow past limitBytes. With
// killed, the limit's signal ends the child; otherwise the write fails with
// EFBIG. Returns the child's wait status.
int BackupUnderSizeLimit(const fs::path& folder, const fs::path& archive, rlim_t limitBytes, bool killed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!killed) ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{limitBytes, limitBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 0;
    try {
      WriteBackupArchive(folder, archive);
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(BackupFailure, AFailedOrKilledBackupLeavesTheEarlierArchiveWhole) {
  AgencyFixture f;
  ASSERT_EQ(f.MakeAgency().status, AgencyOpenOutcome::Opened);
  for (int i = 1; i <= 40; ++i) f.AddJoining(f.Id(i), "1130501");
  f.dm().CloseMainDatabases();
  f.dm().sysdb().Close();

  TempFolder media("wm_backup_fail");
  const fs::path archive = media / "OUT.ZIP";
  const std::string earlier = "an archive made earlier";
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "failed");
    WriteWholeFile(archive, earlier);
    const int status = BackupUnderSizeLimit(f.folder(), archive, 16 * 1024, killed);
    if (killed) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 3) << "the failure reaches the caller";
      EXPECT_EQ(Names(media.path()), std::vector<std::string>{"OUT.ZIP"}) << "nothing left beside the archive";
    }
    EXPECT_EQ(ReadWholeFile(archive), earlier);
  }

  // Without the limit the same backup replaces the earlier archive whole.
  EXPECT_GT(WriteBackupArchive(f.folder(), archive), 0);
  EXPECT_NE(ReadWholeFile(archive), earlier);
}

}  // namespace wm
