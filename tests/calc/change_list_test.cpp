// Change-list rows and counts of the month's changes, worked out by hand.
//
// Work month M = 11304 (April 2024, 30 days); L = 11303 (March, 31 days);
// February 2024 has 29 days. Amounts of the standard table (CalcTestSupport.h),
// version 113: 0190 3000/1050/1950, 0200 3100/1085/2015, 0220 3410/1194/2216;
// version 112: 0190 2900/1015/1885, 0200 3000/1050/1950, 0220 3300/1155/2145.
// Ssrat is 35 everywhere.
#include <gtest/gtest.h>

#include "CalcTestSupport.h"
#include "calc/CalcErrors.h"

using namespace wm;
using calctest::Agency;
using calctest::Change;

namespace {

// "CUPDK/CADDK days CREAL/CSMON/CDMON"
std::string Brief(const ClistRow& r) {
  return r.CUPDK + "/" + r.CADDK + " " + std::to_string(r.CDAYS) + " " + std::to_string(r.CREAL) + "/" +
         std::to_string(r.CSMON) + "/" + std::to_string(r.CDMON);
}

std::vector<std::string> Briefs(const std::vector<ClistRow>& rows) {
  std::vector<std::string> out;
  for (const ClistRow& r : rows) out.push_back(Brief(r));
  return out;
}

// "MLAST/MADDS/MQUIT/MNOWS" of a MONTHLY row.
std::string Counts(const MonthlyRow& r) {
  return std::to_string(r.MLAST) + "/" + std::to_string(r.MADDS) + "/" + std::to_string(r.MQUIT) + "/" +
         std::to_string(r.MNOWS);
}

using V = std::vector<std::string>;

class ChangeList : public ::testing::Test {
 protected:
  // A person enrolled since 1120101 (reported in 11201) at point leve.
  void Veteran(const std::string& id, const std::string& leve = "0200", const std::string& kind = "1",
               const std::string& levk = "1") {
    a.Person(id);
    a.Join(id, "11201", "1120101", leve, "C", kind, levk);
  }
  Agency a;
};

TEST_F(ChangeList, Joiners) {
  for (const char* id : {"J1", "J2", "J3", "J4"}) a.Person(id, "新進", "0800101");
  a.Join("J1", "11304", "1130401", "0200");  // the 1st of M
  a.Join("J2", "11304", "1130402", "0200");  // the 2nd
  a.Join("J3", "11304", "1130415", "0200");  // the 15th: 16 days
  a.Join("J4", "11304", "1130210", "0200");  // from the 10th of the month before L
  ASSERT_TRUE(a.Make("11304"));
  EXPECT_TRUE(a.prompter.messages.empty());

  // On the 1st: a zero row; counted joined and paying this month.
  EXPECT_EQ(Briefs(a.Clist("J1")), V{"2/C 0 0/0/0"});
  EXPECT_EQ(a.Flags("J1", 20000), "AN");
  // 1130402-1130430 = 29/30 days: round(29/30*3100 + 0.001) = round(2996.668) = 2997;
  // employee 2997*35/100 = 1048.95 -> round(1048.9501) = 1049; government 2997 - 1049 = 1948. No count.
  EXPECT_EQ(Briefs(a.Clist("J2")), V{"2/C 29 2997/1049/1948"});
  EXPECT_EQ(a.Flags("J2", 20000), "");
  // 1130415-1130430 = 16 days: round(16/30*3100 + 0.001) = round(1653.334) = 1653; employee 578.55 -> 579.
  EXPECT_EQ(Briefs(a.Clist("J3")), V{"2/C 16 1653/579/1074"});
  EXPECT_EQ(a.Flags("J3", 20000), "");
  // 1130210-1130331: February 20/29 days: round(20/29*3100 + 0.001) = round(2137.932) = 2138, employee 748.3;
  // March in full: 3100, employee 1085. Total 5238, employee round(1833.3001) = 1833, days 20 + 31 = 51.
  EXPECT_EQ(Briefs(a.Clist("J4")), V{"2/C 51 5238/1833/3405"});
  EXPECT_EQ(a.Flags("J4", 20000), "AN");
  EXPECT_EQ(Counts(a.Monthly("1", "0200")), "0/2/0/2");

  // The other columns of a joining row.
  const ClistRow r = a.Clist("J2").at(0);
  EXPECT_EQ(r.CPRDT, "11304");
  EXPECT_EQ(r.CKIND, "1");
  EXPECT_EQ(r.CNAME, "新進");
  EXPECT_EQ(r.CBIRD, "0800101");  // joinings carry the birth date
  EXPECT_EQ(r.CLEVK1, "");
  EXPECT_EQ(r.CLEVE1, "");
  EXPECT_EQ(r.CLEVK2, "1");
  EXPECT_EQ(r.CLEVE2, "0200");
  EXPECT_EQ(r.CLEVM, 3100);  // Sreal of the new point on HDATE
  EXPECT_EQ(r.CDATE, "1130402");
  EXPECT_EQ(r.CNOTE2, "初任");  // KEYN C5 "C"
}

TEST_F(ChangeList, TransfersIn) {
  auto transfer = [&](const std::string& id, const std::string& date, const std::string& formerLeve) {
    a.Person(id);
    Change c;
    c.prdt = "11304";
    c.updk = "2";
    c.addk = "B";
    c.date = date;
    c.leve = "0200";
    c.odep = "3810000000";
    c.odat = "1";
    c.olek = "1";
    c.olev = formerLeve;
    a.Post(id, c);
  };
  transfer("T1", "1130215", "0200");  // before L, same point
  transfer("T2", "1130215", "0190");  // before L, different point
  transfer("T3", "1130401", "0200");  // the 1st of M
  transfer("T4", "1130411", "0190");  // in M, different point
  transfer("T5", "1130311", "0200");  // in L, same point
  transfer("T6", "1130311", "0190");  // in L, different point
  transfer("T7", "1130301", "0190");  // the 1st of L
  ASSERT_TRUE(a.Make("11304"));

  // Same point from before L: charged from the 1st of the month after D: March in full.
  EXPECT_EQ(Briefs(a.Clist("T1")), V{"2/B 31 3100/1085/2015"});
  // Different point: PeriodDifference(0190 -> 0200) over 1130215-1130331. February 15/29 days:
  // round(100*15/29 + 0.001) = 52, employee 18.2; March: 100, employee 35. Employee round(53.201) = 53.
  EXPECT_EQ(Briefs(a.Clist("T2")), V{"2/B 46 152/53/99"});
  EXPECT_EQ(Briefs(a.Clist("T3")), V{"2/B 0 0/0/0"});
  // In M: the difference for 1130411-1130430: round(100*20/30 + 0.001) = 67, employee 23.45 -> 23. No count.
  EXPECT_EQ(Briefs(a.Clist("T4")), V{"2/B 20 67/23/44"});
  EXPECT_EQ(Briefs(a.Clist("T5")), V{"2/B 0 0/0/0"});
  // In L, different point: 1130311-1130331 = 21/31: round(67.742) = 68, employee 23.8 -> 24.
  EXPECT_EQ(Briefs(a.Clist("T6")), V{"2/B 21 68/24/44"});
  // The 1st of L: the new point in full for L.
  EXPECT_EQ(Briefs(a.Clist("T7")), V{"2/B 31 3100/1085/2015"});
  for (const char* id : {"T1", "T2", "T3", "T5", "T6", "T7"}) EXPECT_EQ(a.Flags(id, 20000), "AN") << id;
  EXPECT_EQ(a.Flags("T4", 20000), "");
  EXPECT_EQ(a.Clist("T1").at(0).CNOTE1, "3810000000");
  EXPECT_EQ(a.Clist("T2").at(0).CLEVE1, "0190");
}

TEST_F(ChangeList, Leavers) {
  for (const char* id : {"L1", "L2", "L3", "L4", "L5", "L6"}) Veteran(id);
  Veteran("L7", "0200", "3", "3");
  a.Leave("L1", "11304", "1130401", "A");  // transfer out on the 1st of M: last day paid 1130331
  a.Leave("L2", "11304", "1130301", "A");  // transfer out from the 1st of L, reported late
  a.Leave("L3", "11304", "1130420", "D");  // reason D on the 20th: pays the full month
  a.Leave("L4", "11304", "1130401", "B");  // other reason on the 1st of M
  a.Leave("L5", "11304", "1130416", "E");  // other reason in M
  a.Leave("L6", "11304", "1130316", "E");  // other reason in L
  a.Leave("L7", "11304", "1130420", "A");  // military transfer out: an ordinary leaving
  ASSERT_TRUE(a.Make("11304"));

  EXPECT_EQ(Briefs(a.Clist("L1")), V{"3/A 0 0/0/0"});
  EXPECT_EQ(a.Flags("L1", 20000), "LQ");
  // Last day paid 1130229 is before L: March is returned.
  EXPECT_EQ(Briefs(a.Clist("L2")), V{"3/A 31 -3100/-1085/-2015"});
  EXPECT_EQ(a.Flags("L2", 20000), "LQ");
  // Paid in full this month: counted paying (and enrolled last month); next month sees the leave.
  EXPECT_EQ(Briefs(a.Clist("L3")), V{"3/D 0 0/0/0"});
  EXPECT_EQ(a.Flags("L3", 20000), "LN");
  // The 1st of M: an empty period, a zero row, counted leaving.
  EXPECT_EQ(Briefs(a.Clist("L4")), V{"3/B 0 0/0/0"});
  EXPECT_EQ(a.Flags("L4", 20000), "LQ");
  // Days served 1130401-1130415: round(15/30*3100 + 0.001) = 1550; employee 542.5 -> round(542.5001) = 543.
  EXPECT_EQ(Briefs(a.Clist("L5")), V{"3/E 15 1550/543/1007"});
  EXPECT_EQ(a.Flags("L5", 20000), "LQ");
  // 1130316-1130331 returned: round(16/31*3100 + 0.001) = 1600, employee 560.
  EXPECT_EQ(Briefs(a.Clist("L6")), V{"3/E 16 -1600/-560/-1040"});
  // Military "A": days served 1130401-1130419: round(19/30*3100 + 0.001) = 1963; employee 687.05 -> 687.
  EXPECT_EQ(Briefs(a.Clist("L7")), V{"3/A 19 1963/687/1276"});
  EXPECT_EQ(a.Flags("L7", 20000), "LQ");

  EXPECT_EQ(Counts(a.Monthly("1", "0200")), "6/0/5/1");
  EXPECT_EQ(Counts(a.Monthly("3", "0200")), "1/0/1/0");
  EXPECT_EQ(a.Clist("L5").at(0).CNOTE2, "辭職");
  EXPECT_EQ(a.Clist("L5").at(0).CBIRD, "");  // only joinings and birth-date corrections carry it
}

TEST_F(ChangeList, SalaryChangeInTheMonthAtAHigherPoint) {
  Veteran("S1", "0190");
  a.ChangePoint("S1", "11304", "1130411", "0200");
  ASSERT_TRUE(a.Make("11304"));
  // The whole month is counted at 0200; the 10 days before the change go back:
  // PeriodDifference(0200 -> 0190) over 1130401-1130410: round(-100*10/30 + 0.001) = -33;
  // employee -33*0.35 = -11.55 -> round(-11.549) = -12; government -21.
  EXPECT_EQ(Briefs(a.Clist("S1")), V{"1/A 10 -33/-12/-21"});
  EXPECT_EQ(a.Flags("S1", 20000), "AN");
  EXPECT_EQ(a.Flags("S1", 19000), "LQ");
  const ClistRow r = a.Clist("S1").at(0);
  EXPECT_EQ(r.CLEVE1, "0190");
  EXPECT_EQ(r.CLEVE2, "0200");
  EXPECT_EQ(r.CNOTE2, "晉級");
}

TEST_F(ChangeList, SalaryChangeOnTheFirstAndRetroactive) {
  Veteran("S4", "0190");
  a.ChangePoint("S4", "11304", "1130401", "0200");
  Veteran("S5", "0190");
  a.ChangePoint("S5", "11304", "1130101", "0200");
  ASSERT_TRUE(a.Make("11304"));
  EXPECT_EQ(Briefs(a.Clist("S4")), V{"1/A 0 0/0/0"});
  // Joined before D: one segment 1130101-1130331 of three whole months at 100 (employee 35) each.
  EXPECT_EQ(Briefs(a.Clist("S5")), V{"1/A 91 300/105/195"});
  for (const char* id : {"S4", "S5"}) {
    EXPECT_EQ(a.Flags(id, 20000), "AN") << id;
    EXPECT_EQ(a.Flags(id, 19000), "LQ") << id;
  }
}

TEST_F(ChangeList, RetroactiveSalaryChangeAcrossALeaveAndARejoin) {
  a.Person("S2");
  a.Join("S2", "11201", "1120101", "0190");
  a.Leave("S2", "11206", "1120601", "E");
  a.Join("S2", "11209", "1120901", "0190", "D");
  a.ChangePoint("S2", "11304", "1120301", "0200");
  ASSERT_TRUE(a.Make("11304"));
  // f = days(1120301, 1130331) = 397. Walk from the rejoin:
  //   [1120901, 1130331]: Sep-Dec 2023 at 100 (112) and Jan-Mar 2024 at 100 (113): 700, employee 245;
  //   [1120601, 1120831]: between the leave and the rejoin, uncharged: f -= 92;
  //   [1120301, 1120531]: Mar-May 2023: 300, employee 105.
  // Total 1000, employee round(350.001) = 350, days 397 - 92 = 305.
  EXPECT_EQ(Briefs(a.Clist("S2")), V{"1/A 305 1000/350/650"});
  EXPECT_EQ(a.Flags("S2", 20000), "AN");
  EXPECT_EQ(a.Flags("S2", 19000), "LQ");
}

TEST_F(ChangeList, TwoChangesInTheMonthOnlyTheNewestCounts) {
  Veteran("S3", "0190");
  a.ChangePoint("S3", "11304", "1130411", "0200");
  a.ChangePoint("S3", "11304", "1130421", "0220");
  ASSERT_TRUE(a.Make("11304"));
  // First: as above. Second, against the first (0200): PeriodDifference(0220 -> 0200) over 1130401-1130420:
  // round(-310*20/30 + 0.001) = round(-206.666) = -207; employee -72.45 -> round(-72.449) = -72.
  EXPECT_EQ(Briefs(a.Clist("S3")), (V{"1/A 10 -33/-12/-21", "1/A 20 -207/-72/-135"}));
  EXPECT_EQ(a.Flags("S3", 22000), "AN");
  EXPECT_EQ(a.Flags("S3", 20000), "");
  EXPECT_EQ(a.Flags("S3", 19000), "LQ");
  EXPECT_EQ(Counts(a.Monthly("1", "0200")), "0/0/0/0");
}

TEST_F(ChangeList, ChangeAfterLeaving) {
  Veteran("Z1", "0190");
  a.Leave("Z1", "11303", "1130301", "B");
  Change c;  // posted as a salary-point change, turned into 3/Z because the person has left
  c.prdt = "11304";
  c.updk = "3";
  c.addk = "Z";
  c.date = "1130201";
  c.leve = "0200";
  c.olek = "1";
  c.olev = "0190";
  a.Post("Z1", c);
  ASSERT_TRUE(a.Make("11304"));
  // Last day paid 1130229 (reason B: the day before the leave). The leave at the head is passed; the joining is
  // before D: one segment 1130201-1130229, the whole leap February: 100, employee 35. No counts.
  EXPECT_EQ(Briefs(a.Clist("Z1")), V{"3/Z 29 100/35/65"});
  EXPECT_EQ(a.Clist("Z1").at(0).CNOTE2, "退離後變俸");
  EXPECT_EQ(a.Count("select count(*) from monthlyd where midno = 'Z1'"), 0);
}

TEST_F(ChangeList, SalaryChangeOverAnEndedSelfPayment) {
  // Parental leave with old-scheme self payment from 1120701 to 1120930, back on duty 1121001.
  a.Person("P1");
  a.Join("P1", "11201", "1120101", "0190");
  a.Leave("P1", "11207", "1120701", "G");
  a.Post("P1", {"11207", "A", "2", "1120701", "0190"});
  a.Post("P1", {"11210", "A", "3", "1121001", "0190"});
  a.Join("P1", "11210", "1121001", "0190", "F");
  a.ChangePoint("P1", "11304", "1120501", "0200");
  ASSERT_TRUE(a.Make("11304"));
  // Self-payment part first: E = 1120930 (the day before the end). The end at the head is passed; the start
  // (1120701) is the oldest row: the period starts there, f = days(1120501, 1120930) - 61 = 153 - 61 = 92;
  // PeriodDifferenceSelfPaid(0190 -> 0200) over Jul-Sep 2023: 3 x 100, all borne by the employee.
  // Then the change: f = days(1120501, 1130331) = 336. Walk from the rejoin:
  //   [1121001, 1130331]: six months at 100: 600, employee 210;
  //   [1120701, 1120930]: between the parental leave and the return, uncharged: f -= 92;
  //   [1120501, 1120630]: May-Jun 2023: 200, employee 70.
  // Total 800, employee 280, days 244.
  EXPECT_EQ(Briefs(a.Clist("P1")), (V{"A/1 92 300/300/0", "1/A 244 800/280/520"}));
  EXPECT_EQ(a.Clist("P1").at(0).CNOTE2, "育嬰全額自繳(變俸)");
  EXPECT_EQ(a.Flags("P1", 20000), "AN");
  EXPECT_EQ(a.Flags("P1", 19000), "LQ");  // the newest row before M is the return to duty at 0190
}

TEST_F(ChangeList, SelfPayment) {
  // W1: a self-payer of an earlier month: the whole-month row.
  Veteran("W1", "0190");
  a.Leave("W1", "11210", "1121001", "G");
  a.Post("W1", {"11210", "A", "2", "1121001", "0190"});
  // W2: parental leave and self payment from 1130316, entered in M.
  Veteran("W2", "0190");
  a.Leave("W2", "11304", "1130316", "G");
  a.Post("W2", {"11304", "A", "2", "1130316", "0190"});
  // W3: self payment ends on 1130411 with the return to duty.
  Veteran("W3", "0190");
  a.Leave("W3", "11210", "1121001", "G");
  a.Post("W3", {"11210", "A", "2", "1121001", "0190"});
  a.Post("W3", {"11304", "A", "3", "1130411", "0190"});
  a.Join("W3", "11304", "1130411", "0190", "F");
  // W4, W5, W6: a self-payer's salary-point change in M, on the 1st of M, and retroactive.
  for (const char* id : {"W4", "W5", "W6"}) {
    Veteran(id, "0190");
    a.Leave(id, "11210", "1121001", "G");
    a.Post(id, {"11210", "A", "2", "1121001", "0190"});
  }
  a.Post("W4", {"11304", "A", "1", "1130411", "0200"});
  a.Post("W5", {"11304", "A", "1", "1130401", "0200"});
  a.Post("W6", {"11304", "A", "1", "1130301", "0200"});
  ASSERT_TRUE(a.Make("11304"));
  EXPECT_TRUE(a.prompter.messages.empty());

  // The whole month at 0190, all of it self-paid; not counted in the whole-month list.
  EXPECT_EQ(Briefs(a.Clist("W1")), V{"A/0 30 3000/3000/0"});
  const ClistRow w = a.Clist("W1").at(0);
  EXPECT_EQ(w.CDATE, "1130401");
  EXPECT_EQ(w.CLEVE1, "");
  EXPECT_EQ(w.CNOTE2, "育嬰全額自繳(整月)");
  EXPECT_EQ(w.CLEVM, 2900);  // Sreal of 0190 on 1121001 (version 112)
  EXPECT_EQ(a.Count("select count(*) from monthlyd where midno = 'W1'"), 0);

  // The leave returns 1130316-1130331 (16/31*3000 = 1548.39 -> 1548, employee 541.8 -> 542); the start, the last
  // row of M, charges 1130316-1130430 self-paid: 1548 + 3000.
  EXPECT_EQ(Briefs(a.Clist("W2")), (V{"3/G 16 -1548/-542/-1006", "A/2 46 4548/4548/0"}));
  EXPECT_EQ(a.Clist("W2").at(1).CNOTE2, "育嬰全額自繳(加入)");
  // The end: 1130401-1130410 self-paid (10/30*3000 = 1000); the return to duty: 1130411-1130430 (2000, 700).
  EXPECT_EQ(Briefs(a.Clist("W3")), (V{"A/3 10 1000/1000/0", "2/F 20 2000/700/1300"}));
  EXPECT_EQ(a.Clist("W3").at(0).CNOTE2, "育嬰全額自繳(退出)");
  // In M: the 10 days before the change at the lower point, self-paid: round(-100*10/30 + 0.001) = -33.
  EXPECT_EQ(Briefs(a.Clist("W4")), V{"A/1 10 -33/-33/0"});
  EXPECT_EQ(a.Clist("W4").at(0).CNOTE2, "育嬰全額自繳(變俸)");
  // On the 1st: the whole-month row at the new point.
  EXPECT_EQ(Briefs(a.Clist("W5")), V{"A/0 30 3100/3100/0"});
  // Retroactive: March at the difference (100), then the whole month.
  EXPECT_EQ(Briefs(a.Clist("W6")), (V{"A/1 31 100/100/0", "A/0 30 3100/3100/0"}));
  for (const char* id : {"W3", "W4", "W5", "W6"})
    EXPECT_EQ(a.Count("select count(*) from monthlyd where midno = '" + std::string(id) + "'"), 0) << id;
}

TEST_F(ChangeList, OtherChangeRowsAndRemarks) {
  Veteran("O1", "0190");
  Change c;
  c.prdt = "11304";
  c.updk = "4";
  c.addk = "C";
  c.date = "1130405";
  c.leve = "0190";
  c.odep = "0650101";
  a.Post("O1", c);
  Veteran("O2", "0190");
  Change note;
  note.prdt = "11304";
  note.updk = "1";
  note.addk = "C";
  note.date = "1130401";
  note.leve = "0200";
  note.note = "調任A職(2)";
  a.Post("O2", note);
  ASSERT_TRUE(a.Make("11304"));
  // An other change: a zero row; the person is counted by the row before it.
  EXPECT_EQ(Briefs(a.Clist("O1")), V{"4/C 0 0/0/0"});
  EXPECT_EQ(a.Clist("O1").at(0).CBIRD, "0650315");  // birth-date correction carries the birth date
  EXPECT_EQ(a.Clist("O1").at(0).CNOTE2, "出生日期更正");
  EXPECT_EQ(a.Flags("O1", 19000), "LN");
  // The remark keeps every double-byte character on an even byte position.
  EXPECT_EQ(a.Clist("O2").at(0).CNOTE3, "調任A 職(2)");
}

TEST(SpaceDoubleByte, EveryDoubleByteCharacterStartsAtAnEvenPosition) {
  EXPECT_EQ(SpaceDoubleByte(""), "");
  EXPECT_EQ(SpaceDoubleByte("abc"), "abc");
  EXPECT_EQ(SpaceDoubleByte("中文"), "中文");
  EXPECT_EQ(SpaceDoubleByte("A中B文"), "A 中B 文");
  EXPECT_EQ(SpaceDoubleByte("AB中"), "AB中");
  EXPECT_EQ(SpaceDoubleByte("1 中"), "1 中");  // already even
}

TEST_F(ChangeList, PersonProblemsAreReportedAndPassed) {
  a.Person("X1");
  a.Join("X1", "11304", "1130231", "0200");  // no such date
  Veteran("X2", "0999");                     // a point the table does not have
  a.Join("X3", "11304", "1130401", "0200");  // no roster row
  Veteran("X4", "0200");
  ASSERT_TRUE(a.Make("11304"));
  EXPECT_EQ(a.prompter.messages, (V{"X2：俸點 1-1-0999 不在11304整月清單，未列入人數", "X1經歷可能有問題"}));
  EXPECT_TRUE(a.Clist("X1").empty());
  EXPECT_EQ(a.Count("select count(*) from monthlyd where midno in ('X1', 'X2')"), 0);
  // The others are computed and the run commits.
  ASSERT_EQ(a.Clist("X3").size(), 1u);
  EXPECT_EQ(a.Clist("X3").at(0).CNAME, "");
  EXPECT_EQ(a.Clist("X3").at(0).CBIRD, "");
  EXPECT_EQ(a.Flags("X3", 20000), "AN");
  EXPECT_EQ(a.Flags("X4", 20000), "LN");
  EXPECT_TRUE(a.calc().IsMonthCurrent("11304"));
}

}  // namespace
