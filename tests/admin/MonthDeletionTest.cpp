// Deleting the latest work month, and rebuilding roster rows from the history.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "admin/Backup.h"
#include "admin/MonthDeletion.h"
#include "common/Prompter.h"
#include "store/Db.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using test::AgencyFixture;

// Start records the total the run announces and Step adds up every count it is given, so a test
// can compare both with the rows deleted or persons rebuilt; total stays -1 if Start is never
// called.
class CountingProgress : public Progress {
 public:
  int64_t total = -1, steps = 0;
  void Start(const std::string&, int64_t t) override { total = t; }
  void Step(int64_t n) override { steps += n; }
  void Finish() override {}
};

// Each test starts from a freshly made and opened agency; the helpers below write rows straight
// into its database through named parameters.
class MonthDeletionTest : public ::testing::Test {
 protected:
  AgencyFixture f;
  void SetUp() override { ASSERT_EQ(f.MakeAgency().status, AgencyOpenOutcome::Opened); }
  // Sets the session's work month before rows are added, so a test can place history in 11304 and
  // then in 11305.
  void InMonth(const std::string& month) { f.session().workMonth = WorkMonth::Of(month); }
  // Writes a TRHIST row with update kind '3' and reason 'A', the same pair that marks a transfer
  // out in HIST, so deletion has a transfer row it may take.
  void AddTransferRow(const std::string& idno, const std::string& month) {
    f.db().Exec("insert into trhist (hidno, hprdt, hupdk, haddk, trdep) values (:id, :m, '3', 'A', '3800000000')",
                {{":id", idno}, {":m", month}});
  }
  // Counts the TRHIST rows of one person and month, or gives -1 when the query yields nothing.
  int64_t TransferRows(const std::string& idno, const std::string& month) {
    return f.db()
        .QueryInt("select count(*) from trhist where hidno = :id and hprdt = :m", {{":id", idno}, {":m", month}})
        .value_or(-1);
  }
};

// With no history there is no latest month, and deleting a month reports 0 rows rather than
// failing.
TEST_F(MonthDeletionTest, EmptyHistoryShowsNoMonthAndDeletesNothing) {
  EXPECT_FALSE(LatestHistoryMonth(f.db()));
  EXPECT_EQ(HistoryRowsOfMonth(f.db(), "11305"), 0);
  CountingProgress progress;
  EXPECT_EQ(DeleteMonth(f.db(), "11305", progress).deleted, 0);
}

// Three persons: moved leaves by transfer (A), left leaves for another reason (B), and joined
// exists only in 11305; each person's 11305 history and the roster rows built from it must go,
// while 11304 stays.
TEST_F(MonthDeletionTest, DeletesTheLatestMonthWithItsTransferRows) {
  const std::string moved = f.Id(1), left = f.Id(2), joined = f.Id(3);
  InMonth("11304");
  f.AddJoining(moved, "1130401");
  f.AddJoining(left, "1130401");
  AddTransferRow(moved, "11304");
  InMonth("11305");
  f.AddLeaving(moved, "1130501", "A");  // transfer out
  f.AddLeaving(left, "1130510", "B");   // another reason
  f.AddJoining(joined, "1130502");
  AddTransferRow(moved, "11305");
  AddTransferRow(left, "11305");
  f.MarkMonthsCurrent({"11304"});

  ASSERT_EQ(LatestHistoryMonth(f.db()), WorkMonth("11305"));
  EXPECT_EQ(LatestHistoryMonth(f.db())->Label(), "113年05月");
  // The 3 rows are the two leavings and the one joining of 11305.
  ASSERT_EQ(HistoryRowsOfMonth(f.db(), "11305"), 3);

  CountingProgress progress;
  const MonthDeletionResult r = DeleteMonth(f.db(), "11305", progress);
  EXPECT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.deleted, 3);
  // Start is told the row count and Step is called for all 3 rows.
  EXPECT_EQ(progress.total, 3);
  EXPECT_EQ(progress.steps, 3);

  EXPECT_EQ(HistoryRowsOfMonth(f.db(), "11305"), 0);
  EXPECT_EQ(HistoryRowsOfMonth(f.db(), "11304"), 2);  // the month before stays
  EXPECT_EQ(TransferRows(moved, "11305"), 0);         // the transfer out takes its row
  EXPECT_EQ(TransferRows(moved, "11304"), 1);
  EXPECT_EQ(TransferRows(left, "11305"), 1);  // another leaving leaves TRHIST alone
  // moved's roster row is rebuilt from its remaining 11304 joining, which gives update kind '2'.
  EXPECT_EQ(f.db().QueryText("select pupdk from perc where pidno = :id", {{":id", moved}}).value_or(""), "2");
  EXPECT_FALSE(f.db().Exists("select * from perc where pidno = :id", {{":id", joined}}));
  // Deletion marks every month stale, including 11304, which was marked current before it.
  EXPECT_EQ(f.CurrentMonthCount(), 0);  // every month stale
}

