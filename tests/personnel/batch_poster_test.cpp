#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#include "personnel/BatchPoster.h"
#include "personnel/PersonnelOps.h"
#include "store/Db.h"
#include "support/AgencyFixture.h"

using namespace wm;
using wm::test::AgencyFixture;

namespace {

class BatchPosting : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.MakeAgency().WorkAllowed()); }

  BatchChange Joining(size_t row, const std::string& idno) {
    BatchChange c;
    c.row = row;
    c.kind = "2";
    c.idno = idno;
    c.name = "王小明";
    c.birth = "0700101";
    c.date = "1130501";
    c.category = "1";
    c.levk = "1";
    c.leve = "0190";
    c.reason = "A";
    return c;
  }
  BatchChange SalaryChange(size_t row, const std::string& idno, const std::string& leve,
                           const std::string& personClass = "") {
    BatchChange c;
    c.row = row;
    c.kind = "1";
    c.idno = idno;
    c.date = "1130515";
    c.leve = leve;
    c.reason = "A";
    c.personClass = personClass;
    return c;
  }
  int64_t Count(const std::string& sql) { return f.db().QueryInt(sql).value_or(-1); }

  AgencyFixture f;
};

struct Refused {
  size_t row;
  std::string idno, message;
  bool operator==(const Refused&) const = default;
};
std::vector<Refused> Refusals(const BatchResult& r) {
  std::vector<Refused> out;
  // A database's refusal carries its statement after the text.
  for (const BatchRefusal& x : r.refusals) out.push_back({x.row, x.idno, x.message.substr(0, x.message.find(" ["))});
  return out;
}
void PrintTo(const Refused& r, std::ostream* os) {
  *os << "{" << r.row << ", " << r.idno << ", " << r.message << "}";
}

}  // namespace

