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
  auto Message = [&](const RestructureRequest& r) -> std::string {
    try {
      RestructureAgency(f.dm(), r, ask, progress, nullptr);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(accepted)";
  };
  EXPECT_EQ(Message({wm::test::kOtherAgency, "1130501", "11305"}), restructure_msg::kNobodyLeft);
  f.AddJoining(f.Id(1), "1120101");
  EXPECT_EQ(Message({wm::test::kOtherAgency, "", "11305"}), restructure_msg::kIncomplete);
  EXPECT_EQ(Message({wm::test::kNotPayingAgency, "1130501", "11305"}), restructure_msg::kIncompleteAgency);
  EXPECT_EQ(Message({wm::test::kAgency, "1130501", "11305"}), restructure_msg::kIncompleteAgency);
  EXPECT_EQ(Message({"../../etc/x", "1130501", "11305"}), restructure_msg::kIncompleteAgency);
  EXPECT_EQ(Message({wm::test::kOtherAgency, "1130502", "11305"}), posting_msg::kLeaveTransferThisMonth);

  // The new agency's database exists: "No" changes nothing.
  f.dm().CreateAgencyDatabase(wm::test::kOtherAgency, f.clock(), &ask);
  ask.Then(Prompter::Answer::No);
  const RestructureRun declined =
      RestructureAgency(f.dm(), {wm::test::kOtherAgency, "1130501", "11305"}, ask, progress, nullptr);
  EXPECT_FALSE(declined.done);
  EXPECT_EQ(ask.questions.back(), restructure_msg::kRebuild);
  EXPECT_FALSE(f.dm().NobodyEnrolled());
  ask.Then(Prompter::Answer::Yes);
  const RestructureRun rebuilt =
      RestructureAgency(f.dm(), {wm::test::kOtherAgency, "1130501", "11305"}, ask, progress, nullptr);
  EXPECT_TRUE(rebuilt.done);
  EXPECT_EQ(rebuilt.moved, 1u);
  EXPECT_TRUE(f.dm().NobodyEnrolled());
}
