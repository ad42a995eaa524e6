/*
 * Runs TDM1 against real files in a temporary program folder: keying and recovery of the system
 * database as the machine identity changes, creating, opening and deleting agency databases and
 * their followers, the upgrade of older main-database layouts, the shared queries, and how damaged
 * files are reported. SetCurrentMachine swaps the identity between opens, so the same sys and
 * sysbk are reopened as if on a renamed computer or one with another adapter. SystemDatabase
 * writes its own folder and opens it through a new TDM1 on each call; the other tests use
 * AgencyFixture, whose folder, clock and prompter feed the TDM1 calls.
 */
#include "store/TDM1.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/Crypto.h"
#include "common/Errors.h"
#include "common/Machine.h"
#include "store/Schema.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;
using wm::test::AgencyFixture;

namespace {

// Reads the whole file as raw bytes, for byte-for-byte comparisons and the header check below.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An unkeyed SQLite file starts with the text "SQLite format 3"; the tests expect that header gone
// once a file is keyed, so keying shows without any key.
bool IsPlaintext(const fs::path& file) {
  return Bytes(file).rfind("SQLite format 3", 0) == 0;
}

// True only when the file opens with the key and Verify passes; a DbError while opening counts as
// false, so a wrong key is an answer, not an exception.
bool Opens(const fs::path& file, const std::string& key) {
  try {
    Db db(file.string(), key, Db::ReadWrite);
    return db.Verify();
  } catch (const DbError&) {
    return false;
  }
}

// Replaces the current machine identity; MachineKey() follows it, so after a rename the same sys
// no longer opens with the new key.
void UseMachine(const std::string& name, const std::string& adapter) {
  SetCurrentMachine(std::make_shared<FixedMachineIdentity>(name, adapter));
}

// A program folder whose system database has been opened once on this
// machine and backed up (sys under the machine key, sysbk under the network key).
class SystemDatabase : public ::testing::Test {
 protected:
  // The machine is set before the folder is written; a freshly written sys is still unkeyed, as
  // the first test checks.
  void SetUp() override {
    UseMachine(wm::test::kMachineName, wm::test::kAdapter);
    wm::test::WriteProgramFolder(folder.path());
    session.programFolder = folder.path();
  }
  // Clears the identity so no later test inherits a renamed machine.
  void TearDown() override { SetCurrentMachine(nullptr); }
  SystemDbResult Open() {
    // A new TDM1 on each call, so each Open starts with no connection kept from an earlier Open.
    TDM1 dm(session);
    SystemDbResult r = dm.OpenSystemDatabase();
    // sysdb is checked only when the open reports success; a failed result is returned as it is
    // for the test to examine.
    if (r.ok) {
      EXPECT_TRUE(dm.sysdb().Verify());
    }
    return r;
  }
  fs::path Sys() const { return folder / "sys"; }
  fs::path SysBk() const { return folder / "sysbk"; }

  // Declared before session and created with the fixture, so its path exists when SetUp stores it
  // in the session.
  wm::test::TempFolder folder{"wm_sys"};
  Session session;
};

// Records each switch and close and keeps a connection of its own, so the tests see whether
// followers move to the new agency database and close with the rest.
class FollowerSpy : public MainDatabaseFollower {
 public:
  void SwitchMainDatabase(const std::string& path, const std::string& password) override {
    switched.push_back(path);
    passwords.push_back(password);
    // The previous connection is closed before the new path is keyed into db, so the spy holds at
    // most one.
    db.Close();
    KeyAndVacuum(db, path, password);
  }
  void CloseMainDatabase() override {
    ++closed;
    db.Close();
  }
  std::vector<std::string> switched, passwords;
  int closed = 0;
  Db db;
};

}  // namespace

// ---------------------------------------------------------------- system database

TEST_F(SystemDatabase, UnkeyedFileIsKeyedForThisMachine) {
  // The freshly written sys is unkeyed; the first Open keys it with the machine key, after which
  // the file no longer opens without one.
  ASSERT_TRUE(IsPlaintext(Sys()));
  SystemDbResult r = Open();
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(IsPlaintext(Sys()));
  EXPECT_TRUE(Opens(Sys(), MachineKey()));
  EXPECT_FALSE(Opens(Sys(), ""));
  // The next start opens it with the machine key and writes the backup.
  EXPECT_FALSE(fs::exists(SysBk()));
  ASSERT_TRUE(Open().ok);
  // The backup opens with the network key and not the machine key, which is what lets a renamed
  // machine restore from it.
  EXPECT_TRUE(Opens(SysBk(), NetworkKey()));
  EXPECT_FALSE(Opens(SysBk(), MachineKey()));
}

