// Back pay of a salary adjustment: DIFF, (C) and (E) of MONEY, the flow of
// the report menu's back-pay option and when it is offered.
//
// Sala is the standard table (CalcTestSupport.h); salaORI is the table before
// the adjustment of 1130101: the 112 amounts, kept for 113 too. Differences of
// a whole month in 113 (new - old, total/employee/government):
//   0190 and 0200 (kind 1, and kind 3 for the military): 100/35/65
//   0220: 3410/1194/2216 - 3300/1155/2145 = 110/39/71
// Today is 1130515: the newest Sala row (1130101-1131231) is valid, so back
// pay is offered with the adjustment month A = 11301.
#include "calc/BackPay.h"

#include <gtest/gtest.h>

#include <optional>

#include "CalcTestSupport.h"
#include "common/Errors.h"
#include "personnel/Posting.h"
#include "store/Schema.h"
#include "store/TDM1.h"

using namespace wm;
using calctest::AddSalaOri;
using calctest::Agency;

namespace {

using Strings = std::vector<std::string>;

// The salary-point file of an agency, opened beside the calculation module.
Db SalaFile(Agency& a) {
  Db db((a.folder() / "sala").string(), "", Db::ReadWrite);
  db.Exec("PRAGMA synchronous = OFF");
  return db;
}

// Fails the test when the period dialog is asked for.
std::optional<BackPayPeriod> NoDialog(const BackPayPeriod& bounds) {
  ADD_FAILURE() << "period dialog for " << bounds.first << "-" << bounds.last;
  return bounds;
}

class BackPay : public ::testing::Test {
 protected:
  void SetUp() override { AddSalaOri(a); }

  void Person(const std::string& idno, const std::string& kind, const std::string& levk, const std::string& leve,
              const std::string& date = "1120101", const std::string& prdt = "11201") {
    a.Person(idno, "人員" + idno.substr(9));
    a.Join(idno, prdt, date, leve, "C", kind, levk);
    a.db().Exec("update perc set pkind = :k, plevk = :l, pleve = :v where pidno = :id",
                {{":k", kind}, {":l", levk}, {":v", leve}, {":id", idno}});
  }
  // A continued self-payment case of category 1 at 0200 started on 1121001.
  void SelfPayer(const std::string& sn, const std::string& idno) {
    a.db().Exec("insert into NUR_MAIN (SN, IDNO, NAME, KIND, LEVK, LEVE) values (:sn, :id, '林育嬰', '1', '1', '0200')",
                {{":sn", sn}, {":id", idno}});
    CaseEvent e;
    e.SN = sn;
    e.HNO = 1;
    e.HIDNO = idno;
    e.HKIND = "1";
    e.HLEVK = "1";
    e.HLEVE = "0200";
    e.HUPDK = "C";
    e.HADDK = "2";
    e.HADK1 = "1";
    e.HDATE = "1121001";
    e.HPRDT = "11210";
    PostCaseEvent(a.db(), e);
  }

  BackPayOffer Offer() { return GetBackPayOffer(a.calc(), clock); }
  BackPayOutcome Run(const WorkMonth& month, const BackPayPeriodChooser& choose = NoDialog) {
    return RunBackPay(a.calc(), Offer(), month, a.prompter, a.progress, choose);
  }

  // "DIDNO DPRDT DDKIND DKIND old total/employee/government new ..." in the
  // detail's order.
  Strings Diff() {
    Stmt st = a.db().Prepare("select * from diff order by didno, dprdt, ddkind");
    Strings out;
    while (st.Step()) {
      auto amounts = [&](const char* t, const char* s, const char* d) {
        return st.IsNull(t)
                   ? std::string("-")
                   : std::to_string(st.Int(t)) + "/" + std::to_string(st.Int(s)) + "/" + std::to_string(st.Int(d));
      };
      out.push_back(st.Text("DIDNO") + " " + st.Text("DPRDT") + " " + st.Text("DDKIND") + " " + st.Text("DKIND") + " " +
                    amounts("ORMONY", "OSMONY", "ODMONY") + " " + amounts("DRMONY", "DSMONY", "DDMONY"));
    }
    return out;
  }
  // "(C) total/employee/government (E) total/employee/government" of MONEY.
  std::string Money(const WorkMonth& month, const std::string& kind) {
    const std::optional<MoneyRow> m = a.calc().ReadMoney(month, kind);
    if (!m) return "none";
    return "C " + std::to_string(m->MLRMONY) + "/" + std::to_string(m->MLSMONY) + "/" + std::to_string(m->MLDMONY) +
           " E " + std::to_string(m->MSRMONY) + "/" + std::to_string(m->MSSMONY) + "/" + std::to_string(m->MSDMONY);
  }
  std::string Note(const WorkMonth& month, const std::string& kind) { return a.calc().ReadMoney(month, kind)->MLNOTE; }