// Two triggers refuse any update or delete of person 2's roster row, so refreshing that person
// fails whichever way the refresh goes; the deletion must then undo person 1's deletion too.
TEST_F(MonthDeletionTest, FailingRowLeavesTheWholeMonth) {
  f.AddJoining(f.Id(1), "1130501");
  f.AddJoining(f.Id(2), "1130501");
  // the second person's roster refresh fails
  f.db().Exec("create trigger refuse before update on perc when new.pidno = '" + f.Id(2) +
              "' begin select raise(abort, 'refused'); end");
  f.db().Exec("create trigger refuse_delete before delete on perc when old.pidno = '" + f.Id(2) +
              "' begin select raise(abort, 'refused'); end");
  f.MarkMonthsCurrent({"11304"});
  CountingProgress progress;
  const MonthDeletionResult r = DeleteMonth(f.db(), "11305", progress);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.deleted, 0);
  // Each person still holds its one 11305 history row.
  EXPECT_EQ(f.HistCount(f.Id(1)), 1);  // the whole month rolled back
  EXPECT_EQ(f.HistCount(f.Id(2)), 1);
  EXPECT_TRUE(f.db().Exists("select * from perc where pidno = :id", {{":id", f.Id(1)}}));
  EXPECT_EQ(f.CurrentMonthCount(), 1);  // nothing marked stale
}

// A progress that breaks the run off after a number of rows, as a process
// killed in the middle of the month would.
class BreakingProgress : public CountingProgress {
 public:
  explicit BreakingProgress(int64_t after) : after_(after) {}
  // Throws once the running total reaches after_, which stands in for a process dying partway
  // through the month.
  void Step(int64_t n) override {
    CountingProgress::Step(n);
    if (steps >= after_) throw std::runtime_error("stopped");
  }

 private:
  int64_t after_;
};

// Every row of the tables a month deletion touches, in a fixed order.
std::vector<std::string> Dump(Db& db) {
  std::vector<std::string> out;
  for (const char* table : {"hist", "perc", "trhist", "dirty"}) {
    Stmt st = db.Prepare(std::string("select * from ") + table);
    std::vector<std::string> rows;
    while (st.Step()) {
      std::string row = table;
      for (int i = 0; i < st.ColumnCount(); ++i) row += "|" + st.ColumnName(i) + "=" + st.Text(i);
      rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end());
    out.insert(out.end(), rows.begin(), rows.end());
  }
  return out;
}

// A month of joinings, salary-point changes, a leaving by transfer and a
// rejoin over persons with history in the month before.
class MonthOfChanges : public MonthDeletionTest {
 protected:
  // Month 11304 has four joinings, person 4's leaving for reason B and a transfer row for person
  // 1; month 11305 adds six history rows: two salary changes for person 1, person 2's transfer out
  // with its transfer row, person 4's rejoin, and person 5's joining plus one salary change.
  void SetUp() override {
    MonthDeletionTest::SetUp();
    InMonth("11304");
    for (int i = 1; i <= 4; ++i) f.AddJoining(f.Id(i), "1130401");
    f.AddLeaving(f.Id(4), "1130420", "B");
    AddTransferRow(f.Id(1), "11304");
    InMonth("11305");
    f.AddSalaryChange(f.Id(1), "1130501", "0200");
    f.AddSalaryChange(f.Id(1), "1130510", "0210");
    f.AddLeaving(f.Id(2), "1130501", "A");  // transfer out
    AddTransferRow(f.Id(2), "11305");
    f.AddJoining(f.Id(4), "1130502");  // rejoins
    f.AddJoining(f.Id(5), "1130503");  // only this month
    f.AddSalaryChange(f.Id(5), "1130520", "0200");
    f.MarkMonthsCurrent({"11304"});
    rows = HistoryRowsOfMonth(f.db(), "11305");
    ASSERT_EQ(rows, 6);
  }
  int64_t rows = 0;
};