TEST_F(SystemDatabase, ComputerRenameIsRecoveredFromTheBackup) {
  ASSERT_TRUE(Open().ok);
  ASSERT_TRUE(Open().ok);  // writes sysbk
  // Same adapter, new name: the machine key changes, so sys no longer opens with it while sysbk
  // still does.
  UseMachine("PC-RENAMED", wm::test::kAdapter);
  ASSERT_FALSE(Opens(Sys(), MachineKey()));
  // Open restores sys from sysbk and keys it for the new name, and no systmp is left in the
  // folder.
  SystemDbResult r = Open();
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(Opens(Sys(), MachineKey()));
  EXPECT_FALSE(fs::exists(folder / "systmp"));
  Db sys(Sys().string(), MachineKey());
  // The recovered sys holds the backup's rows, so the Admin account is there.
  EXPECT_EQ(sys.QueryText("select USER_ID from sysuser"), "Admin");
}

TEST_F(SystemDatabase, RenameAndNewAdapterIsRefusedAndSysStaysAsItWas) {
  ASSERT_TRUE(Open().ok);
  ASSERT_TRUE(Open().ok);
  const std::string before = Bytes(Sys());
  // Name and adapter both changed: recovery is refused with kSysBroken, sys keeps its exact bytes
  // and no systmp is left.
  UseMachine("PC-RENAMED", "00AABBCCDDEE");
  SystemDbResult r = Open();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, msg::kSysBroken);
  EXPECT_EQ(Bytes(Sys()), before);
  EXPECT_FALSE(fs::exists(folder / "systmp"));
}

TEST_F(SystemDatabase, MissingFileAndMissingBackup) {
  ASSERT_TRUE(Open().ok);  // keyed, no backup yet
  UseMachine("PC-RENAMED", wm::test::kAdapter);
  const std::string before = Bytes(Sys());
  // Without a backup a rename cannot be recovered: kSysBroken, and sys is not touched.
  EXPECT_EQ(Open().message, msg::kSysBroken);
  EXPECT_EQ(Bytes(Sys()), before);

  fs::remove(Sys());
  // With sys gone the message is kSysMissing instead of kSysBroken.
  SystemDbResult r = Open();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, msg::kSysMissing);
}

TEST_F(SystemDatabase, BackupLeavesTheConnectionOnSys) {
  TDM1 dm(session);
  ASSERT_TRUE(dm.OpenSystemDatabase().ok);
  dm.sysdb().Exec("insert into sysuser (USER_ID) values ('someone')");
  // The backup copies sys as it is now, so sysbk holds two sysuser rows: the Admin already there
  // and the one just inserted.
  SystemDbResult r = dm.BackupSystemDatabase();
  EXPECT_TRUE(r.ok);
  // Afterwards the connection is on sys again, not on the copy, and still sees the inserted user.
  EXPECT_TRUE(fs::equivalent(dm.sysdb().path(), Sys()));
  EXPECT_TRUE(dm.HasOrdinaryUser());
  Db bk(SysBk().string(), NetworkKey());
  EXPECT_EQ(bk.QueryInt("select count(*) from sysuser"), 2);

  // When the copy cannot be keyed the backup is skipped, and the connection
  // is back on sys rather than left on the backup.
  UseMachine("PC-RENAMED", wm::test::kAdapter);
  r = dm.BackupSystemDatabase();
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(fs::equivalent(dm.sysdb().path(), Sys()));
  EXPECT_EQ(r.message, msg::kSysReopenFailed);  // sys itself no longer opens with this name
}

// ---------------------------------------------------------------- agencies

TEST(Agency, CreationKeysTheCopyAndStoresThePasswordProtected) {
  AgencyFixture f;
  // The file is created under DBS, named by the code, keyed, and with no ".new" file left beside
  // it.
  const fs::path file = f.dm().CreateAgencyDatabase(wm::test::kAgency, f.clock(), &f.prompter());
  EXPECT_EQ(file, f.folder() / "DBS" / wm::test::kAgency);
  EXPECT_FALSE(IsPlaintext(file));
  EXPECT_FALSE(fs::exists(file.string() + ".new"));

  // The password is the agency code followed by the clock's current time in the form shown, so the
  // fixture clock fixes it.
  const std::string password = std::string(wm::test::kAgency) + "2024/05/15 09:00:00";
  EXPECT_EQ(AgencyPassword(wm::test::kAgency, f.clock().Now()), password);
  EXPECT_TRUE(Opens(file, password));
  Db sys(f.folder().string() + "/sys", MachineKey());
  const std::string stored =
      sys.QueryText("select db_pw from opdepm where dcode = :c", {{":c", wm::test::kAgency}}).value_or("");
  // opdepm holds the password in protected form: the stored text differs, UnprotectString gives
  // the password back, and GetAgencyDatabase returns it plain.
  EXPECT_NE(stored, password);
  EXPECT_EQ(UnprotectString(stored), password);
  std::optional<AgencyDatabase> entry = f.dm().GetAgencyDatabase(wm::test::kAgency);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->password, password);
  // A newly created agency is not made the default.
  EXPECT_EQ(sys.QueryText("select is_default from opdepm"), "F");

  // The new database opens with that password and has exactly one ccode row, whose Code1 is the
  // agency code and Code4 is A.
  Db agency(file.string(), password);
  Stmt st = agency.Prepare("select * from ccode");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Text("Code1"), wm::test::kAgency);
  EXPECT_EQ(st.Text("Code2"), "測試市政府人事處");
  EXPECT_EQ(st.Text("Code3"), "測試市中正路1號");
  EXPECT_EQ(st.Text("Code4"), "A");
  EXPECT_FALSE(st.Step());
  EXPECT_TRUE(Opens(f.folder() / "sysbk", NetworkKey()));  // backed up after the change
}

