// Backup and restore of the installation: the machine test on info, the
// refusal of archives that would write outside the program folder, and a
// restore stopped midway that leaves the databases in use whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "admin/Backup.h"
#include "common/Crypto.h"
#include "common/Errors.h"
#include "common/Machine.h"
#include "store/Accounts.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"
#include "support/HeldWrite.h"
#include "support/HotJournal.h"
#include "support/KillAtStep.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using test::AgencyFixture;
using test::KilledAt;
using test::LeaveHotJournal;
using test::TempFolder;

// Hashes of every file a backup holds, by entry name.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // Hashes every file that BackupEntryNames lists, keyed by entry name, so comparing two snapshots
  // shows whether a restore or backup changed, added or removed any file a backup would hold.
  std::map<std::string, std::string> s;
  for (const std::string& name : BackupEntryNames(folder)) s[name] = FileHash((folder / name).string());
  return s;
}

// Gives the entry names in archive index order; an archive that does not open yields an empty
// list, so a comparison with the expected names fails instead of crashing.
std::vector<std::string> EntryNames(const fs::path& archive) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!z) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.push_back(zip_get_name(z, i, 0));
  // zip_discard closes the read-only handle without writing anything back.
  zip_discard(z);
  return names;
}

// An archive written entry by entry: (name, content, symbolic link).
struct Entry {
  std::string name, content;
  bool link = false;
};
// Writes a zip of hand-picked entries, used to build archives a real backup would never make. A
// failed ASSERT here returns only from this helper, not from the calling test.
void WriteArchive(const fs::path& archive, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const Entry& e : entries) {
    // The copy is handed to libzip with freep set to 1, so libzip frees it; the extra byte keeps
    // the allocation at least one byte long when the content is empty.
    char* copy = static_cast<char*>(malloc(e.content.size() + 1));
    memcpy(copy, e.content.data(), e.content.size());
    zip_source_t* src = zip_source_buffer(z, copy, e.content.size(), 1);
    const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << e.name;
    // The high 16 bits of the external attributes hold the Unix mode; S_IFLNK | 0777 marks the
    // entry as a symbolic link whose content is the link's target, e.g. "DBS/link" pointing to
    // "/etc/passwd".
    if (e.link)
      zip_file_set_external_attributes(z, index, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  // Entries reach the disk only here, when the archive is closed.
  ASSERT_EQ(zip_close(z), 0);
}

// Whole file as binary bytes; a file that does not open gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test starts with an opened agency holding two joinings and an info file bound to the
// identity in `here`.
class BackupTest : public ::testing::Test {
 protected:
  AgencyFixture f;
  TempFolder media{"wm_backup"};
  // The archive lives in a temporary media folder outside the program folder.
  fs::path archive = media / "OUT.ZIP";
  // The identity restores are checked against; SetUp writes info with it.
  const FixedMachineIdentity here{test::kMachineName, test::kAdapter};

  void SetUp() override {
    ASSERT_EQ(f.MakeAgency().status, AgencyOpenOutcome::Opened);
    f.AddJoining(f.Id(1), "1130501");
    f.AddJoining(f.Id(2), "1130502");
    // The escrow record ties info to `here`; MachineTestOnInfo varies the identity given to the
    // restore against it.
    WriteOwnerOnlyFile(f.folder() / "info", AdminEscrowRecord("pw12345", f.clock(), here));
  }
  // Closes the main databases, then the system database; tests call it before a backup, a restore
  // or reading database files directly.
  void CloseAll() {
    f.dm().CloseMainDatabases();
    f.dm().sysdb().Close();
  }
  // The backup made now, then one more joining: the state a restore must undo.
  int BackupThenChange() {
    // The archive holds two persons; the third joining added after it leaves three in the folder,
    // so a working restore shows up as the count falling back to 2. Returns the number of files
    // backed up.
    CloseAll();
    const int count = WriteBackupArchive(f.folder(), archive);
    // Reopening needs the system database keyed with the machine key before the agency can be
    // opened.
    EXPECT_TRUE(f.dm().KeySystemDatabase(MachineKey()));
    EXPECT_EQ(f.dm().OpenAgency(test::kAgency, f.prompter()).status, AgencyOpenOutcome::Opened);
    f.AddJoining(f.Id(3), "1130503");
    CloseAll();
    return count;
  }
  // Leaves the databases open; callers close them again before touching files. The -1 marks a
  // query that gave no value.
  int64_t PersonsAfterReopen() {
    EXPECT_TRUE(f.dm().KeySystemDatabase(MachineKey()));
    EXPECT_EQ(f.dm().OpenAgency(test::kAgency, f.prompter()).status, AgencyOpenOutcome::Opened);
    return f.db().QueryInt("select count(*) from perc").value_or(-1);
  }
};

TEST_F(BackupTest, BackupHoldsTheSystemFilesAndEveryMainDatabase) {
  CloseAll();
  // Four files: sys, sysbk, info and the one agency database, in that order in the archive.
  EXPECT_EQ(WriteBackupArchive(f.folder(), archive), 4);
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"sys", "sysbk", "info", "DBS/3760000000"}));
  // Only owner read and write, and no partially written ".new" file left beside the archive.
  EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(archive.string() + ".new"));
  // Date and time run together as year, month, day, hour, minute, second: 2024-05-15 09:03:07
  // gives 20240515090307, under BACKUP.
  EXPECT_EQ(ProposedBackupName(CivilTime{{2024, 5, 15}, 9, 3, 7}), "BACKUP/20240515090307.ZIP");
}

