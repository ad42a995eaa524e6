// A restore, an agency replaced or loaded, and a backup, each killed at every
// step of its file swaps (each flush, journal removal and rename, and the
// steps of the operation itself), then the program started again on the
// folder: every database opens with the key sys keeps for it, passes SQLite's
// integrity check and holds exactly the state before or the state after,
// never a third; an archive under its final name always restores.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "admin/Agencies.h"
#include "admin/Backup.h"
#include "common/Machine.h"
#include "store/Accounts.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"
#include "support/KillAtStep.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using test::AgencyFixture;
using test::KilledAtStepNumber;
using test::TempFolder;

const FixedMachineIdentity kHere{test::kMachineName, test::kAdapter};

// The next start on the folder, as the program does it: an interrupted
// restore finished, sys opened, what was left cleared. The agency's HIST
// rows, or -1 when something does not open or fails its check.
int64_t HistAfterRestart(AgencyFixture& f) {
  FinishInterruptedRestore(f.folder());
  Session session;
  session.programFolder = f.folder();
  session.clock = &f.clock();
  session.workMonth = test::kWorkMonth;
  TDM1 dm(session);
  if (!dm.OpenSystemDatabase().ok) return -1;
  if (dm.sysdb().QueryText("PRAGMA integrity_check").value_or("") != "ok") return -1;
  const std::optional<AgencyDatabase> entry = dm.GetAgencyDatabase(test::kAgency);
  if (!entry) return -1;
  try {
    Db db(session.Resolve(std::string_view(entry->path)).string(), entry->password, Db::ReadOnly);
    if (db.QueryText("PRAGMA integrity_check").value_or("") != "ok") return -1;
    return db.QueryInt("select count(*) from hist").value_or(-1);
  } catch (const std::exception&) {
    return -1;
  }
}

class CrashEveryStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(f.MakeAgency().status, AgencyOpenOutcome::Opened);
    f.AddJoining(f.Id(1), "1130501");
    f.AddJoining(f.Id(2), "1130502");
    WriteOwnerOnlyFile(f.folder() / "info", AdminEscrowRecord("pw12345", f.clock(), kHere));
  }
  void CloseAll() {
    f.dm().CloseMainDatabases();
    f.dm().sysdb().Close();
  }
  void Reopen() {
    ASSERT_TRUE(f.dm().KeySystemDatabase(MachineKey()));
    ASSERT_EQ(f.dm().OpenAgency(test::kAgency, f.prompter()).status, AgencyOpenOutcome::Opened);
  }
  // Kills op at every step it reaches in turn; after each kill the folder
  // restarts and is judged, then put back by reset. The number of steps.
  int KillAtEveryStep(const std::function<void()>& op, const std::function<void(int64_t hist)>& judge,
                      const std::function<void()>& reset) {
    int n = 1;
    for (; n < 200; ++n) {
      SCOPED_TRACE("killed at step " + std::to_string(n));
      if (!KilledAtStepNumber(n, op)) {
        reset();  // it ran to its end
        break;
      }
      judge(HistAfterRestart(f));
      reset();
    }
    return n - 1;
  }

  AgencyFixture f;
  TempFolder media{"wm_crash_media"};
};

}  // namespace

TEST_F(CrashEveryStep, RestoreHoldsTheFormerOrTheRestoredData) {
  const fs::path archive = media / "BEFORE.ZIP";
  CloseAll();
  WriteBackupArchive(f.folder(), archive);  // 2 records
  const fs::path saved = media / "AFTER.ZIP";
  Reopen();
  f.AddJoining(f.Id(3), "1130503");  // 3 records: the state a restore replaces
  CloseAll();
  WriteBackupArchive(f.folder(), saved);
  const int steps = KillAtEveryStep(
      [&] { RestoreBackupArchive(f.folder(), archive, kHere); },
      [&](int64_t hist) { EXPECT_TRUE(hist == 3 || hist == 2) << hist; },
      [&] { ASSERT_EQ(RestoreBackupArchive(f.folder(), saved, kHere).status, RestoreOutcome::Restored); });
  EXPECT_GE(steps, 10);
  ASSERT_EQ(RestoreBackupArchive(f.folder(), archive, kHere).status, RestoreOutcome::Restored);
  EXPECT_EQ(HistAfterRestart(f), 2);
}

TEST_F(CrashEveryStep, AnAgencyReplacedOrLoadedIsTheFormerOrTheNewOne) {
  const fs::path exported = media / "agency.exp";
  ASSERT_TRUE(ExportAgency(f.dm(), test::kAgency, exported.string(), "move2024", f.prompter()));  // 2 records
  Reopen();
  f.AddJoining(f.Id(3), "1130503");  // 3 records
  CloseAll();
  const fs::path saved = media / "THREE.ZIP";
  WriteBackupArchive(f.folder(), saved);
  auto reset = [&] { ASSERT_EQ(RestoreBackupArchive(f.folder(), saved, kHere).status, RestoreOutcome::Restored); };
  auto withSys = [&](const std::function<void(TDM1&)>& op) {
    return [&, op] {
      Session session;
      session.programFolder = f.folder();
      session.clock = &f.clock();
      TDM1 dm(session);
      if (!dm.OpenSystemDatabase().ok) throw std::runtime_error("sys");
      op(dm);
    };
  };
  int steps = KillAtEveryStep(
      withSys([&](TDM1& dm) { dm.CreateAgencyDatabase(test::kAgency, f.clock(), &f.prompter()); }),
      [&](int64_t hist) { EXPECT_TRUE(hist == 3 || hist == 0) << hist; }, reset);
  EXPECT_GE(steps, 8) << "add-agency --replace";
  steps = KillAtEveryStep(
      withSys([&](TDM1& dm) {
        ScriptedPrompter p;
        p.Then(Prompter::Answer::Yes);
        LoadAgency(dm, exported.string(), "move2024", p);
      }),
      [&](int64_t hist) { EXPECT_TRUE(hist == 3 || hist == 2) << hist; }, reset);
  EXPECT_GE(steps, 5) << "agency load";
}

TEST_F(CrashEveryStep, ABackupUnderItsNameAlwaysRestores) {
  CloseAll();
  const fs::path archive = media / "OUT.ZIP";
  const int steps = KillAtEveryStep([&] { WriteBackupArchive(f.folder(), archive); },
                                    [&](int64_t hist) {
                                      EXPECT_EQ(hist, 2);
                                      if (fs::exists(archive)) {
                                        const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, kHere);
                                        EXPECT_EQ(r.status, RestoreOutcome::Restored) << r.message;
                                        EXPECT_EQ(HistAfterRestart(f), 2);
                                      }
                                    },
                                    [&] { RemoveEntry(archive); });
  EXPECT_GE(steps, 3);
}

}  // namespace wm