TEST_F(MonthOfChanges, BrokenOffMidwayLeavesTheWholeMonth) {
  const std::vector<std::string> before = Dump(f.db());
  // Breaking after the first row, the third row and the last row must each leave every table
  // unchanged, so the month is removed in a single transaction.
  for (int64_t after : {int64_t{1}, int64_t{3}, rows}) {
    BreakingProgress progress(after);
    const MonthDeletionResult r = DeleteMonth(f.db(), "11305", progress);
    EXPECT_TRUE(r.failed) << "after " << after;
    EXPECT_EQ(r.deleted, 0) << "after " << after;
    EXPECT_EQ(Dump(f.db()), before) << "after " << after;
  }
}

// Performs the deletion by hand, row by row, inside a transaction that is rolled back; ASSERT_NE
// shows that the rollback restored the data and that deletion changes something; DeleteMonth must
// then produce exactly the same tables.
TEST_F(MonthOfChanges, WholeDeletionEqualsDeletingRowByRow) {
  // Row by row: each row deleted, its transfer row removed, the person
  // refreshed and the months marked stale, in the history's table order.
  std::vector<std::string> byRow;
  {
    Transaction tx(f.db());
    std::vector<std::array<std::string, 6>> keys;
    Stmt st = f.db().Prepare("select * from hist where hprdt = '11305'");
    while (st.Step())
      keys.push_back(
          {st.Text("HIDNO"), st.Text("HPRDT"), st.Text("HLEVE"), st.Text("HVDAT"), st.Text("HUPDK"), st.Text("HADDK")});
    // Releases the SELECT over hist before the loop deletes from the same table.
    st = Stmt();
    for (const auto& k : keys) {
      f.db().Exec("delete from hist where hidno = :id and hprdt = :m and hleve = :l and hvdat = :v",
                  {{":id", k[0]}, {":m", k[1]}, {":l", k[2]}, {":v", k[3]}});
      MarkMonthsStale(f.db());
      // Only a kind-3, reason-A row (a transfer out) removes its TRHIST row.
      if (k[4] == "3" && k[5] == "A")
        f.db().Exec("delete from trhist where hidno = :id and hprdt = :m", {{":id", k[0]}, {":m", k[1]}});
      RefreshPersonFromHistory(f.db(), k[0]);
    }
    byRow = Dump(f.db());
    tx.Rollback();
  }
  ASSERT_NE(byRow, Dump(f.db()));

  CountingProgress progress;
  const MonthDeletionResult r = DeleteMonth(f.db(), "11305", progress);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.deleted, rows);
  EXPECT_EQ(progress.total, rows);
  EXPECT_EQ(progress.steps, rows);
  EXPECT_EQ(Dump(f.db()), byRow);
  // Both of person 1's salary changes were in 11305, so the point falls back to the one left by
  // the 11304 joining.
  EXPECT_EQ(f.db().QueryText("select pleve from perc where pidno = :id", {{":id", f.Id(1)}}).value_or(""), "0190");
  // Person 5 had history only in 11305, so their roster row disappears.
  EXPECT_FALSE(f.db().Exists("select * from perc where pidno = :id", {{":id", f.Id(5)}}));
}

TEST_F(MonthDeletionTest, SinglePersonRebuildBindsTheIdentityNumber) {
  f.AddJoining(f.Id(1), "1130501");
  f.db().Exec("update perc set pleve = '9999' where pidno = :id", {{":id", f.Id(1)}});
  // The quotes and OR clause must be bound as part of the identity value, so the call matches no
  // one and changes no row.
  EXPECT_FALSE(RebuildPerson(f.db(), "A' OR '1'='1"));
  EXPECT_FALSE(RebuildPerson(f.db(), f.Id(2)));
  EXPECT_EQ(f.db().QueryText("select pleve from perc").value_or(""), "9999");
  EXPECT_TRUE(RebuildPerson(f.db(), f.Id(1)));
  EXPECT_EQ(f.db().QueryText("select pleve from perc").value_or(""), "0190");
}

