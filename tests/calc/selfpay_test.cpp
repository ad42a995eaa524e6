// Parental-leave self-payment cases of the new scheme: the case status and
// the NUR_CLIST rows of the work month.
//
// Amounts: point 0200 of category 1, kind 1. The standard table (CalcTestSupport.h)
// gives Sreal 3000 for 112 and 3100 for 113; the tests add 2790 for 110 and
// 111. 3100 and 2790 are 100 x 31 and 90 x 31, so d days of a 31-day month
// cost exactly 100 d (113) or 90 d (110, 111). Self payment: the employee
// bears the whole total (CSMON = CREAL, COMON = 0).
#include <gtest/gtest.h>

#include <algorithm>

#include "CalcTestSupport.h"
#include "calc/CalcErrors.h"
#include "calc/SelfPaymentList.h"
#include "personnel/Posting.h"

using namespace wm;
using calctest::Agency;

namespace {

struct CaseSpec {
  std::string sn;
  std::string idno = "F223456789";
  std::string post;      // "Y": deferred three years
  std::string postStym;  // month the deferred payment starts
  std::string earlier;   // "Y": paid early in one sum
  std::string name = "林育嬰";
};

struct Ev {
  std::string addk;  // HADDK: 2 start, 3 end, 4 early payment of an ended case, 5 deferred transfer
  std::string adk1;  // HADK1
  std::string date;  // HDATE
  std::string prdt;  // HPRDT
  std::string leve = "0200";
  std::string olev;
  std::string note;
};

class SelfPay : public ::testing::Test {
 protected:
  void SetUp() override {
    // 110 and 111: 0200 costs 2790 a month.
    a.AddSala(calctest::Row("1100101", "1111231", "1", "1", "0200", 20000, 2790, 977, 1813));
  }

  void AddCase(const CaseSpec& c) {
    a.db().Exec(
        "insert into NUR_MAIN (SN, IDNO, NAME, KIND, LEVK, LEVE, POST, POST_STYM, EARLIER, FINISHED) values (:sn, "
        ":id, :name, '1', '1', '0200', :post, :stym, :earlier, 'X')",
        {{":sn", c.sn},
         {":id", c.idno},
         {":name", c.name},
         {":post", c.post},
         {":stym", c.postStym},
         {":earlier", c.earlier}});
  }
  // Events in the order they were entered (numbered 1, 2, ...).
  void Events(const CaseSpec& c, const std::vector<Ev>& events) {
    int hno = 0;
    for (const Ev& e : events) {
      CaseEvent ev;
      ev.SN = c.sn;
      ev.HNO = ++hno;
      ev.HIDNO = c.idno;
      ev.HDEPM = "3760000000";
      ev.HKIND = "1";
      ev.HLEVK = "1";
      ev.HLEVE = e.leve;
      ev.HUPDK = "C";
      ev.HADDK = e.addk;
      ev.HADK1 = e.adk1;
      ev.HDATE = e.date;
      ev.HPRDT = e.prdt;
      if (!e.olev.empty()) {
        ev.Holek = "1";
        ev.Holev = e.olev;
      }
      ev.HNOTE = e.note;
      PostCaseEvent(a.db(), ev);
    }
  }
  void Case(const CaseSpec& c, const std::vector<Ev>& events) {
    AddCase(c);
    Events(c, events);
  }

  std::vector<NurClistRow> Rows(const std::string& sn = "") {
    Stmt st = a.db().Prepare("select * from nur_clist where :sn = '' or sn = :sn order by rowid");
    st.Bind(":sn", sn);
    std::vector<NurClistRow> rows;
    while (st.Step()) rows.push_back(ReadNurClistRow(st));
    return rows;
  }
  CaseStatus Status(const std::string& sn) {
    Stmt st = a.db().Prepare("select FINISHED, FINISHED_FLAG, FINISHED_YM from nur_main where sn = :sn");
    st.Bind(":sn", sn);
    if (!st.Step()) return {"?", "?", "?"};
    return {st.Text(0), st.Text(1), st.Text(2)};
  }

  // "CSTDT-CEDDT days CREAL/CSMON/COMON" of a row.
  static std::string Charge(const NurClistRow& r) {
    return r.CSTDT + "-" + r.CEDDT + " " + std::to_string(r.CDAYS) + " " + std::to_string(r.CREAL) + "/" +
           std::to_string(r.CSMON) + "/" + std::to_string(r.COMON);
  }
  std::vector<std::string> Charges(const std::string& sn) {
    std::vector<std::string> out;
    for (const NurClistRow& r : Rows(sn)) out.push_back(Charge(r));
    return out;
  }

