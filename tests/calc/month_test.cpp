// The month as a whole: the whole-month list, MONEY, TNOW and the staleness
// flags. Work month M = 11304, L = 11303; amounts of the standard table
// (CalcTestSupport.h), version 113: 0190 3000/1050/1950, 0200 3100/1085/2015,
// 0220 3410/1194/2216.
#include <gtest/gtest.h>

#include "CalcTestSupport.h"
#include "calc/CalcErrors.h"
#include "common/Errors.h"
#include "store/TDM1.h"

using namespace wm;
using calctest::Agency;
using calctest::Change;

namespace {

std::string Counts(const MonthlyRow& r) {
  return std::to_string(r.MLAST) + "/" + std::to_string(r.MADDS) + "/" + std::to_string(r.MQUIT) + "/" +
         std::to_string(r.MNOWS);
}

TEST(Month, WholeMonthRowsComeFromTheSalaryTableOfTheMonth) {
  Agency a;
  ASSERT_TRUE(a.Make("11304"));
  const std::vector<MonthlyRow> civil = a.MonthlyRows("1");
  ASSERT_EQ(civil.size(), 3u);
  // Ascending point; the kind-2 point of the same base salary beside it.
  EXPECT_EQ(civil[0].MLEV1, "0190");
  EXPECT_EQ(civil[0].MLEK2, "2");
  EXPECT_EQ(civil[0].MLEV2, "0150");
  EXPECT_EQ(civil[1].MLEV1, "0200");
  EXPECT_EQ(civil[1].MLEV2, "0160");
  EXPECT_EQ(civil[2].MLEV1, "0220");
  EXPECT_EQ(civil[2].MLEV2, "");
  EXPECT_EQ(civil[1].MLEVM, 20000);
  EXPECT_EQ(civil[1].MREAL, 3100);
  EXPECT_EQ(civil[1].MSMON, 1085);
  EXPECT_EQ(civil[1].MDMON, 2015);
  EXPECT_EQ(civil[1].MPRDT, "11304");
  EXPECT_EQ(a.MonthlyRows("2").size(), 3u);
  const std::vector<MonthlyRow> military = a.MonthlyRows("3");
  ASSERT_EQ(military.size(), 2u);
  EXPECT_EQ(military[0].MLEK1, "3");
  EXPECT_EQ(a.Count("select count(*) from monthly where mcopk = 0 and mlev3 is null and mlek3 is null"), 8);
  // The version in force on the 1st of the month: 112 for 11212.
  ASSERT_TRUE(a.Make("11212"));
  EXPECT_EQ(a.Monthly("1", "0200").MREAL, 3000);
}

TEST(Month, TheNewestRowDecidesTheWholeMonth) {
  Agency a;
  for (const char* id : {"A", "B", "C", "D", "E", "F", "G", "H"}) a.Person(id);
  a.Join("A", "11303", "1130301", "0200");  // joined on the 1st of L: enrolled last month
  a.Join("B", "11303", "1130302", "0200");  // joined on the 2nd of L: M is the first full month
  a.Join("C", "11201", "1120101", "0190");
  a.ChangePoint("C", "11210", "1121001", "0220");  // decided by the salary-point change
  a.Join("F", "11201", "1120101", "0190");
  a.Post("F", {"11302", "4", "B", "1130210", "0190"});  // an other change: the row before decides
  a.Join("G", "11201", "1120101", "0190");
  a.Leave("G", "11303", "1130320", "D");  // reason D in L: paid L in full, leaves now
  a.Join("E", "11201", "1120101", "0190");
  a.Leave("E", "11303", "1130315", "E");                   // other reason in L: counted nowhere
  a.Join("H", "11201", "1120101", "0160", "C", "1", "2");  // kind-2 point: the row of the same base salary
  a.Join("D", "11201", "1120101", "0200", "C", "3", "3");
  a.Leave("D", "11303", "1130315", "A");  // military transfer out on the 15th of L
  ASSERT_TRUE(a.Make("11304"));
  EXPECT_TRUE(a.prompter.messages.empty());

  EXPECT_EQ(Counts(a.Monthly("1", "0190")), "2/0/1/1");  // F, G last month; G quits; F pays
  EXPECT_EQ(Counts(a.Monthly("1", "0200")), "2/1/0/3");  // A, H last month; B joined; A, B, H pay
  EXPECT_EQ(Counts(a.Monthly("1", "0220")), "1/0/0/1");
  EXPECT_EQ(Counts(a.Monthly("3", "0200")), "1/0/1/0");
  EXPECT_EQ(a.Flags("A", 20000), "LN");
  EXPECT_EQ(a.Flags("B", 20000), "AN");
  EXPECT_EQ(a.Flags("G", 19000), "LQ");
  EXPECT_EQ(a.Flags("E", 19000), "");
  EXPECT_EQ(a.Flags("H", 20000), "LN");
  EXPECT_EQ(a.Count("select count(*) from monthlyd where midno = 'H' and mleve = '0160' and mkind = '1'"), 1);
  EXPECT_EQ(a.Flags("D", 20000), "LQ");
  EXPECT_TRUE(a.Clist().empty());

  // Sums follow MNOWS: 0200 has 3 payers.
  const MonthlyRow r = a.Monthly("1", "0200");
  EXPECT_EQ(a.Count("select sum_mreal from monthly where mkind = '1' and mlev1 = '0200'"), 3 * 3100);
  EXPECT_EQ(a.Count("select sum_msmon from monthly where mkind = '1' and mlev1 = '0200'"), 3 * 1085);
  EXPECT_EQ(a.Count("select sum_mdmon from monthly where mkind = '1' and mlev1 = '0200'"), 3 * 2015);
  EXPECT_EQ(r.MNOWS, 3);

  // (A) = 3 x 3100 + 3000 + 3410 = 15710; employee 3 x 1085 + 1050 + 1194 = 5499; government 10211.
  const MoneyRow m = *a.calc().ReadMoney("11304", "1");
  EXPECT_EQ(m.MMRMONY, 15710);
  EXPECT_EQ(m.MMSMONY, 5499);
  EXPECT_EQ(m.MMDMONY, 10211);
  EXPECT_EQ(m.MCRMONY, 0);
  EXPECT_EQ(m.MSSMONY, 5499);
  EXPECT_EQ(m.MSDMONY, 10211);
  EXPECT_EQ(m.MSRMONY, 15710);

  // The progress window moved once per history row up to M.
  EXPECT_EQ(a.progress.starts, 1);
  EXPECT_EQ(a.progress.finishes, 1);
  EXPECT_EQ(a.progress.total, 13);
  EXPECT_EQ(a.progress.steps, 13);
}

TEST(Month, MoneyOfEachCategoryAndTnowByPosition) {
  Agency a;
  for (const char* id : {"P1", "P2", "P3", "Q1", "M1"}) a.Person(id);
  a.Join("P1", "11201", "1120101", "0220");
  a.Join("P2", "11201", "1120101", "0190");
  a.Join("P3", "11304", "1130415", "0200");  // change row: 16 days, 1653/579/1074
  a.Join("Q1", "11201", "1120101", "0190", "C", "2");
  a.Join("M1", "11201", "1120101", "0220", "C", "3", "3");
  ASSERT_TRUE(a.Make("11304"));

  const MoneyRow civil = *a.calc().ReadMoney("11304", "1");
  EXPECT_EQ(civil.MMRMONY, 3410 + 3000);
  EXPECT_EQ(civil.MCRMONY, 1653);
  EXPECT_EQ(civil.MCSMONY, 579);
  EXPECT_EQ(civil.MCDMONY, 1074);
  EXPECT_EQ(civil.MNSMONY, 0);
  EXPECT_EQ(civil.MSSMONY, 1194 + 1050 + 579);
  EXPECT_EQ(civil.MSDMONY, 2216 + 1950 + 1074);
  EXPECT_EQ(civil.MSRMONY, 6410 + 1653);
  // A category without changes gets 0, not NULL, in (B), (C) and (D).
  EXPECT_EQ(a.Count("select count(*) from money where mprdt = '11304' and mkind = '2' and typeof(mcrmony) = "
                    "'integer' and mcrmony = 0 and mcsmony = 0 and mcdmony = 0 and mnsmony = 0 and mlrmony = 0"),
            1);
  EXPECT_EQ(a.calc().ReadMoney("11304", "2")->MSRMONY, 3000);
  EXPECT_EQ(a.calc().ReadMoney("11304", "3")->MSRMONY, 3410);
  EXPECT_EQ(a.calc().ReadMoney("11304").size(), 3u);

  // TNOW: one row per category, pairs by position from the highest point down.
  EXPECT_EQ(a.Count("select count(*) from tnow"), 3);
  EXPECT_EQ(a.Count("select tn1 from tnow where tkind = '1'"), 1);  // 0220
  EXPECT_EQ(a.Count("select ts1 from tnow where tkind = '1'"), 3410);
  EXPECT_EQ(a.Count("select tn2 from tnow where tkind = '1'"), 0);  // 0200: P3 pays from next month
  EXPECT_EQ(a.Count("select tn3 from tnow where tkind = '1'"), 1);  // 0190
  EXPECT_EQ(a.Count("select ts3 from tnow where tkind = '1'"), 3000);
  EXPECT_EQ(a.Count("select count(*) from tnow where tkind = '1' and tn4 is null"), 1);
  EXPECT_EQ(a.Count("select tn1 from tnow where tkind = '3'"), 1);  // military 0220
  EXPECT_EQ(a.Count("select tn2 from tnow where tkind = '3'"), 0);
}

TEST(Month, ACarryOverNoteTheDeclarationCannotCarryIsRefusedAndNothingChanges) {
  Agency a;
  a.Person("R1");
  a.Join("R1", "11201", "1120101", "0200");
  ASSERT_TRUE(a.Make("11304"));
  a.calc().SetCarryOver("11304", "1", -100, 250, "上月溢繳\r\n第二行");  // line breaks are fine in a note
  for (const std::string& note : {std::string("王小喆溢繳"), std::string("溢繳\x01", 7), std::string("\xB7\xAD")}) {
    try {
      a.calc().SetCarryOver("11304", "1", 5, 5, note);
      ADD_FAILURE() << "accepted " << note;
    } catch (const UserError& e) {
      EXPECT_NE(std::string(e.what()).find("上月欠溢繳說明原因"), std::string::npos) << e.what();
    }
    const MoneyRow m = *a.calc().ReadMoney("11304", "1");
    EXPECT_EQ(m.MLSMONY, -100);
    EXPECT_EQ(m.MLDMONY, 250);
    EXPECT_EQ(m.MLNOTE, "上月溢繳\r\n第二行");
  }
  try {
    a.calc().SetCarryOver("11304", "1", 5, 5, "王小喆溢繳");
  } catch (const UserError& e) {
    EXPECT_NE(std::string(e.what()).find("喆"), std::string::npos) << e.what();
  }
}

TEST(Month, RerunKeepsTheCarryOverAndBringsThePayableTotalsUpToDate) {
  Agency a;
  a.Person("R1");
  a.Join("R1", "11201", "1120101", "0200");
  ASSERT_TRUE(a.Make("11304"));
  a.calc().SetCarryOver("11304", "1", -100, 250, "上月溢繳");
  MoneyRow m = *a.calc().ReadMoney("11304", "1");
  EXPECT_EQ(m.MLRMONY, 150);
  EXPECT_EQ(m.MSSMONY, 1085 - 100);
  EXPECT_EQ(m.MSDMONY, 2015 + 250);
  EXPECT_EQ(m.MSRMONY, 3100 + 150);

  // A new change of the month makes the month stale; the rerun keeps (C) and its note.
  a.Person("R2");
  a.Join("R2", "11304", "1130402", "0200");  // 2997/1049/1948
  MarkMonthsStale(a.db());
  ASSERT_TRUE(a.Make("11304"));
  m = *a.calc().ReadMoney("11304", "1");
  EXPECT_EQ(m.MLSMONY, -100);
  EXPECT_EQ(m.MLDMONY, 250);
  EXPECT_EQ(m.MLNOTE, "上月溢繳");
  EXPECT_EQ(m.MCRMONY, 2997);
  // (E) = (A) + (B) + (C) + (D) at once, not the totals of the first run.
  EXPECT_EQ(m.MSSMONY, 1085 + 1049 - 100);
  EXPECT_EQ(m.MSDMONY, 2015 + 1948 + 250);
  EXPECT_EQ(m.MSRMONY, 3100 + 2997 + 150);

  EXPECT_THROW(
      {
        try {
          a.calc().SetCarryOver("11305", "1", 1, 1, "");
        } catch (const UserError& e) {
          EXPECT_STREQ(e.what(), "請先執行報表列印");
          throw;
        }
      },
      UserError);
}

TEST(Month, StaleMonthsAreComputedOnceAndOnlyOneMonthIsCurrent) {
  Agency a;
  a.Person("A1");
  a.Join("A1", "11201", "1120101", "0200");
  ASSERT_TRUE(a.Make("11303"));
  EXPECT_TRUE(a.calc().IsMonthCurrent("11303"));

  ASSERT_TRUE(a.Make("11304"));
  EXPECT_TRUE(a.calc().IsMonthCurrent("11304"));
  EXPECT_FALSE(a.calc().IsMonthCurrent("11303"));
  EXPECT_EQ(a.Count("select count(*) from dirty where dirty = 'F'"), 1);

  // Current: nothing is computed again.
  a.db().Exec("delete from clist");
  a.db().Exec("insert into clist (CIDNO, CUPDK, CDATE) values ('mark', '4', '1130401')");
  EXPECT_FALSE(a.Make("11304"));
  EXPECT_EQ(a.Count("select count(*) from clist where cidno = 'mark'"), 1);

  // A month without a Dirty row is computed and gets one.
  a.db().Exec("delete from dirty where dprdt = '11305'");
  ASSERT_TRUE(a.Make("11305"));
  EXPECT_EQ(a.Count("select count(*) from dirty where dprdt = '11305' and dirty = 'F'"), 1);
  EXPECT_EQ(a.Count("select count(*) from dirty where dirty = 'F'"), 1);
}

TEST(Month, AFailureOutsideThePersonStepsRollsBack) {
  Agency a;
  a.Person("A1");
  a.Join("A1", "11201", "1120101", "0200");
  ASSERT_TRUE(a.Make("11303"));
  a.Join("A1", "11304", "1130401", "0220");  // would change the lists
  a.db().Exec("ALTER TABLE NUR_Clist RENAME TO NUR_Clist_gone");
  try {
    a.Make("11304");
    FAIL() << "no error";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "data may be wrong!");
  }
  // Everything of the failed run is undone: the lists of 11303 stay, 11304 is still stale.
  EXPECT_EQ(a.Count("select count(*) from monthly where mprdt = '11303'"), 8);
  EXPECT_EQ(a.Count("select count(*) from monthly where mprdt = '11304'"), 0);
  EXPECT_EQ(a.Count("select count(*) from money where mprdt = '11304'"), 0);
  EXPECT_TRUE(a.calc().IsMonthCurrent("11303"));
  EXPECT_FALSE(a.calc().IsMonthCurrent("11304"));
}

TEST(Month, AMonthWithoutASalaryTableIsRefused) {
  Agency a;
  try {
    a.Make("11401");
    FAIL() << "no error";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "尚無該年度俸薪點資料");
  }
  EXPECT_FALSE(a.calc().IsMonthCurrent("11401"));
}

TEST(Month, FollowsTheMainDatabaseOfTheAgency) {
  Agency a;
  a.calc().CloseMainDatabase();
  EXPECT_FALSE(a.calc().HasMainDatabase());
  EXPECT_THROW(a.calc().MainDb(), DbError);
  a.calc().SwitchMainDatabase((a.folder() / "main").string(), "");
  EXPECT_TRUE(a.calc().HasMainDatabase());
  EXPECT_THROW(a.calc().SwitchMainDatabase((a.folder() / "missing").string(), ""), DbError);
  EXPECT_FALSE(a.calc().HasMainDatabase());
}

}  // namespace