TEST(Agency, RecreatingReplacesTheDatabaseAndThePassword) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  f.AddJoining(f.Id(1), "1130501");
  EXPECT_TRUE(f.dm().AgencyExists(wm::test::kAgency));
  EXPECT_FALSE(f.dm().AgencyExists(wm::test::kOtherAgency));
  // With a history row recorded, creating the same code again at a later clock leaves one listed
  // agency, a password built from the new time, and a hist with no rows.
  f.clock().Set({2024, 6, 1});
  f.dm().CreateAgencyDatabase(wm::test::kAgency, f.clock(), &f.prompter());
  EXPECT_EQ(f.dm().ListAgencyCodes().size(), 1u);
  EXPECT_EQ(f.dm().GetAgencyDatabase(wm::test::kAgency)->password,
            std::string(wm::test::kAgency) + "2024/06/01 09:00:00");
  ASSERT_TRUE(f.dm().OpenAgency(wm::test::kAgency, f.prompter()).WorkAllowed());
  EXPECT_EQ(f.HistCount(), 0);
}

TEST(Agency, MalformedCodesNeverBecomePaths) {
  AgencyFixture f;
  // Nine and eleven digits, a letter, a slash, a backslash, dots and a relative path are each
  // refused with UserError before anything is written: DBS stays empty and no agency is listed.
  for (const char* code :
       {"../../x/yz", "376000000", "37600000000", "376000000a", "3760/00000", "..........", "376000000\\"}) {
    EXPECT_THROW(f.dm().CreateAgencyDatabase(code, f.clock(), &f.prompter()), UserError) << code;
    EXPECT_FALSE(f.dm().AgencyExists(code));
  }
  EXPECT_TRUE(fs::is_empty(f.folder() / "DBS"));
  EXPECT_FALSE(f.dm().HasOperatingAgency());
}

TEST(Agency, OpenAgencyOutcomes) {
  AgencyFixture f;
  ScriptedPrompter& p = f.prompter();

  // No code chosen: NoAgencyChosen, and the prompter's last message is kChooseAgency.
  EXPECT_EQ(f.dm().OpenAgency("", p).status, AgencyOpenOutcome::NoAgencyChosen);
  EXPECT_EQ(p.LastMessage(), msg::kChooseAgency);

  p.messages.clear();
  // A code never registered gives NotFound and shows no message at all.
  EXPECT_EQ(f.dm().OpenAgency(wm::test::kAgency, p).status, AgencyOpenOutcome::NotFound);
  EXPECT_TRUE(p.messages.empty());

  // Not paying: the code is not in depm.
  AgencyOpenOutcome o = f.MakeAgency(wm::test::kNotPayingAgency);
  EXPECT_EQ(o.status, AgencyOpenOutcome::NotPaying);
  EXPECT_FALSE(o.WorkAllowed());
  EXPECT_EQ(p.LastMessage(), msg::kNotPayingAgency);
  // Though work is not allowed, the session takes the code with an empty name and the main
  // database stays open.
  EXPECT_EQ(f.session().agencyCode, wm::test::kNotPayingAgency);
  EXPECT_EQ(f.session().agencyName, "");
  EXPECT_TRUE(f.db().IsOpen());

  // Opened: session values and the default agency.
  o = f.MakeAgency(wm::test::kOtherAgency);
  EXPECT_EQ(o.status, AgencyOpenOutcome::Opened);
  EXPECT_EQ(f.session().agencyCode, wm::test::kOtherAgency);
  EXPECT_EQ(f.session().agencyName, "測試縣立第一中學");
  EXPECT_EQ(f.session().agencyLevel, "C");
  // A successful open fills name and level into the session and makes the code the default agency.
  EXPECT_EQ(f.dm().GetDefaultAgency(), wm::test::kOtherAgency);

  // File missing.
  fs::remove(f.folder() / "DBS" / wm::test::kNotPayingAgency);
  p.messages.clear();
  // With its file removed the listed agency gives FileMissing and exactly one message,
  // kDbFileMissing; the default stays on the last agency opened.
  EXPECT_EQ(f.dm().OpenAgency(wm::test::kNotPayingAgency, p).status, AgencyOpenOutcome::FileMissing);
  EXPECT_EQ(p.messages, std::vector<std::string>{msg::kDbFileMissing});
  EXPECT_EQ(f.dm().GetDefaultAgency(), wm::test::kOtherAgency);
}