TEST_F(BackupTest, RestoreOnTheSameMachineBringsTheDataBack) {
  const int count = BackupThenChange();
  ASSERT_EQ(PersonsAfterReopen(), 3);
  CloseAll();

  const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here);
  EXPECT_EQ(r.status, RestoreOutcome::Restored);
  EXPECT_EQ(r.count, count);
  // The message reports the number of restored files, here 4.
  EXPECT_EQ(r.message, "成功回存檔案數 = 4");
  EXPECT_FALSE(fs::exists(f.folder() / kRestoreWorkFolder));
  EXPECT_EQ(PersonsAfterReopen(), 2);
}

// The cases show a restore going through when either the machine name or the adapter matches and
// being refused when both differ.
TEST_F(BackupTest, MachineTestOnInfo) {
  BackupThenChange();
  const auto before = Snapshot(f.folder());
  struct Case {
    const char* what;
    FixedMachineIdentity identity;
    RestoreOutcome::Status status;
  };
  const Case cases[] = {
      {"another computer", {"PC-OTHER", "0A0B0C0D0E0F"}, RestoreOutcome::OtherMachine},
      {"this computer renamed", {"PC-RENAMED", test::kAdapter}, RestoreOutcome::Restored},
      {"this computer, new adapter", {test::kMachineName, "0A0B0C0D0E0F"}, RestoreOutcome::Restored},
  };
  // The refused case comes first: the later cases restore and change the folder, after which
  // `before` would no longer describe it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, c.identity);
    EXPECT_EQ(r.status, c.status);
    if (c.status == RestoreOutcome::OtherMachine) {
      EXPECT_EQ(r.message, "非本機備份資料!");
      EXPECT_EQ(Snapshot(f.folder()), before);
    }
  }
}

// An archive lacking info gives NoInfo; a file that is not a zip and a file that does not exist
// both give NoData. Neither changes the folder.
TEST_F(BackupTest, ArchiveWithoutInfoOrWithoutEntriesIsRefused) {
  CloseAll();
  const auto before = Snapshot(f.folder());
  WriteArchive(archive, {{"sys", "x"}, {"DBS/3760000000", "y"}});
  RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here);
  EXPECT_EQ(r.status, RestoreOutcome::NoInfo);
  EXPECT_EQ(r.message, "非本V11版備份資料!");

  std::ofstream(media / "junk.ZIP") << "not an archive";
  for (const fs::path& p : {media / "junk.ZIP", media / "missing.ZIP"}) {
    r = RestoreBackupArchive(f.folder(), p, here);
    EXPECT_EQ(r.status, RestoreOutcome::NoData);
    EXPECT_EQ(r.message, "錯誤 - 沒有回存資料檔");
  }
  EXPECT_EQ(Snapshot(f.folder()), before);
}

// Each case puts one entry that would land outside the program folder, or below DBS in a
// subfolder, or be a symbolic link, after good entries. The whole archive must be refused with
// nothing written, not even the entries before the bad one.
TEST_F(BackupTest, ArchiveLeavingTheProgramFolderIsRefusedWithNothingWritten) {
  CloseAll();
  const std::string info = ReadFile(f.folder() / "info");
  const auto before = Snapshot(f.folder());
  // Where "../escaped" and the "DBS/../../escaped" forms would land.
  const fs::path outside = f.folder().parent_path();
  struct Case {
    Entry bad;
  };
  const Case cases[] = {
      {{"../escaped", "x"}},
      {{"DBS/../../escaped", "x"}},
      {{"/tmp/wm_escaped_abs", "x"}},
      {{"DBS/sub/escaped", "x"}},
      {{"DBS\\..\\..\\escaped", "x"}},
      {{"C:escaped", "x"}},
      {{"DBS/link", "/etc/passwd", true}},
      {{"sys", "/etc/passwd", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad.name);
    // the bad entry last: everything before it would have been extracted
    std::vector<Entry> entries = {{"info", info}, {"DBS/3760000000", "new agency"}};
    // When the bad entry is itself named sys, no plain sys is added, so the archive holds that
    // name only once.
    if (c.bad.name != "sys") entries.push_back({"sys", "new system"});
    entries.push_back(c.bad);
    WriteArchive(archive, entries);
    const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here);
    EXPECT_EQ(r.status, RestoreOutcome::Unsafe);
    EXPECT_EQ(r.message, msg::kUnsafeArchive);
    EXPECT_EQ(Snapshot(f.folder()), before);
    EXPECT_FALSE(fs::exists(f.folder() / kRestoreWorkFolder));
    // symlink_status makes a dangling link count as present, so a link whose target is missing is
    // still caught.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "escaped")));
    EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/wm_escaped_abs")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.folder() / "DBS/link")));
    // sys must not have been replaced by the link entry.
    EXPECT_FALSE(fs::is_symlink(f.folder() / "sys"));
  }
}

