// Databases replaced, copied and written while other programs use them: a
// stopped write's journal is never played into a replacement nor left out of
// a copy, a replacement waits for the file's readers and writers, writes wait
// for a restore or backup of the folder (and they for writes), a write on a
// file replaced under it fails and says so, and a busy database is a sentence.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "store/Db.h"
#include "store/FileErrors.h"
#include "store/SafeFiles.h"
#include "support/AgencyFixture.h"
#include "support/HeldWrite.h"
#include "support/HotJournal.h"

namespace fs = std::filesystem;
using namespace wm;
using wm::test::HeldWrite;
using wm::test::LeaveHotJournal;
using wm::test::TempFolder;

namespace {

void MakeDb(const fs::path& file, const std::string& key, int rows) {
  Db db(file.string(), key, Db::Create);
  db.Exec("create table hist (n integer, pad blob)");
  db.Exec(
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < :rows) "
      "insert into hist select i, zeroblob(500) from n",
      {{":rows", rows}});
}

int64_t Rows(const fs::path& file, const std::string& key) {
  Db db(file.string(), key, Db::ReadOnly);
  return db.QueryInt("select count(*) from hist").value_or(-1);
}

std::string Integrity(const fs::path& file, const std::string& key) {
  Db db(file.string(), key, Db::ReadOnly);
  return db.QueryText("PRAGMA integrity_check").value_or("");
}

fs::path Journal(const fs::path& file) {
  fs::path j = file;
  j += "-journal";
  return j;
}

std::string What(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

bool StartsWith(const std::string& s, const std::string& head) {
  return s.rfind(head, 0) == 0;
}

const std::string kSpilled = "insert into hist select n + 100000, pad from hist";
const std::string kInCache = "insert into hist select n + 100000, pad from hist limit 1";

class Overlap : public ::testing::Test {
 protected:
  void TearDown() override { SetProgramWriteLock({}); }
  TempFolder folder{"wm_overlap"};
  fs::path target = folder / "agency";
  fs::path replacement = folder / "agency.new";
};

}  // namespace

TEST_F(Overlap, AStoppedWritesJournalIsNeitherPlayedIntoAReplacementNorLeftOutOfACopy) {
  MakeDb(target, "old key", 300);
  LeaveHotJournal(target, "old key");

  // A copy holds the last committed state, the journal played back first.
  CopyDatabaseFile(target, folder / "copy");
  EXPECT_EQ(Integrity(folder / "copy", "old key"), "ok");
  EXPECT_EQ(Rows(folder / "copy", "old key"), 300);
  EXPECT_FALSE(fs::exists(Journal(target)));

  // A replacement never gets the old file's journal.
  LeaveHotJournal(target, "old key");
  MakeDb(replacement, "new key", 50);
  ReplaceDatabaseFile(replacement, target);
  EXPECT_FALSE(fs::exists(Journal(target)));
  EXPECT_FALSE(fs::exists(replacement));
  EXPECT_EQ(Integrity(target, "new key"), "ok");
  EXPECT_EQ(Rows(target, "new key"), 50);
}

TEST_F(Overlap, AReplacementWaitsForTheWriterOrSaysWhyItDidNot) {
  MakeDb(target, "k", 100);
  MakeDb(replacement, "k", 7);
  for (bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "a write spilled to the file" : "a write in its cache");
    // Waited for: the writer's commit lands, then the file is replaced.
    HeldWrite writer(target, "k", spill ? kSpilled : kInCache, 400);
    ReplaceDatabaseFile(replacement, target, std::chrono::seconds(20));
    EXPECT_TRUE(writer.Finish());
    EXPECT_EQ(Rows(target, "k"), 7);
    EXPECT_EQ(Integrity(target, "k"), "ok");
    MakeDb(replacement, "k", 7);
  }
  // Not waited out: nothing is replaced, and the clerk reads why.
  HeldWrite writer(target, "k", kSpilled, 2000);
  EXPECT_EQ(What([&] { ReplaceDatabaseFile(replacement, target, std::chrono::milliseconds(200)); }), msg::kDataInUse);
  EXPECT_TRUE(writer.Finish());
  EXPECT_TRUE(fs::exists(replacement));
  EXPECT_EQ(Rows(target, "k"), 14);
}