TEST(Agency, PathsAreResolvedAgainstTheProgramFolderNotTheCurrentDirectory) {
  AgencyFixture f;
  f.dm().CreateAgencyDatabase(wm::test::kAgency, f.clock(), &f.prompter());
  // Entries written by older releases carry Windows separators.
  f.dm().sysdb().Exec("update opdepm set db_name = :n", {{":n", std::string(".\\DBS\\") + wm::test::kAgency}});
  wm::test::TempFolder elsewhere("wm_cwd");
  const fs::path cwd = fs::current_path();
  // Both calls run with the current directory moved to an empty folder, and the directory is
  // restored before any check runs.
  fs::current_path(elsewhere.path());
  AgencyOpenOutcome o = f.dm().OpenAgency(wm::test::kAgency, f.prompter());
  const bool salaryKnown = f.dm().SalaryTableCovers("1130501");
  fs::current_path(cwd);
  EXPECT_EQ(o.status, AgencyOpenOutcome::Opened) << o.message;
  EXPECT_TRUE(salaryKnown);
  // Nothing may have been created in the folder that was current during the calls.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(Agency, FollowersSwitchAndCloseTogether) {
  AgencyFixture f;
  FollowerSpy spy;
  f.dm().AddFollower(&spy);
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  // Opening the agency reaches the spy once, with the agency's path and the same password
  // GetAgencyDatabase returns.
  ASSERT_EQ(spy.switched.size(), 1u);
  EXPECT_EQ(fs::path(spy.switched[0]), f.folder() / "DBS" / wm::test::kAgency);
  EXPECT_EQ(spy.passwords[0], f.dm().GetAgencyDatabase(wm::test::kAgency)->password);
  // The spy's own connection must work after KeyAndVacuum.
  EXPECT_TRUE(spy.db.Verify());

  // A wrong password leaves neither connection open.
  EXPECT_THROW(f.dm().SwitchMainDatabase("DBS/" + std::string(wm::test::kAgency), "wrong"), DbError);
  EXPECT_FALSE(f.db().IsOpen());
  EXPECT_FALSE(spy.db.IsOpen());

  f.dm().CloseMainDatabases();
  EXPECT_GE(spy.closed, 2);
  f.dm().RemoveFollower(&spy);
  ASSERT_TRUE(f.dm().OpenAgency(wm::test::kAgency, f.prompter()).WorkAllowed());
  EXPECT_EQ(spy.switched.size(), 1u);  // neither the wrong password (refused first) nor after removal
}

TEST(Agency, DeletingTheOpenAgencyIsRefused) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency(wm::test::kOtherAgency).WorkAllowed());
  ASSERT_TRUE(f.MakeAgency(wm::test::kAgency).WorkAllowed());
  // Deleting the agency now open is refused with a message that starts with its code, and its file
  // stays.
  try {
    f.dm().DeleteAgency(wm::test::kAgency, &f.prompter());
    ADD_FAILURE() << "deleted the open agency";
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(wm::test::kAgency) + "目前正在作業中,不可刪除!");
  }
  EXPECT_TRUE(fs::exists(f.folder() / "DBS" / wm::test::kAgency));
  // The other agency deletes: its file goes, only the open agency stays listed, and sysbk already
  // holds the single remaining opdepm row.
  f.dm().DeleteAgency(wm::test::kOtherAgency);
  EXPECT_FALSE(fs::exists(f.folder() / "DBS" / wm::test::kOtherAgency));
  EXPECT_EQ(f.dm().ListAgencyCodes(), std::vector<std::string>{wm::test::kAgency});
  Db bk((f.folder() / "sysbk").string(), NetworkKey());
  EXPECT_EQ(bk.QueryInt("select count(*) from opdepm"), 1);
}

TEST(Agency, AddingAKnownAgencyKeepsItsEntry) {
  AgencyFixture f;
  f.dm().AddOperatingAgency(wm::test::kAgency, "DBS/" + std::string(wm::test::kAgency), "first");
  // A second add of a known code leaves one entry and keeps the first password, "first".
  f.dm().AddOperatingAgency(wm::test::kAgency, "DBS/" + std::string(wm::test::kAgency), "second");
  EXPECT_EQ(f.dm().ListAgencyCodes().size(), 1u);
  EXPECT_EQ(f.dm().GetAgencyDatabase(wm::test::kAgency)->password, "first");
  // With the system database closed, adding must fail as UserError with kAddAgencyFailed.
  f.dm().sysdb().Close();
  try {
    f.dm().AddOperatingAgency(wm::test::kOtherAgency, "x", "y");
    ADD_FAILURE() << "no failure without a system database";
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()), msg::kAddAgencyFailed);
  }
}

