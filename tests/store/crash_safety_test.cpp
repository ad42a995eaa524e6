// A process killed in the middle of a file swap (agency replacement, the
// backup of sys) leaves the former or the new state usable, and the next
// start clears what it left. Each case forks a child that runs the operation
// and is killed with SIGKILL at a named step; the parent then starts afresh
// on the same folder, as the next run of the program would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/Machine.h"
#include "store/Accounts.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"
#include "support/HotJournal.h"
#include "support/KillAtStep.h"

namespace fs = std::filesystem;
using namespace wm;
using wm::test::AgencyFixture;
using wm::test::KilledAt;
using wm::test::LeaveHotJournal;

namespace {

bool Opens(const fs::path& file, const std::string& key) {
  try {
    Db db(file.string(), key, Db::ReadOnly);
    return db.Verify();
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::path& dir : {folder, folder / "DBS"})
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      if (n.find(".new") != std::string::npos || n.find(".rekey") != std::string::npos ||
          n.find(".posting") != std::string::npos)
        names.push_back(n);
    }
  return names;
}

// The next start on the folder: sys opens, leftovers are cleared.
struct NextStart {
  explicit NextStart(AgencyFixture& f) {
    session.programFolder = f.folder();
    session.clock = &f.clock();
    session.workMonth = wm::test::kWorkMonth;
    dm = std::make_unique<TDM1>(session);
    ok = dm->OpenSystemDatabase().ok;
  }
  Session session;
  std::unique_ptr<TDM1> dm;
  bool ok = false;
};

bool IsOwnerOnly(const fs::path& file) {
  const fs::perms p = fs::status(file).permissions();
  return (p & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
}

}  // namespace

TEST(CrashSafety, ReplacingAnAgencyKilledAtAnyStepLeavesTheOldOrTheNewAgency) {
  const char* steps[] = {"agency.copied", "agency.built", "agency.stored", "agency.renamed",
                         "sysbk.copied",  "sysbk.keyed",  "sysbk.renamed"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    AgencyFixture f;
    ASSERT_TRUE(f.MakeAgency().WorkAllowed());
    f.AddJoining(f.Id(1), "1130501");  // the old agency has one record
    f.dm().CloseMainDatabases();
    f.clock().Set({2024, 6, 1});
    ASSERT_TRUE(KilledAt(step, [&] { f.dm().CreateAgencyDatabase(wm::test::kAgency, f.clock(), &f.prompter()); }));

    NextStart next(f);
    ASSERT_TRUE(next.ok);
    ASSERT_TRUE(next.dm->OpenAgency(wm::test::kAgency, f.prompter()).WorkAllowed());
    const int64_t records = next.dm->Database1().QueryInt("select count(*) from hist").value_or(-1);
    const std::string password = next.dm->GetAgencyDatabase(wm::test::kAgency)->password;
    if (records == 1) {
      EXPECT_EQ(password, std::string(wm::test::kAgency) + "2024/05/15 09:00:00");  // the old agency
    } else {
      EXPECT_EQ(records, 0);  // the new, empty one with its new password
      EXPECT_EQ(password, std::string(wm::test::kAgency) + "2024/06/01 09:00:00");
    }
    // Once the key is stored the replacement is finished, never undone.
    const bool stored = std::string(step) != "agency.copied" && std::string(step) != "agency.built";
    EXPECT_EQ(records, stored ? 0 : 1);
    EXPECT_TRUE(Opens(f.folder() / "sysbk", NetworkKey()));
    EXPECT_EQ(Leftovers(f.folder()), std::vector<std::string>{});
  }
}

TEST(CrashSafety, BackupOfSysKilledAtAnyStepLeavesAUsableBackup) {
  for (const char* step : {"sysbk.copied", "sysbk.keyed", "sysbk.renamed"}) {
    SCOPED_TRACE(step);
    AgencyFixture f;
    ASSERT_TRUE(f.dm().BackupSystemDatabase().ok);  // the former backup
    ASSERT_TRUE(Opens(f.folder() / "sysbk", NetworkKey()));
    ASSERT_TRUE(KilledAt(step, [&] { f.dm().BackupSystemDatabase(); }));
    EXPECT_TRUE(Opens(f.folder() / "sysbk", NetworkKey()));
    EXPECT_TRUE(Opens(f.folder() / "sys", MachineKey()));
    NextStart next(f);
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(Leftovers(f.folder()), std::vector<std::string>{});
  }
}