// ---- A restore stopped midway ---------------------------------------------------

int g_throwAfter = 0;

// Counts down at each "restore-extracted" step and throws when the count reaches zero: with 2, the
// first step leaves 1 and the second throws.
void ThrowAtExtraction(const char* step) {
  if (std::strcmp(step, "restore-extracted") == 0 && --g_throwAfter == 0) throw std::runtime_error("disk full");
}

// Installs a step hook for the scope's lifetime and removes it on exit, including when an
// assertion leaves the scope early, so no hook outlives its test.
struct StepHookScope {
  explicit StepHookScope(StepHook hook) { SetStepHook(hook); }
  ~StepHookScope() { SetStepHook(nullptr); }
};

// A throw in the middle of extraction must leave every backed-up file as it was, remove the work
// folder, and keep the three persons of the changed state.
TEST_F(BackupTest, FailureWhileExtractingLeavesThePreviousFilesWhole) {
  BackupThenChange();
  const auto before = Snapshot(f.folder());
  g_throwAfter = 2;  // two entries extracted, then the disk is full
  {
    StepHookScope hook(ThrowAtExtraction);
    EXPECT_THROW(RestoreBackupArchive(f.folder(), archive, here), std::runtime_error);
  }
  EXPECT_EQ(Snapshot(f.folder()), before);
  EXPECT_FALSE(fs::exists(f.folder() / kRestoreWorkFolder));
  EXPECT_EQ(PersonsAfterReopen(), 3);
}

TEST_F(BackupTest, ProcessKilledWhileExtractingLeavesThePreviousFilesWhole) {
  BackupThenChange();
  const auto before = Snapshot(f.folder());
  // The run must have been stopped at the "restore-extracted" step for the checks below to mean
  // anything.
  ASSERT_TRUE(KilledAt("restore-extracted", [&] { RestoreBackupArchive(f.folder(), archive, here); }));
  EXPECT_EQ(Snapshot(f.folder()), before);
  // the next start throws the half-extracted work away
  EXPECT_FALSE(FinishInterruptedRestore(f.folder()));
  EXPECT_FALSE(fs::exists(f.folder() / kRestoreWorkFolder));
  EXPECT_EQ(Snapshot(f.folder()), before);
  EXPECT_EQ(PersonsAfterReopen(), 3);
}

// Stopped after a move step, the restore has passed the point of no return, so the next start
// completes it and the count falls to 2.
TEST_F(BackupTest, ProcessKilledWhileMovingIsCompletedAtTheNextStart) {
  BackupThenChange();
  const auto changed = Snapshot(f.folder());
  ASSERT_TRUE(KilledAt("restore-moved", [&] { RestoreBackupArchive(f.folder(), archive, here); }));
  // the agency's database is not in place yet: the work folder still holds it
  EXPECT_EQ(Snapshot(f.folder()).at("DBS/3760000000"), changed.at("DBS/3760000000"));
  EXPECT_TRUE(fs::exists(f.folder() / kRestoreWorkFolder / "DBS/3760000000"));
  // true: the interrupted restore was carried through and the work folder is gone.
  EXPECT_TRUE(FinishInterruptedRestore(f.folder()));
  EXPECT_FALSE(fs::exists(f.folder() / kRestoreWorkFolder));
  EXPECT_EQ(PersonsAfterReopen(), 2);
}

// ---- What a restore accepts ---------------------------------------------------

int g_extracted = 0;
// Counts extraction steps, so a test can prove a refusal came before any entry was written.
void CountExtraction(const char* step) {
  if (std::strcmp(step, "restore-extracted") == 0) ++g_extracted;
}

// The files of this folder as archive entries, some replaced or left out.
std::vector<Entry> EntriesOf(const fs::path& folder, const std::map<std::string, std::string>& replaced,
                             const std::vector<std::string>& leftOut = {}) {
  std::vector<Entry> entries;
  for (const std::string& name : BackupEntryNames(folder)) {
    if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) continue;
    auto it = replaced.find(name);
    entries.push_back({name, it != replaced.end() ? it->second : ReadFile(folder / name)});
  }
  // Names that exist on disk were already taken in the first loop, so this adds no duplicates.
  for (const auto& [name, content] : replaced)
    if (!fs::exists(folder / name)) entries.push_back({name, content});
  return entries;
}