// ---------------------------------------------------------------- upgrade

namespace {

// Registers an agency whose main database has the layout of older releases,
// with a few history rows.
void MakeLegacyAgency(AgencyFixture& f, const std::vector<std::vector<std::string>>& hist) {
  // The file is built without TDM1, then keyed and registered, so the first OpenAgency meets the
  // old layout.
  const fs::path file = f.folder() / "DBS" / wm::test::kAgency;
  {
    Db db(file.string(), "", Db::Create);
    schema::CreateMainTables(db, schema::MainLayout::Legacy);
    schema::SeedTemplateRows(db);
    // The C3/A keyn row is removed here so the test can see the upgrade add it back.
    db.Exec("delete from keyn where kcde_1 = 'C3' and kcde_2 = 'A'");
    db.Exec("insert into ccode (Code1, Code2, Code4) values (:c, 'x', 'A')", {{":c", wm::test::kAgency}});
    for (const auto& h : hist)
      db.Exec(
          "insert into hist (HIDNO, HPRDT, HLEVE, HDATE, HVDAT, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, Hno) "
          "values (:id, :prdt, :leve, :date, :vdat, :updk, :depm, '1', 'A', 'A', '1', :hno)",
          {{":id", h[0]},
           {":prdt", h[1]},
           {":leve", h[2]},
           {":date", h[3]},
           {":vdat", h[4]},
           {":updk", h[5]},
           {":depm", wm::test::kAgency},
           {":hno", std::stod(h[6])}});
    // Keyed only after all rows are written, with the same password registered below.
    db.Rekey("legacy-password");
  }
  f.dm().AddOperatingAgency(wm::test::kAgency, "DBS/" + std::string(wm::test::kAgency), "legacy-password");
}

std::vector<std::string> HistRows(Db& db) {
  std::vector<std::string> rows;
  // Rows come flattened to their column texts joined by "|", in hidno and hno order.
  Stmt st = db.Prepare("select * from hist order by hidno, hno");
  while (st.Step()) {
    std::string row;
    for (int i = 0; i < st.ColumnCount(); ++i) row += st.Text(i) + "|";
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

TEST(Upgrade, OldHistoryKeyIsRebuiltOnceAndEverythingElseAddedOnce) {
  AgencyFixture f;
  const std::string a = f.Id(1), b = f.Id(2);
  MakeLegacyAgency(f, {{a, "11201", "0190", "1120101", "1120101", "2", "1"},
                       {a, "11207", "0200", "1120701", "1120701", "1", "2"},
                       {b, "11203", "0190", "1120301", "1120301", "2", "1"}});
  {
    Db legacy((f.folder() / "DBS" / wm::test::kAgency).string(), "legacy-password");
    // Before the upgrade hist's key ends in HDATE.
    ASSERT_EQ(legacy.PrimaryKey("HIST"), (std::vector<std::string>{"HIDNO", "HPRDT", "HLEVE", "HDATE"}));
  }
  ASSERT_TRUE(f.dm().OpenAgency(wm::test::kAgency, f.prompter()).WorkAllowed());
  Db& db = f.db();
  // After opening the key ends in HVDAT, hist has 19 columns and keeps all three rows, and no
  // HIST1 table is left.
  EXPECT_EQ(db.PrimaryKey("HIST"), (std::vector<std::string>{"HIDNO", "HPRDT", "HLEVE", "HVDAT"}));
  EXPECT_EQ(db.Columns("HIST").size(), 19u);
  const std::vector<std::string> rows = HistRows(db);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(db.TableExists("HIST1"));
  for (const char* t : {"Diff", "NUR_MAIN", "NUR_HIST", "NUR_Clist"}) EXPECT_TRUE(db.TableExists(t)) << t;
  // MONEY gains MNSMONY as its last column, and the removed keyn row is back.
  EXPECT_EQ(db.Columns("MONEY").back(), "MNSMONY");
  EXPECT_EQ(db.QueryText("select Kcnt from keyn where kcde_1 = 'C3' and kcde_2 = 'A'"), "育嬰全額自繳");

  // The same effective date at two validity dates: the new key allows it.
  db.Exec(
      "insert into hist (HIDNO, HPRDT, HLEVE, HDATE, HVDAT, HUPDK, HDEPM, HKIND, HORGA, HLEVK) "
      "values (:id, '11201', '0190', '1120101', '1111231', '3', :d, '1', 'A', '1')",
      {{":id", a}, {":d", wm::test::kAgency}});
  // One nur_main row, to be counted after the second opening.
  db.Exec("insert into nur_main (SN, IDNO) values ('S1', :id)", {{":id", a}});

  // A second opening changes nothing and fails on nothing.
  ASSERT_TRUE(f.dm().OpenAgency(wm::test::kAgency, f.prompter()).WorkAllowed());
  Db& again = f.db();
  EXPECT_EQ(again.QueryInt("select count(*) from keyn where kcde_1 = 'C3' and kcde_2 = 'A'"), 1);
  // Four hist rows, the three carried over plus the one added, one C3/A row and 17 MONEY columns:
  // the second opening added nothing.
  EXPECT_EQ(again.QueryInt("select count(*) from hist"), 4);
  EXPECT_EQ(again.QueryInt("select count(*) from nur_main"), 1);
  EXPECT_EQ(again.Columns("MONEY").size(), 17u);
  // Calling the upgrade directly on an upgraded database must not throw either.
  EXPECT_NO_THROW(TDM1::UpgradeMainDatabase(again));
}

TEST(Upgrade, RowsThatCollideUnderTheNewKeyLeaveTheOldTableIntact) {
  AgencyFixture f;
  const std::string a = f.Id(1);
  // Two rows that differ only in HDATE share HVDAT.
  MakeLegacyAgency(
      f, {{a, "11201", "0190", "1120101", "1120101", "2", "1"}, {a, "11201", "0190", "1120102", "1120101", "4", "2"}});
  // The two rows share HIDNO, HPRDT, HLEVE and HVDAT '1120101', so the rebuilt key cannot hold
  // both and opening throws DbError.
  EXPECT_THROW(f.dm().OpenAgency(wm::test::kAgency, f.prompter()), DbError);
  Db legacy((f.folder() / "DBS" / wm::test::kAgency).string(), "legacy-password");
  // The legacy table is left as it was: old key, both rows, no HIST1.
  EXPECT_EQ(legacy.PrimaryKey("HIST"), (std::vector<std::string>{"HIDNO", "HPRDT", "HLEVE", "HDATE"}));
  EXPECT_EQ(legacy.QueryInt("select count(*) from hist"), 2);
  EXPECT_FALSE(legacy.TableExists("HIST1"));
}

// ---------------------------------------------------------------- shared queries

TEST(SharedQueries, AccountsOfTheSystemDatabase) {
  AgencyFixture f;
  TDM1& dm = f.dm();
  EXPECT_FALSE(dm.HasOrdinaryUser());
  EXPECT_NO_THROW(dm.AddUser("clerk1", "林小華", PasswordHash("abc123"), "02-1234"));
  // A unique account name: the refused write says what was not written.
  try {
    dm.AddUser("clerk1", "again", PasswordHash("x"), "");
    ADD_FAILURE() << "a second account of the same name was written";
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("使用者資料無法寫入：", 0), 0u) << e.what();
  }
  EXPECT_TRUE(dm.HasOrdinaryUser());
  EXPECT_TRUE(dm.CheckLogin("clerk1", "abc123"));
  EXPECT_FALSE(dm.CheckLogin("clerk1", "abc124"));
  // A name carrying quote text must not match clerk1's row, so the name reaches the query only as
  // a value.
  EXPECT_FALSE(dm.CheckLogin("clerk1' or '1'='1", "abc123"));
  std::optional<UserRow> u = dm.GetOrdinaryUser();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->name, "林小華");
  // The stored hash is the one passed to AddUser.
  EXPECT_EQ(u->passwordHash, PasswordHash("abc123"));
  EXPECT_EQ(dm.GetUserTel(), "02-1234");
  dm.SetUserPassword("clerk1", "new456");
  EXPECT_TRUE(dm.CheckLogin("clerk1", "new456"));
  dm.DeleteOrdinaryUsers();
  EXPECT_FALSE(dm.HasOrdinaryUser());
  EXPECT_EQ(dm.sysdb().QueryInt("select count(*) from sysuser"), 1);  // Admin stays
}

TEST(SharedQueries, RosterAndHistoryOfTheMainDatabase) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  TDM1& dm = f.dm();
  // Before any history LatestWorkMonth is empty and NobodyEnrolled holds.
  EXPECT_EQ(dm.LatestWorkMonth(), "");
  EXPECT_TRUE(dm.NobodyEnrolled());
  wm::test::AgencyFixture::Joining j;
  j.name = "陳一";
  f.AddJoining(f.Id(1), "1130501", j);
  j.name = "陳二";
  f.AddJoining(f.Id(2), "1130501", j);
  // Id(2) joins and then leaves while Id(1) only joins, so the two differ only in the leaving.
  f.AddLeaving(f.Id(2), "1130510");
  EXPECT_EQ(dm.LatestWorkMonth(), wm::test::kWorkMonth);
  EXPECT_FALSE(dm.NobodyEnrolled());
  // Same name prefix, different second argument: "0" finds Id(1), "1" finds Id(2), the full name
  // with "2" finds Id(2), and "2" as third argument finds nobody.
  EXPECT_EQ(dm.FindPersonByName("陳", "0", "1"), f.Id(1));
  EXPECT_EQ(dm.FindPersonByName("陳", "1", "1"), f.Id(2));
  EXPECT_EQ(dm.FindPersonByName("陳二", "2", "1"), f.Id(2));
  EXPECT_EQ(dm.FindPersonByName("陳", "0", "2"), "");
  auto nb = dm.GetNameAndBirth(f.Id(1));
  ASSERT_TRUE(nb);
  EXPECT_EQ(nb->first, "陳一");
  EXPECT_EQ(nb->second, "0700101");