TEST(CrashSafety, TemporaryFilesAreRemovedAtStartAndLinksAreNeverWrittenThrough) {
  AgencyFixture f;
  const fs::path victim = f.folder() / "victim.txt";
  std::ofstream(victim) << "keep me";
  const fs::path dbs = f.folder() / "DBS";
  fs::create_directories(dbs);
  // What a killed run leaves, and links planted at the temporary names.
  for (const char* name : {"3760000000.new.rekey", "3760000000.posting", "3800000000.new"})
    std::ofstream(dbs / name) << "partial";
  fs::create_symlink(victim, f.folder() / "sysbk.new");
  fs::create_symlink(victim, dbs / (std::string(wm::test::kAgency) + ".new"));
  fs::create_symlink(victim, f.folder() / "info.new");

  // Writes at the temporary names replace the link, never its target.
  f.dm().CreateAgencyDatabase(wm::test::kAgency, f.clock(), &f.prompter());
  EXPECT_TRUE(f.dm().BackupSystemDatabase().ok);
  EXPECT_TRUE(RenewAdminPassword(f.dm(), f.clock()));
  {
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "keep me");
  }
  EXPECT_TRUE(Opens(f.folder() / "sysbk", NetworkKey()));
  EXPECT_FALSE(fs::is_symlink(f.folder() / "info"));

  fs::create_symlink(victim, f.folder() / "sysbk.new");
  NextStart next(f);
  ASSERT_TRUE(next.ok);
  EXPECT_EQ(Leftovers(f.folder()), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(next.dm->OpenAgency(wm::test::kAgency, f.prompter()).WorkAllowed());
}

TEST(CrashSafety, KeyedFilesAreReadableByTheirOwnerOnly) {
  const mode_t saved = ::umask(022);  // the usual mask, which leaves files readable by all
  {
    AgencyFixture f;  // keys the installed, unkeyed sys and writes sysbk
    const fs::path agency = f.dm().CreateAgencyDatabase(wm::test::kAgency, f.clock(), &f.prompter());
    ASSERT_TRUE(RenewAdminPassword(f.dm(), f.clock()));
    for (const fs::path& file : {f.folder() / "sys", f.folder() / "sysbk", agency, f.folder() / kEscrowFileName}) {
      SCOPED_TRACE(file.string());
      ASSERT_TRUE(fs::exists(file));
      EXPECT_TRUE(IsOwnerOnly(file));
    }
    // A database the store creates from nothing.
    const fs::path fresh = f.folder() / "fresh.db";
    { Db db(fresh.string(), "", Db::Create); }
    EXPECT_TRUE(IsOwnerOnly(fresh));
  }
  ::umask(saved);
}

namespace {

std::vector<std::string> AgencyCodes(const fs::path& file, const std::string& key) {
  std::vector<std::string> codes;
  Db db(file.string(), key, Db::ReadOnly);
  Stmt st = db.Prepare("select dcode from opdepm order by dcode");
  while (st.Step()) codes.push_back(st.Text(0));
  return codes;
}

}  // namespace

TEST(CrashSafety, JournalOfAKilledAgencyBuildIsNotPlayedIntoTheNextOne) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  const std::string password = f.dm().GetAgencyDatabase(wm::test::kAgency)->password;
  f.dm().CloseMainDatabases();
  const fs::path agency = f.folder() / "DBS" / wm::test::kAgency;
  LeaveHotJournal(agency, f.folder() / "DBS" / (std::string(wm::test::kAgency) + ".new"), password);

  // Right away, and after the next start has cleared what was left.
  EXPECT_NO_THROW(f.dm().CreateAgencyDatabase(wm::test::kAgency, f.clock(), &f.prompter()));
  EXPECT_TRUE(f.dm().OpenAgency(wm::test::kAgency, f.prompter()).WorkAllowed());
  f.dm().CloseMainDatabases();

  LeaveHotJournal(agency, f.folder() / "DBS" / (std::string(wm::test::kAgency) + ".new"),
                  f.dm().GetAgencyDatabase(wm::test::kAgency)->password);
  LeaveHotJournal(agency, f.folder() / "DBS" / (std::string(wm::test::kAgency) + ".posting"),
                  f.dm().GetAgencyDatabase(wm::test::kAgency)->password);
  NextStart next(f);
  ASSERT_TRUE(next.ok);
  EXPECT_EQ(Leftovers(f.folder()), std::vector<std::string>{});
  EXPECT_NO_THROW(next.dm->CreateAgencyDatabase(wm::test::kAgency, f.clock(), &f.prompter()));
  EXPECT_TRUE(next.dm->OpenAgency(wm::test::kAgency, f.prompter()).WorkAllowed());
}