TEST_F(BackupTest, RestoreRefusesDatabasesThatDoNotOpenOrFailTheirCheck) {
  BackupThenChange();
  const auto before = Snapshot(f.folder());
  // The agency's bytes in the changed state, three persons.
  const std::string agency = ReadFile(f.folder() / "DBS/3760000000");
  // The second half of the agency's pages spoiled, schema pages among them: it
  // does not open (a damage only the quick check sees is below).
  std::string spoiled = agency;
  // Treats the file as 4096-byte pages and flips bytes 100 to 199 of each page from the middle one
  // to the last whole one: a 40,960-byte file has 10 pages and pages 5 to 9 are spoiled.
  for (size_t page = spoiled.size() / 2 / 4096; page < spoiled.size() / 4096; ++page)
    for (size_t i = 100; i < 200; ++i) spoiled[page * 4096 + i] ^= 0x5A;
  const std::string garbage(64 * 1024, 'x');
  struct Case {
    const char* what;
    std::map<std::string, std::string> replaced;
    std::vector<std::string> leftOut;
    RestoreOutcome::Status status;
    std::string message;
  };
  // The third case puts the agency's own bytes under a second database name; the test expects that
  // entry refused as damaged.
  const Case cases[] = {
      {"an agency of garbage",
       {{"DBS/3760000000", garbage}},
       {},
       RestoreOutcome::Damaged,
       "備份檔內的 DBS/3760000000 無法開啟或已損壞,未回存任何檔案!"},
      {"an agency with spoiled pages",
       {{"DBS/3760000000", spoiled}},
       {},
       RestoreOutcome::Damaged,
       msg::DamagedDatabase("DBS/3760000000")},
      {"a database whose key sys does not keep",
       {{"DBS/3800000000", agency}},
       {},
       RestoreOutcome::Damaged,
       msg::DamagedDatabase("DBS/3800000000")},
      {"sys of garbage", {{"sys", garbage}}, {}, RestoreOutcome::Damaged, msg::DamagedDatabase("sys")},
      {"sysbk of garbage", {{"sysbk", garbage}}, {}, RestoreOutcome::Damaged, msg::DamagedDatabase("sysbk")},
      {"no sys", {}, {"sys"}, RestoreOutcome::NoSystem, "備份檔內沒有系統資料檔 sys,未回存任何檔案!"},
      {"only info", {}, {"sys", "sysbk", "DBS/3760000000"}, RestoreOutcome::NoSystem, msg::kNoSystemFile},
  };
  // Every case must refuse with the folder unchanged and no work folder; the closing count of 3
  // shows none of them restored anything.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(archive, EntriesOf(f.folder(), c.replaced, c.leftOut));
    const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(Snapshot(f.folder()), before);
    EXPECT_FALSE(fs::exists(f.folder() / kRestoreWorkFolder));
  }
  EXPECT_EQ(PersonsAfterReopen(), 3);
}

// The limits on entry count, per-database size, system size, info size and total size are all
// checked before the first entry is extracted.
TEST_F(BackupTest, RestoreLimitsAreCheckedBeforeAnythingIsWritten) {
  BackupThenChange();
  const auto before = Snapshot(f.folder());
  const uint64_t agencySize = fs::file_size(f.folder() / "DBS/3760000000");
  const uint64_t sysSize = fs::file_size(f.folder() / "sys");
  std::map<std::string, std::string> extra;
  // 600 one-byte databases beside the four real files pass the default of 503 entries.
  for (int i = 0; i < 600; ++i) extra["DBS/F" + std::to_string(1000 + i)] = "x";
  RestoreLimits tight;
  // One byte under the agency's size, so only the agency breaks this limit.
  tight.maxDatabaseBytes = agencySize - 1;
  RestoreLimits tightSys;
  tightSys.maxSystemBytes = sysSize - 1;
  RestoreLimits tightTotal;
  // The total counts sys, sysbk and info too, so a limit equal to the agency's size alone is
  // passed.
  tightTotal.maxTotalBytes = agencySize;
  struct Case {
    const char* what;
    std::map<std::string, std::string> replaced;
    RestoreLimits limits;
    std::string message;
  };
  const Case cases[] = {
      {"600 files more", extra, RestoreLimits(), "備份檔內的檔案超過 503 個,未回存任何檔案!"},
      {"an agency too large", {}, tight, msg::EntryTooLarge("DBS/3760000000", tight.maxDatabaseBytes)},
      {"an info too large",
       {{"info", std::string(65 * 1024, '0')}},
       RestoreLimits(),
       "備份檔內的 info 超過 64 KB,未回存任何檔案!"},
      {"sys too large", {}, tightSys, msg::EntryTooLarge("sys", tightSys.maxSystemBytes)},
      {"too much in all", {}, tightTotal, msg::TotalTooLarge(agencySize)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(archive, EntriesOf(f.folder(), c.replaced));
    g_extracted = 0;
    // Built inside the loop body, so the counting hook is installed for each case and removed at
    // its end.
    StepHookScope hook(CountExtraction);
    const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here, c.limits);
    EXPECT_EQ(r.status, RestoreOutcome::TooLarge);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(g_extracted, 0);  // refused before the first entry was written
    EXPECT_EQ(Snapshot(f.folder()), before);
    EXPECT_FALSE(fs::exists(f.folder() / kRestoreWorkFolder));
  }
  // A limit equal to an entry's size takes it.
  RestoreLimits exact;
  exact.maxDatabaseBytes = agencySize;
  // The larger of sys and sysbk, so neither system file exceeds the system limit.
  exact.maxSystemBytes = std::max<uint64_t>(sysSize, fs::file_size(f.folder() / "sysbk"));
  WriteArchive(archive, EntriesOf(f.folder(), {}));
  const RestoreOutcome taken = RestoreBackupArchive(f.folder(), archive, here, exact);
  EXPECT_EQ(taken.status, RestoreOutcome::Restored) << taken.message;
  // The limits the README states.
  const RestoreLimits limits;
  EXPECT_EQ(limits.maxEntries, 503);
  EXPECT_EQ(limits.maxDatabaseBytes, 512ull << 20);
  EXPECT_EQ(limits.maxSystemBytes, 64ull << 20);
  EXPECT_EQ(limits.maxInfoBytes, 64ull << 10);
  EXPECT_EQ(limits.maxTotalBytes, 4ull << 30);
}