  FixedClock clock{CivilDate{2024, 5, 15}};
  Agency a;
};

// ---------------------------------------------------------------- offer

TEST_F(BackPay, IsOfferedWhileSalaOriExistsAndTheNewestSalaRowIsValidToday) {
  BackPayOffer offer = Offer();
  EXPECT_TRUE(offer.offered);
  EXPECT_EQ(offer.adjustmentDate, "1130101");
  EXPECT_EQ(offer.adjustmentMonth, "11301");

  // Today after the newest row's last day.
  clock.Set({2025, 1, 5});
  EXPECT_FALSE(Offer().offered);
  clock.Set({2024, 12, 31});
  EXPECT_TRUE(Offer().offered);

  // A newer row (highest Ssdat) that is not valid yet.
  {
    Db sala = SalaFile(a);
    calctest::InsertSala(sala, "Sala", calctest::Row("1140101", "1141231", "1", "1", "0200", 20000, 3200, 1120, 2080));
  }
  offer = Offer();
  EXPECT_FALSE(offer.offered);
  EXPECT_EQ(offer.adjustmentDate, "1140101");
  clock.Set({2025, 1, 5});
  EXPECT_TRUE(Offer().offered);

  // No salary-point file to read.
  a.calc().OpenSalaDatabase((a.folder() / "missing" / "sala").string());
  EXPECT_FALSE(Offer().offered);
}

TEST(BackPayOffer, IsNotOfferedWithoutSalaOri) {
  Agency a;
  const BackPayOffer offer = GetBackPayOffer(a.calc(), FixedClock(CivilDate{2024, 5, 15}));
  EXPECT_FALSE(offer.offered);
  EXPECT_EQ(offer.adjustmentDate, "1130101");
}

// ---------------------------------------------------------------- texts and checks

TEST(BackPayTexts, MonthsRangesAndChecks) {
  EXPECT_EQ(BackPayRangeWords("11307", "11307"), "113年07");
  EXPECT_EQ(BackPayRangeWords("11307", "11312"), "113年07月至113年12");
  EXPECT_EQ(BackPayWorkMonthError("11307", "11308"), "");
  EXPECT_EQ(BackPayWorkMonthError("11307", "11307"), "作業月份小於113年08月,無法進行待遇調整差額計算");
  EXPECT_EQ(BackPayWorkMonthError("11312", "11312"), "作業月份小於114年01月,無法進行待遇調整差額計算");

  const BackPayPeriod bounds = BackPayBounds("11307", "11401");
  EXPECT_EQ(bounds, (BackPayPeriod{"11307", "11312"}));
  const std::string outside = "待遇調整區間須介於113年07月至113年12間";
  struct Case {
    BackPayPeriod chosen;
    std::string message;
  } cases[] = {
      {{"11307", "11312"}, ""},
      {{"11309", "11309"}, ""},
      {{"11306", "11312"}, outside},
      {{"11307", "11401"}, outside},
      {{"11311", "11308"}, "起始月份不可大於結束月份"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BackPayPeriodError(bounds, c.chosen), c.message) << c.chosen.first << "-" << c.chosen.last;
  EXPECT_EQ(BackPayMonthError(bounds, "11312"), "");
  EXPECT_EQ(BackPayMonthError(bounds, "11401"), outside);
  // What is typed and is no month at all is refused with the same words.
  for (const char* typed : {"11313", "113", "", "1131a"}) EXPECT_EQ(BackPayMonthError(bounds, typed), outside) << typed;
}

// ---------------------------------------------------------------- flow

TEST_F(BackPay, OneMonthRangeComputesWithoutTheDialog) {
  Person("A123456781", "1", "1", "0200");
  Person("A123456782", "3", "3", "0200");  // military, left on 1130201
  a.Leave("A123456782", "11302", "1130201", "E");
  ASSERT_TRUE(a.Make("11302"));
  a.calc().SetCarryOver("11302", "3", 0, 0, "上月溢繳");  // the clerk's note of the month
  MarkMonthsStale(a.db());

  EXPECT_EQ(Run("11302"), BackPayOutcome::Computed);
  // 11301 with salaORI and with Sala.
  EXPECT_EQ(Diff(), (Strings{"A123456781 11301 0 1 3000/1050/1950 3100/1085/2015",
                             "A123456782 11301 0 3 3000/1050/1950 3100/1085/2015"}));
  // (C) = the differences; (E) = (A) 3100/1085/2015 + (C).
  EXPECT_EQ(Money("11302", "1"), "C 100/35/65 E 3200/1120/2080");
  EXPECT_EQ(Note("11302", "1"), "補繳113年01月待遇調整差額計100元");
  // The military category has no whole month in 11302: (C) is written, the
  // clerk's note stays.
  EXPECT_EQ(a.calc().ReadMoney("11302", "3")->MMRMONY, 0);
  EXPECT_EQ(a.calc().ReadMoney("11302", "3")->MLSMONY, 35);
  EXPECT_EQ(a.calc().ReadMoney("11302", "3")->MLDMONY, 65);
  EXPECT_EQ(Note("11302", "3"), "上月溢繳");
  // No difference at all in the educators: their MONEY row keeps (C) empty.
  EXPECT_EQ(Money("11302", "2"), "C 0/0/0 E 0/0/0");

  // The work month itself was computed with Sala and is the current month.
  EXPECT_EQ(a.Monthly("1", "0200").MPRDT, "11302");
  EXPECT_EQ(a.Monthly("1", "0200").MREAL, 3100);
  EXPECT_EQ(a.calc().WorkingTable(), SalaTableName::Sala);
  EXPECT_TRUE(a.calc().IsMonthCurrent("11302"));
}

TEST_F(BackPay, MultiMonthRangeWithAJoinerCarriesEveryDifferenceIntoC) {
  Person("A123456781", "1", "1", "0200");
  // Joined on 1130216, entered in 11302: a change row in 11302 for [0216, 0229],
  // whole months from 11303. Old 14 / 29 x 2900 = 1400, employee 490;
  // new 14 / 29 x 3000 = 1448.28 -> 1448, employee 1448 x 0.35 = 506.8 -> 507.
  Person("A123456782", "1", "1", "0190", "1130216", "11302");
  Person("B123456783", "2", "1", "0220");  // educator: 110/39/71 a month
  Person("C123456784", "3", "3", "0200");  // military
  SelfPayer("S1", "F223456789");           // self paid: old 3000, new 3100, all the employee's
  ASSERT_TRUE(a.Make("11304"));

  std::optional<BackPayPeriod> asked;
  EXPECT_EQ(Run("11305",
                [&](const BackPayPeriod& bounds) {
                  asked = bounds;
                  return bounds;
                }),
            BackPayOutcome::Computed);
  ASSERT_TRUE(asked);
  EXPECT_EQ(*asked, (BackPayPeriod{"11301", "11304"}));

  const std::string civil = " 0 1 3000/1050/1950 3100/1085/2015", joinerMonth = " 0 1 2900/1015/1885 3000/1050/1950";
  const std::string educator = " 0 2 3300/1155/2145 3410/1194/2216", military = " 0 3 3000/1050/1950 3100/1085/2015";
  const std::string selfPaid = " C 1 3000/3000/0 3100/3100/0";
  EXPECT_EQ(Diff(), (Strings{
                        "A123456781 11301" + civil,
                        "A123456781 11302" + civil,
                        "A123456781 11303" + civil,
                        "A123456781 11304" + civil,
                        "A123456782 11302 2 1 1400/490/910 1448/507/941",
                        "A123456782 11303" + joinerMonth,
                        "A123456782 11304" + joinerMonth,
                        "B123456783 11301" + educator,
                        "B123456783 11302" + educator,
                        "B123456783 11303" + educator,
                        "B123456783 11304" + educator,
                        "C123456784 11301" + military,
                        "C123456784 11302" + military,
                        "C123456784 11303" + military,
                        "C123456784 11304" + military,
                        "F223456789 11301" + selfPaid,
                        "F223456789 11302" + selfPaid,
                        "F223456789 11303" + selfPaid,
                        "F223456789 11304" + selfPaid,
                    }));

  // (C) per category = the sums of the differences:
  //   civil: 4 x 100/35/65 + 48/17/31 + 2 x 100/35/65 + 4 x 100/100/0 = 1048/627/421
  //   educators: 4 x 110/39/71 = 440/156/284; military: 4 x 100/35/65 = 400/140/260.
  // (E) = (A) of 11305 + (C) + (D): civil (A) 3100/1085/2015 + 3000/1050/1950, (D) 3100;
  //   employee 2135 + 627 + 3100 = 5862, government 3965 + 421 = 4386.
  EXPECT_EQ(Money("11305", "1"), "C 1048/627/421 E 10248/5862/4386");
  EXPECT_EQ(Money("11305", "2"), "C 440/156/284 E 3850/1350/2500");
  EXPECT_EQ(Money("11305", "3"), "C 400/140/260 E 3500/1225/2275");
  EXPECT_EQ(Note("11305", "1"), "補繳113年01月至113年04月待遇調整差額計1048元");
  EXPECT_EQ(Note("11305", "2"), "補繳113年01月至113年04月待遇調整差額計440元");
  for (const char* kind : {"1", "2", "3"}) {
    const MoneyRow m = *a.calc().ReadMoney("11305", kind);
    EXPECT_EQ(m.MLRMONY, a.db().QueryInt("select sum(drmony - ormony) from diff where dkind = :k", {{":k", kind}}));
    EXPECT_EQ(m.MLSMONY, a.db().QueryInt("select sum(dsmony - osmony) from diff where dkind = :k", {{":k", kind}}));
    EXPECT_EQ(m.MLDMONY, a.db().QueryInt("select sum(ddmony - odmony) from diff where dkind = :k", {{":k", kind}}));
    EXPECT_EQ(m.MSRMONY, m.MMRMONY + m.MCRMONY + m.MLRMONY + m.MNSMONY) << kind;
  }

  // The work month is the one current month; the result tables are its own.
  EXPECT_TRUE(a.calc().IsMonthCurrent("11305"));
  EXPECT_FALSE(a.calc().IsMonthCurrent("11304"));
  EXPECT_EQ(a.Monthly("1", "0190").MPRDT, "11305");
  EXPECT_EQ(a.Count("select count(*) from nur_clist where creal = 3100 and cprdt = '11210'"), 1);
}

TEST_F(BackPay, TheDialogMayShortenThePeriodOrCancel) {
  Person("A123456781", "1", "1", "0200");
  EXPECT_EQ(Run("11305", [](const BackPayPeriod&) { return std::nullopt; }), BackPayOutcome::Cancelled);
  EXPECT_EQ(a.Count("select count(*) from diff"), 0);
  EXPECT_FALSE(a.calc().IsMonthCurrent("11305"));

  EXPECT_THROW(
      {
        try {
          Run("11305", [](const BackPayPeriod&) { return BackPayPeriod{"11212", "11304"}; });
        } catch (const UserError& e) {
          EXPECT_STREQ(e.what(), "待遇調整區間須介於113年01月至113年04間");
          throw;
        }
      },
      UserError);
  EXPECT_FALSE(a.calc().IsMonthCurrent("11305"));

  EXPECT_EQ(Run("11305",
                [](const BackPayPeriod&) {
                  return BackPayPeriod{"11303", "11304"};
                }),
            BackPayOutcome::Computed);
  EXPECT_EQ(Diff().size(), 2u);
  EXPECT_EQ(Money("11305", "1"), "C 200/70/130 E 3300/1155/2145");
  EXPECT_EQ(Note("11305", "1"), "補繳113年03月至113年04月待遇調整差額計200元");
}

TEST_F(BackPay, ASecondRunAsksAndReplacesDiff) {
  Person("A123456781", "1", "1", "0200");
  ASSERT_EQ(Run("11305", [](const BackPayPeriod& b) { return b; }), BackPayOutcome::Computed);
  ASSERT_EQ(Diff().size(), 4u);

  // The month is current and DIFF reaches A: keep it.
  a.prompter.Then(Prompter::Answer::No);
  EXPECT_EQ(Run("11305"), BackPayOutcome::Kept);
  EXPECT_EQ(a.prompter.questions, Strings{"前已計算113年01月至113年04月待遇調整差額,是否重新計算?"});
  EXPECT_EQ(Diff().size(), 4u);

  // Recompute a shorter period: DIFF holds only that period.
  a.prompter.Then(Prompter::Answer::Yes);
  EXPECT_EQ(Run("11305",
                [](const BackPayPeriod&) {
                  return BackPayPeriod{"11302", "11302"};
                }),
            BackPayOutcome::Computed);
  EXPECT_EQ(Diff(), Strings{"A123456781 11302 0 1 3000/1050/1950 3100/1085/2015"});
  EXPECT_EQ(Money("11305", "1"), "C 100/35/65 E 3200/1120/2080");
  EXPECT_EQ(Note("11305", "1"), "補繳113年02月待遇調整差額計100元");

  // A one-month DIFF is named by its month alone in the question.
  a.prompter.Then(Prompter::Answer::No);
  EXPECT_EQ(Run("11305"), BackPayOutcome::Kept);
  EXPECT_EQ(a.prompter.questions.back(), "前已計算113年02月待遇調整差額,是否重新計算?");

  // A stale month, or DIFF of an earlier adjustment, is computed without asking.
  const size_t asked = a.prompter.questions.size();
  MarkMonthsStale(a.db());
  EXPECT_EQ(Run("11305", [](const BackPayPeriod& b) { return b; }), BackPayOutcome::Computed);
  a.db().Exec("update diff set dprdt = '11212'");
  EXPECT_EQ(Run("11305", [](const BackPayPeriod& b) { return b; }), BackPayOutcome::Computed);
  EXPECT_EQ(a.prompter.questions.size(), asked);
  EXPECT_EQ(Diff().size(), 4u);
}

TEST_F(BackPay, RefusesAWorkMonthBeforeTheMonthAfterTheAdjustment) {
  Person("A123456781", "1", "1", "0200");
  try {
    Run("11301");
    FAIL() << "back pay of 11301 was run";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "作業月份小於113年02月,無法進行待遇調整差額計算");
  }
  EXPECT_EQ(a.Count("select count(*) from monthly"), 0);
}

TEST_F(BackPay, ALineMissingFromTheOldComputationRollsEverythingBack) {
  Person("A123456781", "1", "1", "0200");
  Person("A123456782", "1", "1", "0220");
  ASSERT_EQ(Run("11302"), BackPayOutcome::Computed);
  const Strings before = Diff();
  const std::string money = Money("11302", "1");
  // salaORI loses 0220 of 113: the old computation cannot count the second
  // person, the new one can.
  {
    Db sala = SalaFile(a);
    sala.Exec("delete from salaORI where sleve = '0220' and ssdat = '1130101'");
  }
  MarkMonthsStale(a.db());
  try {
    Run("11302");
    FAIL() << "back pay went through";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "待遇調整作業計算有誤!");
  }
  EXPECT_EQ(a.prompter.LastMessage(), "資料有問題!請查明後重新處理!");
  EXPECT_EQ(Diff(), before);
  EXPECT_EQ(Money("11302", "1"), money);
  EXPECT_FALSE(a.calc().IsMonthCurrent("11302"));
  EXPECT_EQ(a.calc().WorkingTable(), SalaTableName::Sala);
  // The monthly computation afterwards uses Sala again.
  ASSERT_TRUE(a.Make("11302"));
  EXPECT_EQ(a.Monthly("1", "0220").MREAL, 3410);
}

}  // namespace