// Each refused change is reported with its row and the rule's message and is
// taken back to where it began (its own writes included); the changes before
// and after it stay inside the caller's transaction and see each other.
TEST_F(BatchPosting, RefusedChangesAreReportedAndUndoneAlone) {
  const std::string a = f.Id(1), b = f.Id(2), x = f.Id(3);
  // A write that fails after the change has written its HIST row: the PERC
  // row of x is refused by the database.
  f.db().Exec("CREATE TRIGGER refuse_x BEFORE INSERT ON perc WHEN NEW.pidno = '" + x +
              "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  BatchChange fault = Joining(6, b);
  fault.fault = "此列有 3 個欄位，標題列有 9 個";
  BatchChange unknownKind = Joining(7, b);
  unknownKind.kind = "9";
  BatchChange lowerCase = Joining(9, b);
  lowerCase.idno = " " + std::string(1, static_cast<char>(b[0] + 32)) + b.substr(1) + " ";
  const std::vector<BatchChange> changes = {
      Joining(2, a),
      Joining(3, a),               // joined and not left
      SalaryChange(4, a, "0305"),  // not a point of the table
      SalaryChange(5, a, "0200"),  // sees the joining of row 2
      fault,
      unknownKind,
      Joining(8, x),  // its HIST row is written, then the roster row fails
      lowerCase,      // typed as a field takes it: trimmed, upper case
  };

  Transaction tx(f.db());
  BatchResult result = BatchPoster(f.dm()).PostAll(changes);
  EXPECT_EQ(Refusals(result), (std::vector<Refused>{
                                  {3, a, personnel_msg::kAlreadyJoined},
                                  {4, a, "俸(薪)點「0305」不在11305的薪點表中"},
                                  {6, b, "此列有 3 個欄位，標題列有 9 個"},
                                  {7, b, "異動別「9」有誤"},
                                  {8, x, "refused by the test"},
                              }));
  ASSERT_EQ(result.posted.size(), 3u);
  EXPECT_EQ(result.posted[0].row, 2u);
  EXPECT_EQ(result.posted[1].row, 5u);
  EXPECT_EQ(result.posted[1].record.HUPDK, "1");
  EXPECT_EQ(result.posted[1].record.Hno, 2);
  EXPECT_EQ(result.posted[1].record.Holev, "0190");
  EXPECT_EQ(result.posted[2].record.HIDNO, b);

  // Inside the caller's transaction: the passed changes, nothing of x.
  EXPECT_TRUE(f.db().InTransaction());
  EXPECT_EQ(f.HistCount(a), 2);
  EXPECT_EQ(f.HistCount(b), 1);
  EXPECT_EQ(f.HistCount(x), 0);
  EXPECT_EQ(Count("select count(*) from perc where pidno = '" + x + "'"), 0);
  EXPECT_EQ(Count("select count(*) from perc where pidno = '" + a + "' and pleve = '0200'"), 1);

  tx.Commit();
  EXPECT_EQ(f.HistCount(), 3);
}

// Each change is refused by its own rule, seeing the changes of the same
// person before it: a joining dated after the work month, a name holding a
// control character, a second salary-point change on the same date.
TEST_F(BatchPosting, EachRefusalIsTheChangesOwnRule) {
  const std::string a = f.Id(1), b = f.Id(2), c = f.Id(3);
  BatchChange late = Joining(3, b);
  late.date = "1130601";
  BatchChange control = Joining(4, c);
  control.name = "王\x7F明";
  Transaction tx(f.db());
  const BatchResult result = BatchPoster(f.dm()).PostAll(
      {Joining(2, a), late, control, SalaryChange(5, a, "0200"), SalaryChange(6, a, "0210")});
  ASSERT_EQ(result.refusals.size(), 3u);
  EXPECT_EQ(result.refusals[0].row, 3u);
  EXPECT_EQ(result.refusals[0].message, posting_msg::kDateAfterMonth);
  EXPECT_EQ(result.refusals[1].row, 4u);
  EXPECT_NE(result.refusals[1].message.find("U+007F"), std::string::npos) << result.refusals[1].message;
  EXPECT_EQ(result.refusals[2].row, 6u);
  EXPECT_EQ(result.refusals[2].message, posting_msg::kOneSalaryChangePerDate);
  ASSERT_EQ(result.posted.size(), 2u);
  EXPECT_EQ(result.posted[1].record.Hno, 2);
  EXPECT_EQ(f.HistCount(), 2);
  EXPECT_EQ(Count("select count(*) from perc where pidno = '" + a + "' and pleve = '0200'"), 1);
}

TEST_F(BatchPosting, TheCallersRollbackRemovesEverything) {
  f.MarkMonthsCurrent({"11304"});
  ASSERT_EQ(f.CurrentMonthCount(), 1);
  {
    Transaction tx(f.db());
    BatchResult result =
        BatchPoster(f.dm()).PostAll({Joining(2, f.Id(1)), Joining(3, f.Id(2)), SalaryChange(4, f.Id(1), "0200")});
    EXPECT_TRUE(result.refusals.empty());
    EXPECT_EQ(f.HistCount(), 3);
    EXPECT_EQ(f.CurrentMonthCount(), 0);
  }  // not committed
  EXPECT_FALSE(f.db().InTransaction());
  EXPECT_EQ(f.HistCount(), 0);
  EXPECT_EQ(Count("select count(*) from perc"), 0);
  EXPECT_EQ(f.CurrentMonthCount(), 1);
}

TEST_F(BatchPosting, NeedsTheCallersTransaction) {
  BatchPoster poster(f.dm());
  BatchResult result;
  EXPECT_THROW(poster.Post(Joining(2, f.Id(1)), result), std::logic_error);
  EXPECT_EQ(f.HistCount(), 0);
}

// The person class is the change's own: the session's class (the roster list
// a screen shows) is neither read nor changed.
TEST_F(BatchPosting, PersonClassIsTheChangesOwn) {
  const std::string staff = f.Id(1), left = f.Id(2);
  f.AddJoining(staff, "1130501");
  f.AddJoining(left, "1130501");
  f.AddLeaving(left, "1130510");
  f.session().personClass = "2";

  struct Case {
    std::string idno, personClass;
    std::string kind, reason, refusal;
  };
  const Case cases[] = {
      {staff, "", "1", "A", ""},  // the list the person is on: current staff
      {left, "", "3", "Z", ""},   // staff who have left: a salary change after leaving
      {left, "1", "3", "Z", ""},
      {staff, "1", "", "", batch_msg::kNotOfPersonClass},
      {left, "0", "", "", batch_msg::kNotOfPersonClass},
  };
  for (const Case& c : cases) {
    Transaction tx(f.db());
    BatchResult result = BatchPoster(f.dm()).PostAll({SalaryChange(2, c.idno, "0200", c.personClass)});
    if (c.refusal.empty()) {
      ASSERT_EQ(result.posted.size(), 1u) << c.idno << " " << c.personClass;
      EXPECT_EQ(result.posted[0].record.HUPDK, c.kind) << c.idno << " " << c.personClass;
      EXPECT_EQ(result.posted[0].record.HADDK, c.reason) << c.idno << " " << c.personClass;
    } else {
      ASSERT_EQ(result.refusals.size(), 1u) << c.idno << " " << c.personClass;
      EXPECT_EQ(result.refusals[0].message, c.refusal);
    }
  }  // each rolled back
  EXPECT_EQ(f.session().personClass, "2");
  EXPECT_EQ(f.HistCount(), 3);
}

// The road every batch takes, with steps of its own: a refused step leaves
// nothing and the others stay; every refusal is reported with its row and
// person; what the steps collected is forgotten before they run again. All
// or none, the same steps roll back whole, naming the first refusal and
// listing the rest; a failure that is no refusal names the running step.
TEST_F(BatchPosting, TheRoadReportsEveryRefusalAndKeepsTheOthers) {
  f.db().Exec("create temp table steps (n text primary key)");
  std::vector<size_t> collected;
  int restarts = 0;
  BatchSteps steps;
  steps.count = 5;
  steps.who = [](size_t i) { return BatchRefusal{i + 1, "P" + std::to_string(i), {}}; };
  steps.post = [&](size_t i) {
    f.db().Exec("insert into steps (n) values (:n)", {{":n", std::to_string(i)}});
    if (i == 1 || i == 3) throw UserError("refused " + std::to_string(i));
    collected.push_back(i);
  };
  steps.restart = [&] {
    collected.clear();
    ++restarts;
  };
  NullProgress progress;
  {
    Transaction tx(f.db());
    const std::vector<BatchRefusal> refusals = RunBatchSteps(f.db(), steps, progress);
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(std::make_tuple(refusals[0].row, refusals[0].idno, refusals[0].message),
              std::make_tuple(size_t{2}, std::string("P1"), std::string("refused 1")));
    EXPECT_EQ(std::make_tuple(refusals[1].row, refusals[1].idno, refusals[1].message),
              std::make_tuple(size_t{4}, std::string("P3"), std::string("refused 3")));
    EXPECT_EQ(collected, (std::vector<size_t>{0, 2, 4}));
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(f.db().QueryText("select group_concat(n) from (select n from steps order by n)"), "0,2,4");
  }

  try {
    PostAllOrNone(f.db(), progress, "", [&] { return steps; });
    ADD_FAILURE() << "a batch with refusals was committed";
  } catch (const BatchRunFailure& e) {
    EXPECT_EQ(e.idno(), "P1");
    EXPECT_EQ(e.rule(), "refused 1");
    ASSERT_EQ(e.others().size(), 1u);
    EXPECT_EQ(std::string(e.what()), std::string("refused 1\nP1") + kWriteFailed + "\nP3：refused 3");
  }
  EXPECT_EQ(Count("select count(*) from steps"), 0);
  EXPECT_FALSE(f.db().InTransaction());

  steps.post = [&](size_t i) {
    f.db().Exec("insert into steps (n) values (:n)", {{":n", std::to_string(i)}});
    if (i == 2) throw std::runtime_error("disk full");
  };
  try {
    PostAllOrNone(f.db(), progress, "", [&] { return steps; });
    ADD_FAILURE() << "a failed batch was committed";
  } catch (const BatchRunFailure& e) {
    EXPECT_EQ(e.idno(), "P2");
    EXPECT_EQ(e.rule(), "disk full");
  }
  EXPECT_EQ(Count("select count(*) from steps"), 0);

  steps.post = [&](size_t i) { f.db().Exec("insert into steps (n) values (:n)", {{":n", std::to_string(i)}}); };
  PostAllOrNone(f.db(), progress, "", [&] { return steps; });
  EXPECT_EQ(Count("select count(*) from steps"), 5);
}
