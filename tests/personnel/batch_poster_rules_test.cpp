// The change-file poster's own checks, where a screen's list or selection
// leaves no room for the mistake: a case row names another person's case, a
// leaving names someone who is not current staff or gives a reason meant for
// those who have left, and a refusal that comes after the row has written
// takes back everything the row wrote.
#include <gtest/gtest.h>

#include "personnel/BatchPoster.h"
#include "personnel/Cases.h"
#include "personnel/PersonnelOps.h"
#include "store/Db.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

using namespace wm;
using wm::test::AgencyFixture;

namespace {

class BatchPosterRules : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.MakeAgency().WorkAllowed()); }

  CaseRecord OpenCase(const std::string& idno) {
    CaseRecord c = NewCase(f.session());
    c.IDNO = idno;
    c.NAME = "王小明";
    c.KIND = "1";
    c.LEVK = "1";
    c.LEVE = "0190";
    c.STDT = "1130501";
    c.EDDT = "1141231";
    SetPaymentChoice(c, false);
    return PostCaseJoining(f.dm(), c);
  }
  // One change posted alone in a transaction that is then committed, as the
  // change-file command does when nothing is refused.
  BatchResult PostOne(const BatchChange& c) {
    Transaction tx(f.db());
    BatchResult result = BatchPoster(f.dm()).PostAll({c});
    if (result.refusals.empty()) tx.Commit();
    return result;
  }
  int64_t Count(const std::string& sql) { return f.db().QueryInt(sql).value_or(-1); }

  AgencyFixture f;
};

}  // namespace

// A case row of person X that carries the number of Y's case is refused
// whatever the event, and Y's case is left as it was.
TEST_F(BatchPosterRules, ACaseRowOfOnePersonCannotChangeAnothersCase) {
  const std::string x = f.Id(1), y = f.Id(2);
  OpenCase(x);
  const CaseRecord ys = OpenCase(y);

  for (const std::string action : {"salary", "return", "transfer"}) {
    SCOPED_TRACE(action);
    BatchChange c;
    c.row = 2;
    c.kind = "C";
    c.caseAction = action;
    c.idno = x;
    c.caseNumber = ys.SN;
    c.date = "1130520";
    c.levk = "1";
    c.leve = "0200";
    if (action == "transfer") c.targetAgency = wm::test::kOtherAgency;
    const BatchResult result = PostOne(c);
    ASSERT_EQ(result.refusals.size(), 1u);
    EXPECT_EQ(result.refusals[0].message, case_msg::kNoSuchCase);
    EXPECT_TRUE(result.posted.empty());
  }
  const CaseRecord after = ReadCase(f.db(), ys.SN).value();
  EXPECT_EQ(after.LEVE, "0190");
  EXPECT_EQ(after.HADDK, ys.HADDK);
  EXPECT_EQ(after.EDDT, ys.EDDT);
  EXPECT_EQ(ReadCaseEvents(f.db(), ys.SN).size(), 1u);
}

// Leavings are for current staff, and reason Z only follows a leaving: each
// refusal has its message and writes nothing.
TEST_F(BatchPosterRules, LeavingsOnlyForCurrentStaffAndNeverWithReasonZ) {
  const std::string staff = f.Id(1), left = f.Id(2), selfPaying = f.Id(3);
  f.AddJoining(staff, "1130501");
  f.AddJoining(left, "1130501");
  f.AddLeaving(left, "1130510");
  f.AddJoining(selfPaying, "1130501");
  f.db().Exec("update perc set pupdk = 'A', paddk = '2' where pidno = :id", {{":id", selfPaying}});
  const int64_t histBefore = f.HistCount();

  const struct {
    std::string idno, reason, message;
  } cases[] = {
      {staff, "Z", batch_msg::kZOnlyAfterLeaving},
      {left, "E", batch_msg::kNotCurrentStaff},
      {left, "Z", batch_msg::kNotCurrentStaff},
      {selfPaying, "E", batch_msg::kNotCurrentStaff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idno + " " + c.reason);
    BatchChange leaving;
    leaving.row = 2;
    leaving.kind = "3";
    leaving.idno = c.idno;
    leaving.date = "1130520";
    leaving.reason = c.reason;
    const BatchResult result = PostOne(leaving);
    ASSERT_EQ(result.refusals.size(), 1u);
    EXPECT_EQ(result.refusals[0].message, c.message);
    EXPECT_EQ(f.HistCount(), histBefore);
  }
  EXPECT_EQ(ReadPerson(f.db(), staff)->Pupdk, "2");
  EXPECT_EQ(ReadPerson(f.db(), left)->Pupdk, "3");
}

// A transfer out writes its transfer row before the change record; when the
// record is then refused (a roster row whose point was lost, the damage the
// abnormal-data rebuild repairs) the transfer row goes with it, and the rows
// before and after the refused one stay.
TEST_F(BatchPosterRules, ARefusalAfterTheRowHasWrittenLeavesNothingOfIt) {
  const std::string damaged = f.Id(1), other = f.Id(2);
  f.AddJoining(damaged, "1130401");
  f.AddJoining(other, "1130401");
  f.db().Exec("update perc set pleve = '' where pidno = :id", {{":id", damaged}});

  auto transferOut = [&](size_t row, const std::string& idno) {
    BatchChange c;
    c.row = row;
    c.kind = "3";
    c.idno = idno;
    c.date = "1130501";
    c.reason = "A";
    c.targetAgency = wm::test::kOtherAgency;
    return c;
  };
  Transaction tx(f.db());
  const BatchResult result = BatchPoster(f.dm()).PostAll({transferOut(2, damaged), transferOut(3, other)});
  ASSERT_EQ(result.refusals.size(), 1u);
  EXPECT_EQ(result.refusals[0].row, 2u);
  EXPECT_EQ(result.refusals[0].message, posting_msg::kIncomplete);
  ASSERT_EQ(result.posted.size(), 1u);
  EXPECT_EQ(Count("select count(*) from trhist where hidno = '" + damaged + "'"), 0);
  EXPECT_EQ(f.HistCount(damaged), 1);
  EXPECT_EQ(Count("select count(*) from trhist where hidno = '" + other + "'"), 1);
  EXPECT_EQ(f.HistCount(other), 2);
}