  EXPECT_EQ(dm.CodeText("C1", "3"), "軍職人員");
  EXPECT_EQ(dm.ReasonText("A", "A"), "育嬰全額自繳");
  // An unknown kind gives an empty text, not an error.
  EXPECT_EQ(dm.ReasonText("9", "A"), "");
  EXPECT_EQ(dm.Codes("C1").size(), 3u);
}

TEST(SharedQueries, SalaryPointTableAndAgencyList) {
  AgencyFixture f;
  TDM1& dm = f.dm();
  EXPECT_TRUE(dm.SalaryTableCovers(wm::test::kSalaStart));
  EXPECT_TRUE(dm.SalaryTableCovers(wm::test::kSalaEnd));
  // A date outside the salary table's periods is not covered.
  EXPECT_FALSE(dm.SalaryTableCovers("1210101"));
  EXPECT_EQ(dm.LatestSalaryTableStart(), wm::test::kSalaStart);
  EXPECT_EQ(dm.BaseSalary("1", "1", "0200", "1130501"), "21000");
  // Kind "3" has no base salary and gives an empty string.
  EXPECT_EQ(dm.BaseSalary("3", "1", "0200", "1130501"), "");
  EXPECT_EQ(dm.GetAgencyName(wm::test::kAgency), "測試市政府人事處");
  EXPECT_EQ(dm.GetAgencyName(wm::test::kNotPayingAgency), "");
  // The not-paying agency is absent from depm: no name, and FindAgencyName is false.
  EXPECT_FALSE(dm.FindAgencyName(wm::test::kNotPayingAgency));
  EXPECT_EQ(dm.GetAgencyLevel(wm::test::kOtherAgency), "C");

  // Without the reference files the queries answer empty rather than fail.
  dm.CloseReferenceDatabases();
  fs::remove(f.folder() / "sala");
  fs::remove(f.folder() / "depm");
  // With the reference databases closed first and sala and depm removed, the answers are false and
  // empty.
  EXPECT_FALSE(dm.SalaryTableCovers("1130501"));
  EXPECT_EQ(dm.GetAgencyName(wm::test::kAgency), "");
}