// ---- A restore and the clean-up at another program's start ---------------------

fs::path g_folder;
// Set by StartOtherProgram: whether the clean-up refused with the expected message.
bool g_cleanUpRefused = false;
// Whether the work folder's sys was still there after the clean-up attempt.
bool g_workKept = false;
// Plays another program starting during extraction: its clean-up with no wait must refuse and
// leave the work folder alone. Once a refusal has been seen, later steps return at once; until
// then it retries at every extraction step.
void StartOtherProgram(const char* step) {
  if (std::strcmp(step, "restore-extracted") != 0 || g_cleanUpRefused) return;
  try {
    FinishInterruptedRestore(g_folder, std::chrono::milliseconds(0));
  } catch (const RestoreInProgress& e) {
    // Counts as refused only when the message is the one telling the user to wait for the restore.
    g_cleanUpRefused = std::string(e.what()) == "資料回存作業進行中,請待回存完成後再執行!";
  }
  g_workKept = fs::exists(g_folder / kRestoreWorkFolder / "sys");
}

TEST_F(BackupTest, CleanUpAtStartLeavesARunningRestoreAlone) {
  BackupThenChange();
  g_folder = f.folder();
  {
    // The other program starts while the restore is extracting.
    StepHookScope hook(StartOtherProgram);
    const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here);
    EXPECT_EQ(r.status, RestoreOutcome::Restored) << r.message;
  }
  EXPECT_TRUE(g_cleanUpRefused);
  EXPECT_TRUE(g_workKept);
  EXPECT_EQ(PersonsAfterReopen(), 2);
  CloseAll();

  // A work folder left by a stopped restore, the lock held by a second open.
  fs::create_directories(f.folder() / kRestoreWorkFolder / "DBS");
  std::ofstream(f.folder() / kRestoreWorkFolder / "DBS/3760000000") << "half";
  {
    // While the lock is held, clean-up with no wait throws and keeps the work; once it is
    // released, clean-up discards the work and returns false, leaving the restored two persons.
    const std::unique_ptr<FileLock> held = FileLock::Acquire(f.folder() / kRestoreLockFile);
    ASSERT_NE(held, nullptr);
    EXPECT_THROW(FinishInterruptedRestore(f.folder(), std::chrono::milliseconds(0)), RestoreInProgress);
    EXPECT_TRUE(fs::exists(f.folder() / kRestoreWorkFolder / "DBS/3760000000"));
  }
  EXPECT_FALSE(FinishInterruptedRestore(f.folder(), std::chrono::milliseconds(0)));
  EXPECT_FALSE(fs::exists(f.folder() / kRestoreWorkFolder));
  EXPECT_EQ(PersonsAfterReopen(), 2);
}

// ---- Where a backup may go, and what a stopped one leaves ------------------------