// Three persons with spoiled roster rows; RebuildAll reports no failure, counts all three, steps
// the progress three times and leaves an archive in BACKUP named from the fixture clock.
TEST_F(MonthDeletionTest, WholeRebuildReportsEveryPersonAndLeavesAnArchive) {
  for (int i = 1; i <= 3; ++i) f.AddJoining(f.Id(i), "1130501");
  f.db().Exec("update perc set pleve = '9999', pupdk = '3'");
  CountingProgress progress;
  const RebuildAllResult r = RebuildAll(f.dm(), progress);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.persons, 3);
  EXPECT_EQ(progress.steps, 3);
  EXPECT_EQ(r.archive, f.folder() / "BACKUP/20240515090000.ZIP");
  ASSERT_TRUE(fs::exists(r.archive));
  int error = 0;
  // Opens the archive read-only; zip_discard closes it without writing anything.
  zip_t* z = zip_open(r.archive.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(z, nullptr);
  EXPECT_GE(zip_name_locate(z, "DBS/3760000000", 0), 0);
  EXPECT_GE(zip_name_locate(z, "sys", 0), 0);
  zip_discard(z);
  EXPECT_EQ(f.db().QueryInt("select count(*) from perc where pleve = '0190' and pupdk = '2'").value_or(0), 3);
  // The system database stays open after the archive has been written.
  EXPECT_TRUE(f.dm().sysdb().IsOpen());
}

// A progress that stops the run at its step number stopAt.
class StoppingProgress : public CountingProgress {
 public:
  explicit StoppingProgress(int64_t stopAt) : stopAt_(stopAt) {}
  // Unlike BreakingProgress, this throws only when the total equals stopAt_ exactly.
  void Step(int64_t n) override {
    CountingProgress::Step(n);
    if (steps == stopAt_) throw std::runtime_error("stopped");
  }

 private:
  int64_t stopAt_;
};

class WholeRebuild : public MonthDeletionTest {
 protected:
  static constexpr int kPersons = 2500;  // more than two transactions' worth
  // Copies person 1's hist and perc rows through temp tables, giving each copy a new identity
  // number, then spoils every roster row; all of this is committed as one transaction.
  void SetUp() override {
    MonthDeletionTest::SetUp();
    f.AddJoining(f.Id(1), "1130501");
    // The others copied from the first, their roster rows spoiled.
    Transaction tx(f.db());
    f.db().Exec("create temp table h as select * from hist");
    f.db().Exec("create temp table p as select * from perc");
    for (int i = 2; i <= kPersons; ++i) {
      f.db().Exec("update h set hidno = :id", {{":id", f.Id(i)}});
      f.db().Exec("update p set pidno = :id", {{":id", f.Id(i)}});
      f.db().Exec("insert into hist select * from h");
      f.db().Exec("insert into perc select * from p");
    }
    f.db().Exec("drop table h");
    f.db().Exec("drop table p");
    f.db().Exec("update perc set pleve = '9999', pupdk = '3'");
    tx.Commit();
  }
  // Counts roster rows that are back at point 0190 with kind '2'.
  int64_t Refreshed() {
    return f.db().QueryInt("select count(*) from perc where pleve = '0190' and pupdk = '2'").value_or(-1);
  }
};

TEST_F(WholeRebuild, RefreshesEveryPersonAcrossTransactions) {
  CountingProgress progress;
  const RebuildAllResult r = RebuildAll(f.dm(), progress);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.persons, kPersons);
  EXPECT_EQ(progress.steps, kPersons);
  EXPECT_EQ(Refreshed(), kPersons);
}

// Stopping at step 1500 must keep the 1000 persons whose transactions were already committed; the
// other 1500 keep the spoiled point 9999.
TEST_F(WholeRebuild, StoppedMidwayKeepsTheTransactionsBeforeIt) {
  StoppingProgress progress(1500);
  // The exception thrown from Step passes out of RebuildAll.
  EXPECT_THROW(RebuildAll(f.dm(), progress), std::runtime_error);
  EXPECT_EQ(Refreshed(), 1000);
  EXPECT_EQ(f.db().QueryInt("select count(*) from perc where pleve = '9999'").value_or(-1), kPersons - 1000);
}

}  // namespace
}  // namespace wm