TEST(CrashSafety, JournalOfAKilledSysBackupIsNotPlayedIntoTheNextBackup) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  f.dm().CloseMainDatabases();
  LeaveHotJournal(f.folder() / "sys", f.folder() / "sysbk.new", MachineKey());

  // Adding an agency backs sys up into sysbk.new and on over sysbk.
  ASSERT_TRUE(f.MakeAgency(wm::test::kOtherAgency).WorkAllowed());
  f.dm().CloseMainDatabases();
  const std::vector<std::string> both = {wm::test::kAgency, wm::test::kOtherAgency};
  EXPECT_EQ(AgencyCodes(f.folder() / "sys", MachineKey()), both);
  EXPECT_EQ(AgencyCodes(f.folder() / "sysbk", NetworkKey()), both);

  LeaveHotJournal(f.folder() / "sys", f.folder() / "sysbk.new", MachineKey());
  NextStart next(f);
  ASSERT_TRUE(next.ok);
  EXPECT_FALSE(fs::exists(f.folder() / "sysbk.new-journal"));
  EXPECT_EQ(AgencyCodes(f.folder() / "sysbk", NetworkKey()), both);
}

TEST(CrashSafety, AnAgencyReplacedOverAStoppedWritesJournalOpensWhole) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  f.AddJoining(f.Id(1), "1130501");
  const std::string password = f.dm().GetAgencyDatabase(wm::test::kAgency)->password;
  f.dm().CloseMainDatabases();
  const fs::path agency = f.folder() / "DBS" / wm::test::kAgency;
  LeaveHotJournal(agency, password);

  // The replacement (add-agency --replace) takes the place of the file with
  // the dead write's journal: it must not be played into the new file.
  EXPECT_NO_THROW(f.dm().CreateAgencyDatabase(wm::test::kAgency, f.clock(), &f.prompter()));
  EXPECT_FALSE(fs::exists(agency.string() + "-journal"));
  ASSERT_TRUE(f.dm().OpenAgency(wm::test::kAgency, f.prompter()).WorkAllowed());
  EXPECT_EQ(f.db().QueryText("PRAGMA integrity_check").value_or(""), "ok");
  EXPECT_EQ(f.HistCount(), 0);
}

TEST(CrashSafety, SysbkListsTheAgenciesOfSysAgainAfterAStopBetweenThem) {
  for (const char* step : {"agency.stored", "agency.renamed", "sysbk.copied", "sysbk.keyed"}) {
    SCOPED_TRACE(step);
    AgencyFixture f;
    ASSERT_TRUE(f.MakeAgency().WorkAllowed());
    f.dm().CloseMainDatabases();
    ASSERT_TRUE(KilledAt(step, [&] { f.dm().CreateAgencyDatabase(wm::test::kOtherAgency, f.clock(), &f.prompter()); }));
    f.dm().sysdb().Close();
    const std::vector<std::string> both = {wm::test::kAgency, wm::test::kOtherAgency};
    ASSERT_EQ(AgencyCodes(f.folder() / "sys", MachineKey()), both);
    ASSERT_NE(AgencyCodes(f.folder() / "sysbk", NetworkKey()), both) << "the stop left sysbk behind";

    NextStart next(f);
    ASSERT_TRUE(next.ok);
    next.dm->sysdb().Close();
    EXPECT_EQ(AgencyCodes(f.folder() / "sysbk", NetworkKey()), both);
    EXPECT_EQ(AgencyCodes(f.folder() / "sys", MachineKey()), both);
  }
}