  Agency a;
};

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------- continued cases

TEST_F(SelfPay, ContinuedCasesPayTheDaysOfTheWorkMonthTheyCover) {
  // Started on the 10th and ended on the 21st of 11305: [0510, 0520], 11 days.
  Case({"S1"}, {{"2", "1", "1130510", "11305"}, {"3", "4", "1130521", "11305"}});
  // Running since March: the whole of May.
  Case({"S2"}, {{"2", "1", "1130315", "11303"}});
  // Started on the 16th: [0516, 0531], 16 days.
  Case({"S3"}, {{"2", "1", "1130516", "11305"}});
  // Running since March, ended on the 11th: [0501, 0510] on the end, 10 days.
  Case({"S4"}, {{"2", "1", "1130315", "11303"}, {"3", "4", "1130511", "11305", "0200", "", "回職"}});
  // Salary-point change on the 11th (end at 0200 and start at 0220 on the same day):
  // 0220 for [0511, 0531] = 21 / 31 x 3410 = 2310; 0200 for [0501, 0510] = 1000.
  Case({"S5"}, {{"2", "1", "1130315", "11303"},
                {"3", "3", "1130511", "11305", "0200"},
                {"2", "3", "1130511", "11305", "0220", "0200"}});
  ASSERT_TRUE(a.Make("11305"));
  EXPECT_TRUE(a.prompter.messages.empty()) << a.prompter.LastMessage();

  EXPECT_EQ(Charges("S1"), Strings{"1130510-1130520 11 1100/1100/0"});
  EXPECT_EQ(Charges("S2"), Strings{"1130501-1130531 31 3100/3100/0"});
  EXPECT_EQ(Charges("S3"), Strings{"1130516-1130531 16 1600/1600/0"});
  EXPECT_EQ(Charges("S4"), Strings{"1130501-1130510 10 1000/1000/0"});
  // Newest event first: the new point, then the end at the old one.
  EXPECT_EQ(Charges("S5"), (Strings{"1130511-1130531 21 2310/2310/0", "1130501-1130510 10 1000/1000/0"}));

  // The row writer: the event it stands on, the case's name, Sreal of the point on HDATE.
  const NurClistRow s1 = Rows("S1").at(0);
  EXPECT_EQ(s1.CPRDT, "11305");
  EXPECT_EQ(s1.CREAL_PRDT, "11305");
  EXPECT_EQ(s1.CIDNO, "F223456789");
  EXPECT_EQ(s1.CNAME, "林育嬰");
  EXPECT_EQ(s1.CKIND, "1");
  EXPECT_EQ(s1.CUPDK, "C");
  EXPECT_EQ(s1.CADDK, "2");
  EXPECT_EQ(s1.CADK1, "1");
  EXPECT_EQ(s1.CLEVK2, "1");
  EXPECT_EQ(s1.CLEVE2, "0200");
  EXPECT_EQ(s1.CLEVM, 3100);
  const NurClistRow s4 = Rows("S4").at(0);
  EXPECT_EQ(s4.CADDK, "3");
  EXPECT_EQ(s4.CADK1, "4");
  EXPECT_EQ(s4.CNOTE, "回職");
  const NurClistRow s5 = Rows("S5").at(0);
  EXPECT_EQ(s5.CLEVE2, "0220");
  EXPECT_EQ(s5.CLEVK1, "1");
  EXPECT_EQ(s5.CLEVE1, "0200");
  EXPECT_EQ(s5.CLEVM, 3410);

  // Status as of 11305: ended cases closed in 11305 (flag 1: returned), running ones paying.
  EXPECT_EQ(Status("S1"), (CaseStatus{"0", "1", "11305"}));
  EXPECT_EQ(Status("S2"), (CaseStatus{"1", "", ""}));
  EXPECT_EQ(Status("S4"), (CaseStatus{"0", "1", "11305"}));
  EXPECT_EQ(Status("S5"), (CaseStatus{"1", "", ""}));

  // (D) of MONEY: 1100 + 3100 + 1600 + 1000 + 2310 + 1000.
  EXPECT_EQ(a.calc().ReadMoney("11305", "1")->MNSMONY, 10110);
}

TEST_F(SelfPay, AnEndRecordedLateReturnsWhatWasPaidBeyondIt) {
  // Running since February, ended on 1130316 but recorded only in 11305: March
  // and April were paid in full, so [0316, 0430] comes back:
  // 16 / 31 x 3100 = 1600 for March + 3100 for April = 4700, 46 days.
  Case({"S1"}, {{"2", "1", "1130201", "11302"}, {"3", "5", "1130316", "11305"}});
  ASSERT_TRUE(a.Make("11305"));
  EXPECT_EQ(Charges("S1"), Strings{"1130316-1130430 46 -4700/-4700/0"});
  EXPECT_EQ(Rows("S1").at(0).CADDK, "3");
  EXPECT_EQ(Status("S1"), (CaseStatus{"0", "3", "11305"}));  // transferred
  EXPECT_EQ(a.calc().ReadMoney("11305", "1")->MNSMONY, -4700);

  // The month after: an ended case owes nothing; before the end was recorded
  // the case still paid its whole month.
  ASSERT_TRUE(a.Make("11306"));
  EXPECT_TRUE(Rows("S1").empty());
  ASSERT_TRUE(a.Make("11304"));
  EXPECT_EQ(Charges("S1"), Strings{"1130401-1130430 30 3100/3100/0"});
  EXPECT_EQ(Status("S1"), (CaseStatus{"1", "", ""}));
}

// ---------------------------------------------------------------- deferred cases

TEST_F(SelfPay, DeferredCasesPayTheMonthThirtySixMonthsBack) {
  // Work month 11305 pays W = 11005 (31 days, 2790 a month).
  const CaseSpec inside{"D1", "F223456789", "Y", "11305"};
  Case(inside, {{"2", "2", "1100510", "11005"}, {"3", "4", "1100521", "11006"}});  // [0510, 0520]: 11 x 90
  const CaseSpec running{"D2", "F223456780", "Y", "11303"};
  Case(running, {{"2", "2", "1100301", "11003"}});  // all of W
  const CaseSpec endsInW{"D3", "F223456781", "Y", "11303"};
  Case(endsInW, {{"2", "2", "1100301", "11003"}, {"3", "4", "1100516", "11006"}});  // [0501, 0515] on the end
  const CaseSpec startsInW{"D4", "F223456782", "Y", "11305"};
  Case(startsInW, {{"2", "2", "1100520", "11005"}});  // [0520, 0531]: 12 days
  const CaseSpec endsLater{"D5", "F223456783", "Y", "11303"};
  Case(endsLater, {{"2", "2", "1100301", "11003"}, {"3", "4", "1100801", "11008"}});  // end not yet due: all of W
  ASSERT_TRUE(a.Make("11305"));
  EXPECT_TRUE(a.prompter.messages.empty()) << a.prompter.LastMessage();

  EXPECT_EQ(Charges("D1"), Strings{"1100510-1100520 11 990/990/0"});
  EXPECT_EQ(Charges("D2"), Strings{"1100501-1100531 31 2790/2790/0"});
  EXPECT_EQ(Charges("D3"), Strings{"1100501-1100515 15 1350/1350/0"});
  EXPECT_EQ(Charges("D4"), Strings{"1100520-1100531 12 1080/1080/0"});
  EXPECT_EQ(Charges("D5"), Strings{"1100501-1100531 31 2790/2790/0"});
  for (const NurClistRow& r : Rows()) EXPECT_EQ(r.CREAL_PRDT, "11005") << r.SN;
  const NurClistRow d1 = Rows("D1").at(0);
  EXPECT_EQ(d1.CPRDT, "11005");  // the start it stands on
  EXPECT_EQ(d1.CLEVM, 2790);
  EXPECT_EQ(Rows("D3").at(0).CADDK, "3");

  // An end whose 36 months are reached in 11305 closes the case then.
  EXPECT_EQ(Status("D1"), (CaseStatus{"0", "1", "11305"}));
  EXPECT_EQ(Status("D3"), (CaseStatus{"0", "1", "11305"}));
  EXPECT_EQ(Status("D2"), (CaseStatus{"1", "", ""}));
  EXPECT_EQ(Status("D5"), (CaseStatus{"1", "", ""}));

  // Before the payments start the case awaits them and pays nothing.
  ASSERT_TRUE(a.Make("11302"));
  EXPECT_TRUE(Rows("D2").empty());
  EXPECT_EQ(Status("D2"), (CaseStatus{"2", "", ""}));
  // Once its last month was paid the case owes nothing more.
  ASSERT_TRUE(a.Make("11306"));
  EXPECT_TRUE(Rows("D1").empty());
  EXPECT_EQ(Status("D1"), (CaseStatus{"0", "1", "11305"}));
}

TEST_F(SelfPay, ATransferredDeferredCasePaysNothingHere) {
  const CaseSpec moved{"D1", "F223456789", "Y", "11303"};
  Case(moved, {{"2", "2", "1100301", "11003"}, {"3", "5", "1130410", "11304", "0200", "", "3810000000"}});
  const CaseSpec returnedThenMoved{"D2", "F223456780", "Y", "11303"};
  Case(returnedThenMoved,
       {{"2", "2", "1100301", "11003"}, {"3", "4", "1121001", "11210"}, {"5", "5", "1130410", "11304"}});
  ASSERT_TRUE(a.Make("11305"));
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Status("D1"), (CaseStatus{"0", "3", ""}));
  EXPECT_EQ(Status("D2"), (CaseStatus{"1", "", ""}));
}

