// The salary-point table of a date for the query screen: the rows of the
// identity kind, each beside the kind-2 point of the same base salary.
#include <gtest/gtest.h>

#include <map>

#include "admin/SalaryTableQuery.h"
#include "store/Db.h"
#include "support/AgencyFixture.h"

namespace wm {
namespace {

using test::AgencyFixture;

class SalaryTableQueryTest : public ::testing::Test {
 protected:
  AgencyFixture f;
  LevkText texts;
  void SetUp() override {
    Db t((f.folder() / "winmirl.db").string(), "", Db::ReadOnly);
    texts = LevkTextsFrom(t);
  }
  SalaryTableView Query(const std::string& date, const std::string& kind) {
    return QuerySalaryTable(f.dm().saladb(), date, kind, texts);
  }
};

TEST_F(SalaryTableQueryTest, DatesAndKinds) {
  struct Case {
    const char* date;
    const char* kind;
    size_t rows;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"0991231", "1", 0, "", ""},  // before the first table
      {"1210101", "2", 0, "", ""},  // after the last one
      {"1000101", "1", 4, "1000101", "1201231"},
      {"1201231", "2", 4, "1000101", "1201231"},
      {"1130515", "3", 2, "1000101", "1201231"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " kind " + c.kind);
    const SalaryTableView v = Query(c.date, c.kind);
    EXPECT_EQ(v.lines.size(), c.rows);
    EXPECT_EQ(v.validFrom, c.from);
    EXPECT_EQ(v.validTo, c.to);
    for (const SalaryTableLine& l : v.lines) EXPECT_EQ(l.row.skind, c.kind);
  }
}

TEST_F(SalaryTableQueryTest, KindTwoPointOfTheSameBaseSalary) {
  {
    Db sala((f.folder() / "sala").string());
    // a kind-2 point of another name at 21000, and a kind-1 point without a partner
    sala.Exec("update sala set sleve = '0205' where skind = '1' and slevk = '2' and slevm = 21000");
    sala.Exec(
        "insert into sala (Ssdat, Sedat, Slevk, Sleve, Slevm, Srate, Ssrat, Sorat, Ssmon, Somon, Sreal, Skind) "
        "values ('1000101', '1201231', '1', '0230', 24000, 15.0, 35, 65, 2520, 4680, 7200, '1')");
    f.dm().CloseReferenceDatabases();
  }
  const SalaryTableView v = Query("1130515", "1");
  ASSERT_EQ(v.lines.size(), 5u);
  std::map<std::string, std::vector<std::string>> byPoint;
  for (const SalaryTableLine& l : v.lines) byPoint[l.row.sleve] = SalaryTableCells(l, "1");
  EXPECT_EQ(byPoint["0200"], (std::vector<std::string>{"俸點", "0200", "薪點", "0205", "21000", "15", "35", "65",
                                                       "2205", "4095", "6300"}));
  EXPECT_EQ(byPoint["0230"][2], "");
  EXPECT_EQ(byPoint["0230"][3], "");
  EXPECT_EQ(SalaryTableHeaders("1").size(), 11u);
  // the military table has no second point
  const SalaryTableView m = Query("1130515", "3");
  EXPECT_EQ(SalaryTableCells(m.lines.front(), "3").size(), 9u);
  EXPECT_EQ(SalaryTableCells(m.lines.front(), "3")[0], "軍職俸點");
  EXPECT_EQ(SalaryTableHeaders("3"), (std::vector<std::string>{"俸點類別1", "俸點1", "本俸額", "費率", "自繳比率",
                                                               "公繳比率", "自繳金額", "政府撥繳", "提撥總額"}));
}

}  // namespace
}  // namespace wm