TEST_F(BackupTest, BackupRefusesATargetAmongTheDataOrWithoutZip) {
  CloseAll();
  // The work folder and a link from the media folder into DBS must exist for the cases that reach
  // them.
  fs::create_directories(f.folder() / kRestoreWorkFolder);
  fs::create_directory_symlink(f.folder() / "DBS", media / "dbs-link");
  const auto before = Snapshot(f.folder());
  struct Case {
    fs::path target;
    std::string message;
  };
  // Relative targets are judged against the program folder, as the check for DBS/OUT.ZIP after the
  // loop assumes. Names without a .ZIP ending fail that test first; .ZIP targets in DBS or
  // restore.tmp, reached directly, through a link or through "..", are refused as inside the data.
  const Case cases[] = {
      {f.folder() / "sys", msg::kMustBeZip},
      {"sysbk", msg::kMustBeZip},
      {"DBS/3760000000", msg::kMustBeZip},
      {media / "OUT.txt", "錯誤: 附屬檔名必須是 .ZIP"},
      {media / "OUT", msg::kMustBeZip},
      {"DBS/OUT.ZIP", "錯誤: 備份檔不可寫在系統資料檔、DBS 或 restore.tmp 資料夾內,請另選路徑!"},
      {f.folder() / "restore.tmp/OUT.zip", msg::kBackupInsideData},
      {media / "dbs-link/OUT.ZIP", msg::kBackupInsideData},
      {f.folder() / "DBS/../DBS/OUT.Zip", msg::kBackupInsideData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    try {
      WriteBackupArchive(f.folder(), c.target);
      ADD_FAILURE() << "written";
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(Snapshot(f.folder()), before);
  }
  EXPECT_FALSE(fs::exists(f.folder() / "DBS/OUT.ZIP"));
  // Any case of .zip, anywhere else.
  EXPECT_EQ(WriteBackupArchive(f.folder(), "BACKUP/lower.zip"), 4);
  EXPECT_EQ(WriteBackupArchive(f.folder(), media / "Mixed.Zip"), 4);
}

// Files whose names contain ".new" anywhere, i.e. archives still being built.
std::vector<fs::path> BuildingFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".new") != std::string::npos) found.push_back(e.path());
  return found;
}

TEST_F(BackupTest, ArchiveBeingWrittenIsOwnerOnlyAndWhatAStoppedBackupLeftIsCleared) {
  CloseAll();
  // With 022, files created without an explicit mode would be readable by everyone, so the
  // owner-only check below proves the backup sets it.
  const mode_t saved = ::umask(022);  // the usual mask, which leaves new files readable by all
  ASSERT_TRUE(KilledAt("backup-writing", [&] { WriteBackupArchive(f.folder(), archive); }));
  const std::vector<fs::path> left = BuildingFiles(media.path());
  ASSERT_EQ(left.size(), 1u);
  // The partial file is the archive's name followed by ".new." and a suffix.
  EXPECT_EQ(left[0].filename().string().rfind("OUT.ZIP.new.", 0), 0u) << left[0];
  EXPECT_EQ(fs::status(left[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Others left in BACKUP; files of other names stay.
  const fs::path backup = f.folder() / "BACKUP";
  fs::create_directories(backup);
  // The test expects the next backup to remove the two timestamped ".new" files and leave
  // keep.ZIP, keep.ZIP.new.txt and keep.txt.new.Ab12Cd.
  for (const char* name : {"20240101000000.ZIP.new.Ab12Cd", "20240102000000.zip.new", "keep.ZIP.new.txt", "keep.ZIP",
                           "keep.txt.new.Ab12Cd"})
    std::ofstream(backup / name) << "x";
  EXPECT_EQ(WriteBackupArchive(f.folder(), archive), 4);
  ::umask(saved);
  // The partial file in the archive's own folder is cleared as well.
  EXPECT_EQ(BuildingFiles(media.path()), std::vector<fs::path>{});
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(backup)) kept.push_back(e.path().filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"keep.ZIP", "keep.ZIP.new.txt", "keep.txt.new.Ab12Cd"}));
  EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(EntryNames(archive).size(), 4u);
}

}  // namespace
}  // namespace wm

// ---- Overlaps: a stopped write, another program's write, a held lock -------------

namespace wm {
namespace {

// Adds helpers that open the agency file directly, outside the program's usual open path.
class BackupOverlapTest : public BackupTest {
 protected:
  fs::path Agency() const { return f.folder() / "DBS" / test::kAgency; }
  // Keys the system database, reads the agency's password from it and closes everything again, so
  // the file can then be opened on its own.
  std::string Password() {
    EXPECT_TRUE(f.dm().KeySystemDatabase(MachineKey()));
    const std::string pw = f.dm().GetAgencyDatabase(test::kAgency)->password;
    CloseAll();
    return pw;
  }
  // A full integrity check read-only; "" when the query gives no value.
  std::string Integrity(const std::string& password) {
    Db db(Agency().string(), password, Db::ReadOnly);
    return db.QueryText("PRAGMA integrity_check").value_or("");
  }
  // The agency database as bytes after sql ran on a copy of it.
  std::string AgencyAfter(const std::string& sql) {
    const std::string password = Password();
    const fs::path copy = media / "agency.copy";
    CopyToOwnerOnlyFile(Agency(), copy);
    {
      Db db(copy.string(), password);
      db.Exec(sql);
    }
    return ReadFile(copy);
  }
};

}  // namespace

TEST_F(BackupOverlapTest, AStoppedWritesJournalNeitherSpoilsARestoreNorTearsABackup) {
  BackupThenChange();  // the archive: 2 persons; the folder now: 3
  const std::string password = Password();
  // A hot journal beside the file would be rolled back into it the next time SQLite opens it,
  // writing old pages into the restored file, so the restore must remove it.
  LeaveHotJournal(Agency(), password);
  const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here);
  ASSERT_EQ(r.status, RestoreOutcome::Restored) << r.message;
  EXPECT_FALSE(fs::exists(Agency().string() + "-journal"));
  EXPECT_EQ(Integrity(password), "ok");
  EXPECT_EQ(PersonsAfterReopen(), 2);
  CloseAll();