// ---------------------------------------------------------------- early single payment

TEST_F(SelfPay, AnEarlySinglePaymentCoversTheThirtySixMonthWindow) {
  // A running deferred case paid early in 11305: the end "3"/"6" on 1130501;
  // the window starts at B = 1100501, so [1100501, 1130430] is charged at once:
  // 8 months of 110 and 12 of 111 at 2790, 12 of 112 at 3000, 4 of 113 at 3100
  // = 22320 + 33480 + 36000 + 12400 = 104200 over 1096 days.
  const CaseSpec c{"E1", "F223456789", "Y", "11303", "Y"};
  Case(c, {{"2", "2", "1100301", "11003"}, {"3", "6", "1130501", "11305"}});
  // An ended case paid early: [1100501, 1110815] = 15 months x 2790 + 15 / 31 x 2790 = 43200.
  const CaseSpec ended{"E2", "F223456780", "Y", "11303", "Y"};
  Case(ended, {{"2", "2", "1100301", "11003"}, {"3", "4", "1110816", "11108"}, {"4", "6", "1130501", "11305"}});
  ASSERT_TRUE(a.Make("11305"));
  EXPECT_TRUE(a.prompter.messages.empty()) << a.prompter.LastMessage();

  EXPECT_EQ(Charges("E1"), Strings{"1100501-1130430 1096 104200/104200/0"});
  EXPECT_EQ(Charges("E2"), Strings{"1100501-1110815 472 43200/43200/0"});
  const NurClistRow e1 = Rows("E1").at(0);
  EXPECT_EQ(e1.CREAL_PRDT, "11305");
  EXPECT_EQ(e1.CPRDT, "11003");  // the start it stands on
  EXPECT_EQ(e1.CADDK, "2");
  EXPECT_EQ(e1.CADK1, "6");  // the case is paid early
  EXPECT_EQ(Status("E1"), (CaseStatus{"0", "4", "11305"}));
  EXPECT_EQ(Status("E2"), (CaseStatus{"0", "4", "11305"}));

  // Only in the month it was entered.
  ASSERT_TRUE(a.Make("11306"));
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Status("E1"), (CaseStatus{"0", "4", "11305"}));
}