TEST(SharedQueries, RosterRefreshAndStaleness) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  Db& db = f.db();
  // Without a roster row nothing happens.
  db.Exec(
      "insert into hist (HIDNO, HPRDT, HLEVE, HDATE, HVDAT, HUPDK, HDEPM, HKIND, HORGA, HLEVK, Hno) values (:id, "
      "'11305', '0190', '1130501', '1130501', '2', :d, '1', 'A', '1', 1)",
      {{":id", f.Id(1)}, {":d", wm::test::kAgency}});
  // Without a perc row for the person the refresh creates none.
  f.dm().RefreshPersonFromHistory(f.Id(1));
  EXPECT_EQ(db.QueryInt("select count(*) from perc"), 0);
  db.Exec("insert into perc (Pidno, Pname, PFLAG) values (:id, 'n', 'T')", {{":id", f.Id(1)}});
  f.dm().RefreshPersonFromHistory(f.Id(1));
  // With a row present it takes its values from the hist row: PFLAG F, Pupdk 2, Paddd 1130501 and
  // Pleve 0190, which concatenate to F211305010190.
  EXPECT_EQ(db.QueryText("select PFLAG || Pupdk || Paddd || Pleve from perc"), "F211305010190");

  f.MarkMonthsCurrent({"11301", "11302"});
  // MarkMonthsStale clears the current mark of every month, here both.
  f.dm().MarkMonthsStale();
  EXPECT_EQ(f.CurrentMonthCount(), 0);
}

// ---------------------------------------------------------------- damaged files

