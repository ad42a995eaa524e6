// A transfer out writes its transfer record and its leaving record together:
// when the leaving is refused after the transfer record was written, the
// transfer records stay as they were.
#include <gtest/gtest.h>

#include "personnel/PersonnelOps.h"
#include "support/AgencyFixture.h"

namespace wm {
namespace {

using test::AgencyFixture;

// "HIDNO HPRDT HDATE TRDEP" of every transfer record.
std::vector<std::string> Transfers(Db& db) {
  std::vector<std::string> rows;
  Stmt st = db.Prepare("select * from trhist order by rowid");
  while (st.Step())
    rows.push_back(st.Text("HIDNO") + " " + st.Text("HPRDT") + " " + st.Text("HDATE") + " " + st.Text("TRDEP"));
  return rows;
}

struct Refusal {
  const char* name;
  const char* date;     // effective date of the transfer out
  const char* trigger;  // refuses the leaving record in the database ("" for none)
  const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

class RefusedTransferOut : public ::testing::TestWithParam<Refusal> {
 protected:
  void SetUp() override { ASSERT_TRUE(f.MakeAgency().WorkAllowed()); }
  AgencyFixture f;
};

TEST_P(RefusedTransferOut, LeavesNoTransferRecord) {
  const Refusal& c = GetParam();
  Db& db = f.db();
  const std::string a = f.Id(1), b = f.Id(2);
  f.AddJoining(a, "1130101");
  f.AddJoining(b, "1130101");
  // b's transfer record of the month, its leaving record since removed.
  ChangeRecord earlier = NewLeaving(f.session());
  earlier.HADDK = "A";
  earlier.HDATE = "1130501";
  PostLeaving(f.dm(), earlier, ReadPerson(db, b).value(), test::kOtherAgency);
  db.Exec("delete from hist where hidno = :id and hupdk = '3'", {{":id", b}});
  RefreshPersonFromHistory(db, b);
  const std::vector<std::string> transfers = Transfers(db);
  ASSERT_EQ(transfers, std::vector<std::string>{b + " 11305 1130501 " + test::kOtherAgency});
  if (*c.trigger) db.Exec(c.trigger);

  for (const std::string& id : {a, b}) {
    const PersonRow before = ReadPerson(db, id).value();
    const int64_t records = f.HistCount(id);
    ChangeRecord r = NewLeaving(f.session());
    r.HADDK = "A";
    r.HDATE = c.date;
    try {
      PostLeaving(f.dm(), r, before, test::kMilitaryAgency);
      ADD_FAILURE() << id << ": the transfer out was posted";
    } catch (const UserError& e) {
      // The refusal first (a database error names its statement after it), then the write failure.
      const std::string text = e.what(), suffix = "，資料寫入失敗，請重新處理";
      EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
      EXPECT_TRUE(text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
          << text;
    }
    EXPECT_EQ(Transfers(db), transfers) << id;
    EXPECT_EQ(f.HistCount(id), records) << id;
    EXPECT_EQ(ReadPerson(db, id).value().Pupdk, before.Pupdk) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedTransferOut,
                         ::testing::Values(
                             // A civil servant's transfer dated after the 1st of the work month.
                             Refusal{"after_the_first", "1130515", "",
                                     "當月2日(含)以後之轉調人員請於下個作業月份辦理異動!"},
                             // The database refuses the leaving record.
                             Refusal{"record_refused", "1130501",
                                     "create trigger refuse before insert on hist when new.hupdk = '3' "
                                     "begin select raise(abort, 'leaving refused'); end",
                                     "leaving refused"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wm