  // The backup copies what the last commit left, not the stopped write's pages.
  LeaveHotJournal(Agency(), password);
  const fs::path second = media / "SECOND.ZIP";
  EXPECT_EQ(WriteBackupArchive(f.folder(), second), 4);
  EXPECT_EQ(RestoreBackupArchive(f.folder(), second, here).status, RestoreOutcome::Restored);
  EXPECT_EQ(Integrity(password), "ok");
  EXPECT_EQ(PersonsAfterReopen(), 2);
}

// A writer holds a write in its commit; the backup must wait for it, still produce four files, and
// let the writer finish.
TEST_F(BackupOverlapTest, ABackupWaitsForAWriteHeldInItsCommitAndRestoresWhole) {
  CloseAll();
  const std::string password = Password();
  // 300 rows of 3000-byte blobs, about 900,000 bytes, in one write.
  const std::string spill =
      "create table filler (x blob); "
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300) "
      "insert into filler select zeroblob(3000) from n";
  {
    test::HeldWrite writer(Agency(), password, spill, 600);
    EXPECT_EQ(WriteBackupArchive(f.folder(), archive), 4);
    EXPECT_TRUE(writer.Finish());
  }
  const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here);
  EXPECT_EQ(r.status, RestoreOutcome::Restored) << r.message;
  EXPECT_EQ(Integrity(password), "ok");
  EXPECT_EQ(PersonsAfterReopen(), 2);
}

TEST_F(BackupOverlapTest, ARestoreAndAWriteNeverOverlap) {
  BackupThenChange();
  const std::string password = Password();
  // Writes to the program's databases now take the restore lock, waiting up to 300 ms; Reset
  // clears this when the test ends, even after a failed assertion.
  SetProgramWriteLock(f.folder() / kRestoreLockFile, std::chrono::milliseconds(300));
  struct Reset {
    ~Reset() { SetProgramWriteLock({}); }
  } reset;
  // Opened before the restore, to check what an earlier holder of the file sees afterwards.
  Db stale(Agency().string(), password);  // a program that had the agency open before
  ASSERT_TRUE(stale.Verify());

  // A write that holds the folder: the restore waits for it, then restores.
  {
    const pid_t pid = [&] {
      // Flushing before the fork keeps buffered output from being written twice, once by each
      // process.
      std::fflush(nullptr);
      return ::fork();
    }();
    // The child holds a write transaction for 500 ms; the parent starts the restore 150 ms in, so
    // the restore must wait, with up to 20 s allowed, for the child's commit.
    if (pid == 0) {
      int code = 0;
      try {
        Db db(Agency().string(), password);
        Transaction tx(db);
        db.Exec("insert into keyn (Kcde_1, Kcde_2, Kcnt) values ('ZZ', '1', 'held')");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        tx.Commit();
      } catch (...) {
        code = 3;
      }
      ::_exit(code);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    RestoreLimits limits;
    limits.busyWait = std::chrono::seconds(20);
    const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here, limits);
    EXPECT_EQ(r.status, RestoreOutcome::Restored) << r.message;
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write landed before the restore";
  }
  // The program that had the agency open writes nothing into the file the
  // restore replaced, and says so.
  try {
    // The stale handle's next transaction must fail with a message beginning with kDataReplaced.
    Transaction tx(stale);
    ADD_FAILURE() << "a write on the replaced file began";
  } catch (const DbError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(msg::kDataReplaced, 0), 0u) << e.what();
  }
  EXPECT_EQ(Integrity(password), "ok");
  EXPECT_EQ(PersonsAfterReopen(), 2);

  // While a restore or backup holds the folder, a write waits and then says why.
  CloseAll();
  {
    // Holding the lock as a restore would, a new write waits out its 300 ms and then fails with
    // DataBusy.
    const std::unique_ptr<FileLock> restoring = FileLock::Acquire(f.folder() / kRestoreLockFile);
    ASSERT_TRUE(restoring);
    Db db(Agency().string(), password);
    try {
      Transaction tx(db);
      ADD_FAILURE() << "a write began during a restore";
    } catch (const DataBusy& e) {
      EXPECT_STREQ(e.what(), msg::kDataBeingCopied);
    }
  }
}