TEST_F(SelfPay, AnEarlyPaymentWindowStopsAtItsStartAndWalksPastPointChanges) {
  // Started after B and changed point once: [1120101, 1120630] at 0200 (6 x 3000)
  // and [1120701, 1130430] at 0220 (6 x 3300 + 4 x 3410).
  const CaseSpec c{"E1", "F223456789", "Y", "11503", "Y"};
  Case(c, {{"2", "2", "1120101", "11201"},
           {"3", "3", "1120701", "11207", "0200"},
           {"2", "3", "1120701", "11207", "0220", "0200"},
           {"3", "6", "1130501", "11305", "0220"}});
  ASSERT_TRUE(a.Make("11305"));
  EXPECT_EQ(Charges("E1"), (Strings{"1120701-1130430 305 33440/33440/0", "1120101-1120630 181 18000/18000/0"}));
}

TEST_F(SelfPay, CaseProblemsAreReportedAndTheOtherCasesGoOn) {
  // An early payment whose previous event is not an end.
  const CaseSpec bad{"E1", "F223456789", "Y", "11303", "Y"};
  Case(bad, {{"2", "2", "1100301", "11003"}, {"4", "6", "1130501", "11305"}});
  // Events without their case row.
  Events({"X1", "A123456789"}, {{"2", "1", "1130301", "11303"}});
  // A malformed date.
  Case({"B1", "F223456780"}, {{"2", "1", "11305", "11305"}});
  Case({"S1", "F223456781"}, {{"2", "1", "1130301", "11303"}});
  ASSERT_TRUE(a.Make("11305"));
  Strings messages = a.prompter.messages;
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (Strings{"F223456780經歷可能有問題", "F223456789育嬰自繳經歷可能有誤，請查看",
                               "找不到案號:X1，身分証號:A123456789主檔"}));
  EXPECT_TRUE(Rows("E1").empty());
  EXPECT_TRUE(Rows("X1").empty());
  EXPECT_EQ(Charges("S1"), Strings{"1130501-1130531 31 3100/3100/0"});
}

