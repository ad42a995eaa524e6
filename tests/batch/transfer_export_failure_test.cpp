// A transfer export that fails half-way leaves no transfer file and marks
// nobody as transferred, so that the next export writes the whole file again.
#include <gtest/gtest.h>

#include <filesystem>

#include "batch/Transfer.h"
#include "common/Prompter.h"
#include "store/Db.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;
using wm::test::AgencyFixture;

TEST(TransferExport, AFailureHalfWayLeavesNoFileAndNobodyMarked) {
  AgencyFixture out;
  ASSERT_TRUE(out.MakeAgency(wm::test::kAgency).WorkAllowed());
  const std::string a = out.Id(1), b = out.Id(2);
  out.AddJoining(a, "1120101");
  AgencyFixture::Joining j;
  j.leve = "0200";  // exported after a (ordered by point)
  out.AddJoining(b, "1120101", j);
  TransferOutRequest r;
  r.kind = "1";
  r.date = "1130501";
  r.workMonth = "11305";
  r.target = wm::test::kOtherAgency;
  r.chosen = std::set<std::string>{a, b};
  NullProgress progress;
  ASSERT_EQ(RunTransferOut(out.dm(), r, progress, nullptr).posted, 2u);

  // The second person's mark is refused: a's row is already in the file.
  out.db().Exec("CREATE TRIGGER refuse_mark BEFORE UPDATE OF IS_TRAN ON trhist WHEN NEW.hidno = '" + b +
                "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  const fs::path folder = out.folder() / "EXPDATA";
  EXPECT_THROW(ExportTransfers(out.dm(), "11305", "", folder, "abc123", nullptr, false), BatchRunFailure);
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << "no transfer file, whole or partial";
  EXPECT_EQ(out.db().QueryInt("select count(*) from trhist where IS_TRAN = 'T'").value_or(-1), 0);
  EXPECT_FALSE(out.db().InTransaction());

  out.db().Exec("DROP TRIGGER refuse_mark");
  const auto files = ExportTransfers(out.dm(), "11305", "", folder, "abc123", nullptr, false);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rows, 2u);
  EXPECT_EQ(out.db().QueryInt("select count(*) from trhist where IS_TRAN = 'T'").value_or(-1), 2);
}
