// Restructuring's refusals, and the question before a new agency's existing
// database is rebuilt.
#include "batch/Restructure.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/Prompter.h"
#include "personnel/PersonnelOps.h"
#include "store/Db.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;
using wm::test::AgencyFixture;

TEST(Restructure, RefusalsAndTheRebuildQuestion) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  NullProgress progress;
  ScriptedPrompter ask;
  // The refusal text, or "(accepted)", lets each case compare its message as a string.
  auto Message = [&](const RestructureRequest& r) -> std::string {
    try {
      RestructureAgency(f.dm(), r, ask, progress, nullptr);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(accepted)";
  };
  // Before anyone joins, the refusal is kNobodyLeft, even for a complete request.
  EXPECT_EQ(Message({wm::test::kOtherAgency, "1130501", "11305"}), restructure_msg::kNobodyLeft);
  f.AddJoining(f.Id(1), "1120101");
  // With one person enrolled, the empty date is the first thing refused.
  EXPECT_EQ(Message({wm::test::kOtherAgency, "", "11305"}), restructure_msg::kIncomplete);
  // A non-paying agency, the current agency itself and a path-like code each give
  // kIncompleteAgency.
  EXPECT_EQ(Message({wm::test::kNotPayingAgency, "1130501", "11305"}), restructure_msg::kIncompleteAgency);
  EXPECT_EQ(Message({wm::test::kAgency, "1130501", "11305"}), restructure_msg::kIncompleteAgency);
  EXPECT_EQ(Message({"../../etc/x", "1130501", "11305"}), restructure_msg::kIncompleteAgency);
  // Only the date changes here, from 1130501 to 1130502, and it meets the posting rule.
  EXPECT_EQ(Message({wm::test::kOtherAgency, "1130502", "11305"}), posting_msg::kLeaveTransferThisMonth);

  // The question names both agencies and the number of persons; "No" does nothing.
  ask.Then(Prompter::Answer::No);
  // One queued No answers the confirmation; the run reports done as false.
  EXPECT_FALSE(RestructureAgency(f.dm(), {wm::test::kOtherAgency, "1130501", "11305"}, ask, progress, nullptr).done);
  EXPECT_EQ(ask.questions.back(), restructure_msg::Confirm(wm::test::kAgency, f.session().agencyName,
                                                           wm::test::kOtherAgency, "測試縣立第一中學", 1));
  EXPECT_EQ(ask.questions.back(), "確定要執行機關改制？\n改制前：3760000000 " + f.session().agencyName +
                                      "\n改制後：3800000000 測試縣立第一中學\n移轉人數：1 人");
  // After No, the new agency has no database and the person is still enrolled.
  EXPECT_FALSE(f.dm().AgencyExists(wm::test::kOtherAgency));
  EXPECT_FALSE(f.dm().NobodyEnrolled());

  // The new agency's database exists: "No" changes nothing.
  f.dm().CreateAgencyDatabase(wm::test::kOtherAgency, f.clock(), &ask);
  ask.Then(Prompter::Answer::Yes).Then(Prompter::Answer::No);
  const RestructureRun declined =
      RestructureAgency(f.dm(), {wm::test::kOtherAgency, "1130501", "11305"}, ask, progress, nullptr);
  EXPECT_FALSE(declined.done);
  EXPECT_EQ(ask.questions.back(), restructure_msg::kRebuild);
  EXPECT_FALSE(f.dm().NobodyEnrolled());
  // Yes to both questions rebuilds the database and moves the one person, which leaves the old
  // agency with nobody enrolled.
  ask.Then(Prompter::Answer::Yes).Then(Prompter::Answer::Yes);
  const RestructureRun rebuilt =
      RestructureAgency(f.dm(), {wm::test::kOtherAgency, "1130501", "11305"}, ask, progress, nullptr);
  EXPECT_TRUE(rebuilt.done);
  EXPECT_EQ(rebuilt.moved, 1u);
  EXPECT_TRUE(f.dm().NobodyEnrolled());
}

// Staff in an unfinished parental self-payment leave with "A"/"3" and join
// the new agency with "A"/"2"; who has left stays behind.
TEST(Restructure, SelfPaymentStaffMoveAsSuch) {
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  const std::string payer = f.Id(1), left = f.Id(2);
  f.AddJoining(payer, "1120101");
  // The change with reason "A" on 1120201 starts the self-payment leave that the run must carry
  // over.
  PostChange(f.dm(), f.FromRoster(payer, "A", "1120201", "1"));
  f.AddJoining(left, "1120101");
  f.AddLeaving(left, "1120601");
  NullProgress progress;
  ScriptedPrompter ask;
  // The new agency has no database yet, so a single Yes answers the only question.
  ask.Then(Prompter::Answer::Yes);
  const RestructureRun run =
      RestructureAgency(f.dm(), {wm::test::kOtherAgency, "1130501", "11305"}, ask, progress, nullptr);
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.moved, 1u);
  // The newest record in the old agency is the leaving, with update kind A and reason 3.
  EXPECT_EQ(ReadHistory(f.db(), payer).front().HUPDK + ReadHistory(f.db(), payer).front().HADDK, "A3");
  const auto made = f.dm().GetAgencyDatabase(wm::test::kOtherAgency);
  ASSERT_TRUE(made.has_value());
  // The stored path is resolved against the program folder and opened with the stored password.
  Db db(f.session().Resolve(std::string_view(made->path)).string(), made->password);
  EXPECT_EQ(db.QueryText("select pupdk || paddk from perc where pidno = :id", {{":id", payer}}).value_or(""), "A2");
  EXPECT_EQ(db.QueryText("select hupdk || haddk || hnote from hist where hidno = :id", {{":id", payer}}).value_or(""),
            std::string("A2") + restructure_msg::kNote);
  // Only the payer reaches the new agency's perc; left stays behind.
  EXPECT_EQ(db.QueryInt("select count(*) from perc").value_or(-1), 1);
}