TEST_F(SelfPay, OnlyEventsUpToTheMonthCountAndEveryStatusIsClearedFirst) {
  Case({"S1"}, {{"2", "1", "1130301", "11303"}, {"3", "4", "1130611", "11306"}});
  Case({"S2", "F223456780"}, {{"2", "1", "1130801", "11308"}});  // no event up to 11305
  ASSERT_TRUE(a.Make("11305"));
  EXPECT_EQ(Charges("S1"), Strings{"1130501-1130531 31 3100/3100/0"});
  EXPECT_EQ(Status("S1"), (CaseStatus{"1", "", ""}));
  EXPECT_EQ(Status("S2"), (CaseStatus{"", "", ""}));
  EXPECT_TRUE(Rows("S2").empty());
}

// ---------------------------------------------------------------- status rules

TEST(CaseStatusRules, TheDecidingEventGivesTheStatus) {
  struct Row {
    const char* what;
    std::string post, stym, addk, adk1, date, prdt;
    std::string month;
    CaseStatus expected;
  } rows[] = {
      {"continued start", "", "", "2", "1", "1130301", "11303", "11305", {"1", "", ""}},
      {"continued end cancelled", "", "", "3", "0", "1130301", "11304", "11305", {"0", "2", "11304"}},
      {"continued end returned", "", "", "3", "4", "1130301", "11304", "11305", {"0", "1", "11304"}},
      {"continued end transferred", "", "", "3", "5", "1130301", "11304", "11305", {"0", "3", "11304"}},
      {"continued end point change", "", "", "3", "3", "1130301", "11304", "11305", {"0", "9", "11304"}},
      {"continued other event", "", "", "9", "1", "1130301", "11304", "11305", {"", "", ""}},
      {"early payment", "Y", "11303", "3", "6", "1130501", "11305", "11306", {"0", "4", "11305"}},
      {"early payment of an ended case", "Y", "11303", "4", "6", "1130501", "11305", "11305", {"0", "4", "11305"}},
      {"deferred transferred", "Y", "11303", "3", "5", "1130410", "11304", "11302", {"0", "3", ""}},
      {"deferred before its payments", "Y", "11303", "2", "2", "1100301", "11003", "11302", {"2", "", ""}},
      {"deferred end before its payments", "Y", "11303", "3", "4", "1100401", "11004", "11302", {"2", "", ""}},
      {"deferred paying", "Y", "11303", "2", "2", "1100301", "11003", "11303", {"1", "", ""}},
      {"deferred end not yet due", "Y", "11303", "3", "4", "1100716", "11007", "11306", {"1", "", ""}},
      {"deferred end due", "Y", "11303", "3", "4", "1100716", "11007", "11307", {"0", "1", "11307"}},
      {"deferred end due cancelled", "Y", "11303", "3", "0", "1100716", "11007", "11309", {"0", "2", "11307"}},
      {"deferred end due other", "Y", "11303", "3", "5", "1100716", "11007", "11309", {"0", "3", ""}},
      {"deferred end due point change", "Y", "11303", "3", "3", "1100716", "11007", "11309", {"0", "9", "11307"}},
      {"deferred transfer after return", "Y", "11303", "5", "5", "1121001", "11210", "11302", {"1", "", ""}},
  };
  for (const Row& r : rows) {
    CaseRow c;
    c.SN = "S";
    c.POST = r.post;
    c.POST_STYM = r.stym;
    CaseEventRow e;
    e.HADDK = r.addk;
    e.HADK1 = r.adk1;
    e.HDATE = r.date;
    e.HPRDT = r.prdt;
    EXPECT_EQ(DecideCaseStatus(c, e, WorkMonth::Of(r.month)), r.expected) << r.what;
  }
  CaseRow deferred;
  deferred.POST = "Y";
  CaseEventRow malformed;
  malformed.HADDK = "3";
  malformed.HDATE = "11007";
  EXPECT_THROW(DecideCaseStatus(deferred, malformed, "11305"), CalcError);
}

}  // namespace