// With the lock held elsewhere, a restore and a backup each wait 200 ms, then give up with the
// busy message and change nothing.
TEST_F(BackupOverlapTest, ARestoreOrBackupWhileAnotherHoldsTheLockChangesNothing) {
  BackupThenChange();
  const auto before = Snapshot(f.folder());
  const std::unique_ptr<FileLock> other = FileLock::Acquire(f.folder() / kRestoreLockFile);
  ASSERT_TRUE(other);
  RestoreLimits limits;
  limits.busyWait = std::chrono::milliseconds(200);
  const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here, limits);
  EXPECT_EQ(r.status, RestoreOutcome::Busy);
  EXPECT_EQ(r.message, msg::kBackupOrRestoreBusy);
  const fs::path second = media / "SECOND.ZIP";
  try {
    WriteBackupArchive(f.folder(), second, CurrentMachine(), std::chrono::milliseconds(200));
    ADD_FAILURE() << "the backup ran";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), msg::kBackupOrRestoreBusy);
  }
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(Snapshot(f.folder()), before);
  EXPECT_FALSE(fs::exists(f.folder() / kRestoreWorkFolder));
}

TEST_F(BackupOverlapTest, RestoreRefusesDatabasesWithoutTheProgramsTablesAndAGarbledInfo) {
  BackupThenChange();
  // Both copies are made before the snapshot; Password closes everything each time.
  const std::string withoutPerc = AgencyAfter("drop table perc");
  const std::string withoutSetMail = AgencyAfter("drop table setmail");
  const auto before = Snapshot(f.folder());
  std::string garbled = ReadFile(f.folder() / "info");
  // Only the first 10 characters of info are overwritten.
  garbled.replace(0, 10, "!!!!!!!!!!");  // the escrow part no longer reads; the machine hashes still do
  struct Case {
    const char* what;
    std::map<std::string, std::string> replaced;
    std::string message;
  };
  const Case cases[] = {
      {"an agency without PERC", {{"DBS/3760000000", withoutPerc}}, msg::MissingPart("DBS/3760000000", "PERC")},
      {"an agency without SetMail",
       {{"DBS/3760000000", withoutSetMail}},
       msg::MissingPart("DBS/3760000000", "SetMail")},
      {"a garbled info", {{"info", garbled}}, msg::DamagedDatabase("info")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(archive, EntriesOf(f.folder(), c.replaced));
    const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here);
    EXPECT_EQ(r.status, RestoreOutcome::Damaged);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(Snapshot(f.folder()), before);
  }
  // A backup that a restore would refuse is not written.
  WriteOwnerOnlyFile(Agency(), withoutPerc);
  const fs::path second = media / "SECOND.ZIP";
  try {
    WriteBackupArchive(f.folder(), second);
    ADD_FAILURE() << "the backup ran";
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()), msg::DatabaseNotBackedUp("DBS/3760000000", "PERC"));
  }
  EXPECT_FALSE(fs::exists(second));
}

}  // namespace wm

namespace wm {

// Damage that only SQLite's quick check sees: the schema and the first pages
// read, the spoiled pages are data pages far behind them.
TEST_F(BackupTest, RestoreRefusesADatabaseThatOpensButFailsItsQuickCheck) {
  BackupThenChange();
  // The same steps as BackupOverlapTest's Password, which this fixture lacks.
  const std::string password = [&] {
    EXPECT_TRUE(f.dm().KeySystemDatabase(MachineKey()));
    const std::string pw = f.dm().GetAgencyDatabase(test::kAgency)->password;
    CloseAll();
    return pw;
  }();
  const fs::path padded = media / "padded";
  CopyToOwnerOnlyFile(f.folder() / "DBS/3760000000", padded);
  {
    Db db(padded.string(), password);
    db.Exec("create table filler (x blob)");
    // 400 rows of 3000-byte blobs, about 1.2 MB, so the spoiled pages lie far behind the schema.
    db.Exec(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 400) "
        "insert into filler select zeroblob(3000) from n");
  }
  std::string spoiled = ReadFile(padded);
  // Treats the file as 1024-byte pages and flips byte 512 of each page from the start of the last
  // quarter up to the second to last: 1,600 pages spoil pages 1,200 to 1,598.
  const size_t pages = spoiled.size() / 1024;
  for (size_t page = pages - pages / 4; page < pages - 1; ++page) spoiled[page * 1024 + 512] ^= 0x5A;
  WriteOwnerOnlyFile(padded, spoiled);
  {
    Db db(padded.string(), password, Db::ReadOnly);
    // Preconditions: the schema still reads, while quick_check, which may throw instead of
    // returning text, does not answer "ok".
    ASSERT_TRUE(db.Verify()) << "the schema still reads";
    std::string check;
    try {
      check = db.QueryText("PRAGMA quick_check").value_or("");
    } catch (const std::exception& e) {
      check = e.what();
    }
    ASSERT_NE(check, "ok") << "only the quick check sees the damage";
  }
  const auto before = Snapshot(f.folder());
  WriteArchive(archive, EntriesOf(f.folder(), {{"DBS/3760000000", spoiled}}));
  const RestoreOutcome r = RestoreBackupArchive(f.folder(), archive, here);
  // The restore must see what only the quick check sees and refuse with the folder unchanged.
  EXPECT_EQ(r.status, RestoreOutcome::Damaged);
  EXPECT_EQ(r.message, msg::DamagedDatabase("DBS/3760000000"));
  EXPECT_EQ(Snapshot(f.folder()), before);
}

}  // namespace wm