TEST_F(Overlap, WritesWaitForARestoreAndARestoreForWrites) {
  const fs::path lockFile = folder / "restore.lock";
  MakeDb(target, "", 1);
  SetProgramWriteLock(lockFile, std::chrono::milliseconds(200));
  Db db(target.string());
  {
    // A restore (or backup) holds the folder: every kind of write waits, then
    // gives up with the sentence and writes nothing.
    const std::unique_ptr<FileLock> restore = FileLock::Acquire(lockFile);
    ASSERT_TRUE(restore);
    EXPECT_EQ(What([&] { Transaction tx(db); }), msg::kDataBeingCopied);
    EXPECT_EQ(What([&] { Savepoint sp(db, "one"); }), msg::kDataBeingCopied);
    EXPECT_EQ(What([&] { db.Exec("insert into hist values (2, null)"); }), msg::kDataBeingCopied);
    EXPECT_EQ(What([&] { db.Exec("insert into hist values (:n, null)", {{":n", 3}}); }), msg::kDataBeingCopied);
    EXPECT_EQ(db.QueryInt("select count(*) from hist"), 1) << "reads go on";
  }
  // A write holds the folder: a restore cannot start until it ends.
  {
    Transaction tx(db);
    db.Exec("insert into hist values (2, null)");
    EXPECT_FALSE(FileLock::Acquire(lockFile, std::chrono::milliseconds(100)));
    tx.Commit();
  }
  EXPECT_TRUE(FileLock::Acquire(lockFile));
  db.Exec("insert into hist values (3, null)");
  EXPECT_EQ(db.QueryInt("select count(*) from hist"), 3);
}

TEST_F(Overlap, AWriteOnAFileReplacedUnderItFailsAndSaysSo) {
  MakeDb(target, "k", 5);
  Db stale(target.string(), "k");
  ASSERT_TRUE(stale.Verify());
  MakeDb(replacement, "k", 9);
  ReplaceDatabaseFile(replacement, target);
  // The write would land in the file the replacement took the name of: lost.
  for (const auto& write : std::vector<std::function<void()>>{
           [&] { Transaction tx(stale); }, [&] { stale.Exec("insert into hist values (1, null)"); },
           [&] {
             stale.Exec("insert into hist values (:n, null)", {{":n", 1}});
           }}) {
    const std::string what = What(write);
    EXPECT_TRUE(StartsWith(what, msg::kDataReplaced)) << what;
  }
  EXPECT_EQ(Rows(target, "k"), 9);
  // Opened afresh, it writes.
  Db fresh(target.string(), "k");
  fresh.Exec("insert into hist values (1, null)");
  EXPECT_EQ(Rows(target, "k"), 10);
}

TEST_F(Overlap, ABusyDatabaseIsASentenceNamingTheFile) {
  MakeDb(target, "", 1);
  Db holder(target.string());
  holder.Exec("BEGIN IMMEDIATE");
  Db db(target.string());
  sqlite3_busy_timeout(db.handle(), 100);
  DbError caught("", 0);
  try {
    Transaction tx(db);
  } catch (const DbError& e) {
    caught = e;
  }
  EXPECT_TRUE(StartsWith(caught.what(), msg::kDataInUse)) << caught.what();
  const DbFileError named(target.string(), caught);
  EXPECT_EQ(std::string(named.what()),
            std::string(msg::kDataInUse) + "\n詳細：資料檔 " + target.string() + "：database is locked");
  holder.Exec("ROLLBACK");
}

TEST_F(Overlap, PublishedFilesAndNewFoldersAreFlushedAndOwnerOnly) {
  const fs::path deep = folder / "BACKUP" / "month";
  CreateOwnerOnlyFolders(deep);
  for (const fs::path& made : {folder / "BACKUP", deep})
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  fs::permissions(deep, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  CreateOwnerOnlyFolders(deep);
  EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec)
      << "an existing folder keeps its mode";
  PendingFile out(deep / "list.pdf");
  out.Write("%PDF-1.4");
  out.Commit();
  EXPECT_EQ(fs::file_size(deep / "list.pdf"), 8u);
  EXPECT_FALSE(fs::exists(deep / "list.pdf.part"));
}