namespace {

// Overwrites the start of a database file with bytes that are no database,
// as a failing disk or a stray copy would.
void Damage(const fs::path& file) {
  // in|out opens without truncating; the first 8192 bytes, which take in the database header,
  // become 'x'.
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  const std::string junk(8192, 'x');
  out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// The error text of a query, or "(answered)" when it gave an answer.
std::string ErrorOf(const std::function<void()>& query) {
  // Catches any std::exception and returns its text, so the checks below compare whatever the
  // query threw.
  try {
    query();
    return "(answered)";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

TEST(DamagedFiles, QueriesNameTheFileInsteadOfAnsweringNoOrEmpty) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  TDM1& dm = f.dm();
  dm.AddUser("clerk1", "林小華", PasswordHash("abc123"), "");
  const std::string main = (fs::path("DBS") / wm::test::kAgency).string();
  struct Case {
    std::string file;
    const char* query;
    std::function<void()> run;
  };
  // Each case pairs a query with the file it reads, relative to the program folder.
  const std::vector<Case> cases = {
      {"sys", "CheckLogin", [&] { dm.CheckLogin("clerk1", "abc123"); }},
      {"sys", "HasOrdinaryUser", [&] { dm.HasOrdinaryUser(); }},
      {"sys", "GetOrdinaryUser", [&] { dm.GetOrdinaryUser(); }},
      {"sys", "ListAgencyCodes", [&] { dm.ListAgencyCodes(); }},
      {"sys", "GetAgencyDatabase", [&] { dm.GetAgencyDatabase(wm::test::kAgency); }},
      {"sys", "GetDefaultAgency", [&] { dm.GetDefaultAgency(); }},
      {"sys", "HasOperatingAgency", [&] { dm.HasOperatingAgency(); }},
      {"depm", "FindAgencyName", [&] { dm.FindAgencyName(wm::test::kAgency); }},
      {"depm", "GetAgencyLevel", [&] { dm.GetAgencyLevel(wm::test::kAgency); }},
      {"sala", "SalaryTableCovers", [&] { dm.SalaryTableCovers(wm::test::kSalaStart); }},
      {"sala", "BaseSalary", [&] { dm.BaseSalary("1", "1", "0200", "1130501"); }},
      {"sala", "LatestSalaryTableStart", [&] { dm.LatestSalaryTableStart(); }},
      {main, "LatestWorkMonth", [&] { dm.LatestWorkMonth(); }},
      {main, "NobodyEnrolled", [&] { dm.NobodyEnrolled(); }},
      {main, "FindPersonByName", [&] { dm.FindPersonByName("陳", "0", "1"); }},
      {main, "CodeText", [&] { dm.CodeText("C1", "3"); }},
      {main, "Codes", [&] { dm.Codes("C1"); }},
  };
  // Every query answers before the damage, so the errors below come from the damaged files.
  for (const Case& c : cases) ASSERT_EQ(ErrorOf(c.run), "(answered)") << c.query << " before the damage";
  for (const char* file : {"sys", "depm", "sala"}) Damage(f.folder() / file);
  Damage(f.folder() / main);
  for (const Case& c : cases) {
    const std::string error = ErrorOf(c.run);
    // Each error must carry the full path of the file the query reads and no "select" from its
    // statement.
    EXPECT_NE(error.find((f.folder() / c.file).string()), std::string::npos) << c.query << ": " << error;
    EXPECT_EQ(error.find("select"), std::string::npos) << c.query << " shows its statement: " << error;
  }
  // A write that fails says what was not written and why, without its statement.
  for (const auto& write : std::vector<std::function<void()>>{
           [&] { dm.AddUser("clerk2", "王", PasswordHash("x"), ""); },
           [&] { dm.SetUserPassword("clerk1", "new456"); },
           [&] { dm.DeleteOrdinaryUsers(); },
       }) {
    try {
      write();
      ADD_FAILURE() << "a write to a damaged file was taken";
    } catch (const UserError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("無法"), std::string::npos) << text;
      EXPECT_EQ(text.find(" ["), std::string::npos) << text;
    }
  }
}

TEST(DamagedFiles, OpeningAnAgencySaysWhichFileFailed) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  ASSERT_TRUE(f.MakeAgency(wm::test::kOtherAgency).WorkAllowed());

  // its own database
  const fs::path file = f.folder() / "DBS" / wm::test::kAgency;
  Damage(file);
  // With its own file damaged, opening the agency names that file in the error.
  EXPECT_NE(ErrorOf([&] { f.dm().OpenAgency(wm::test::kAgency, f.prompter()); }).find(file.string()),
            std::string::npos);

  // the system database that lists it: no silent "not an operating agency"
  Damage(f.folder() / "sys");
  const std::string error = ErrorOf([&] { f.dm().OpenAgency(wm::test::kOtherAgency, f.prompter()); });
  EXPECT_NE(error.find((f.folder() / "sys").string()), std::string::npos) << error;
}
