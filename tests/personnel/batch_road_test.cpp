// The all-or-none road of a batch (PostAllOrNone): a single refused step
// among many takes every step back, and a step whose failure ended the
// transaction ends the batch there, in the first pass or in the second, so
// that no later step writes outside the caller's transaction.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "common/Errors.h"
#include "common/Prompter.h"
#include "personnel/BatchPoster.h"
#include "store/Db.h"
#include "support/AgencyFixture.h"

using namespace wm;
using wm::test::AgencyFixture;

namespace {

class BatchRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.MakeAgency().WorkAllowed());
    f.db().Exec("create table steps (n text primary key)");
  }

  // Five steps, each writing its row; then step i does what then(i) does.
  BatchSteps Steps(std::function<void(size_t)> then) {
    BatchSteps steps;
    steps.count = 5;
    steps.who = [](size_t i) { return BatchRefusal{i + 1, "P" + std::to_string(i), {}}; };
    steps.post = [this, then](size_t i) {
      f.db().Exec("insert into steps (n) values (:n)", {{":n", std::to_string(i)}});
      then(i);
    };
    return steps;
  }
  // Runs the batch all or none; the failure it throws, or nothing when it committed.
  std::optional<BatchRunFailure> Run(const BatchSteps& steps) {
    NullProgress progress;
    try {
      PostAllOrNone(f.db(), progress, "", [&] { return steps; });
    } catch (const BatchRunFailure& e) {
      return e;
    }
    return std::nullopt;
  }
  int64_t Rows() { return f.db().QueryInt("select count(*) from steps").value_or(-1); }

  AgencyFixture f;
};

}  // namespace

// One refusal is enough: whichever step it is, nothing is committed and the
// failure names that step alone.
TEST_F(BatchRoad, OneRefusedStepTakesEveryStepBack) {
  for (const size_t refused : {size_t{0}, size_t{2}, size_t{4}}) {
    SCOPED_TRACE("refused step " + std::to_string(refused));
    const std::optional<BatchRunFailure> failure = Run(Steps([&](size_t i) {
      if (i == refused) throw UserError("此人不是現職人員");
    }));
    ASSERT_TRUE(failure) << "the other steps were committed";
    EXPECT_EQ(failure->idno(), "P" + std::to_string(refused));
    EXPECT_EQ(failure->rule(), "此人不是現職人員");
    EXPECT_TRUE(failure->others().empty());
    EXPECT_EQ(std::string(failure->what()), "此人不是現職人員\nP" + std::to_string(refused) + kWriteFailed);
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(f.db().InTransaction());
  }
  // The same steps with none refused are committed.
  EXPECT_FALSE(Run(Steps([](size_t) {})));
  EXPECT_EQ(Rows(), 5);
}

// A step that fails with a database error after the transaction has ended
// (the database rolled it back: disk full, I/O) ends the batch, naming that
// step, whether it runs in the first pass or in the second after an earlier
// refusal; no step after it writes, in a transaction of its own or otherwise.
TEST_F(BatchRoad, AFailureThatEndsTheTransactionEndsTheBatch) {
  const struct {
    const char* name;
    int refused;  // -1: none
    size_t ending;
  } cases[] = {
      {"first pass", -1, 2},
      {"second pass, after a refusal", 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<BatchRunFailure> failure = Run(Steps([&](size_t i) {
      if (static_cast<int>(i) == c.refused) throw UserError("此人不是現職人員");
      if (i == c.ending) {
        f.db().Exec("ROLLBACK");
        throw DbError("disk I/O error", 10);
      }
    }));
    ASSERT_TRUE(failure) << "the batch was committed";
    EXPECT_EQ(failure->idno(), "P" + std::to_string(c.ending));
    EXPECT_EQ(failure->rule(), "disk I/O error");
    EXPECT_FALSE(f.db().InTransaction());
    EXPECT_EQ(Rows(), 0);
  }
}
