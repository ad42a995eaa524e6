// The month against the month before: every line's persons add up to the
// line, and the lines of each person kind add up to (E)(M) - (E)(L) to the
// unit, on fixed histories (joinings, a transfer, leavings, a point change, a
// category move, arrears and a refund, (C) with its notes, a case, back pay).
//
// The standard table (CalcTestSupport.h), 113 amounts a whole month
// (total/employee/government): 0190 3000/1050/1950, 0200 3100/1085/2015,
// 0220 3410/1194/2216, for category 1 and 2 alike.
#include "calc/Reconcile.h"

#include <gtest/gtest.h>

#include "CalcTestSupport.h"
#include "calc/BackPay.h"
#include "common/Clock.h"
#include "common/Errors.h"
#include "personnel/Posting.h"
#include "store/TDM1.h"

using namespace wm;
using calctest::Agency;
using calctest::Change;

namespace {

Amounts E(Agency& a, const WorkMonth& month, const std::string& kind) {
  const std::optional<MoneyRow> m = a.calc().ReadMoney(month, kind);
  return m ? Amounts{m->MSRMONY, m->MSSMONY, m->MSDMONY} : Amounts{};
}

std::string Text(const Amounts& a) {
  return std::to_string(a.total) + "/" + std::to_string(a.employee) + "/" + std::to_string(a.government);
}

// What every reconciliation must hold, whatever its history.
void ExpectItAddsUp(Agency& a, const MonthReconciliation& r) {
  for (const KindReconciliation& k : r.kinds) {
    SCOPED_TRACE("kind " + k.kind);
    Amounts lines;
    for (const ReconcileLine& l : k.lines) {
      lines += l.amounts;
      EXPECT_EQ(Text(l.amounts), Text([&] {
                  Amounts d = l.current;
                  d += l.previous.Negated();
                  return d;
                }()))
          << l.text;
      if (!l.itemized) {
        EXPECT_TRUE(l.persons.empty()) << l.text;
        continue;
      }
      Amounts persons;
      for (const ReconcilePerson& p : l.persons) {
        EXPECT_FALSE(p.amounts.IsZero()) << l.text << " " << p.idno;
        persons += p.amounts;
      }
      EXPECT_EQ(Text(persons), Text(l.amounts)) << l.text;
    }
    EXPECT_EQ(Text(lines), Text(k.difference));
    Amounts stored = E(a, WorkMonth::Of(r.month), k.kind);
    stored += E(a, WorkMonth::Of(r.previous), k.kind).Negated();
    EXPECT_EQ(Text(k.difference), Text(stored));
  }
}

const KindReconciliation& KindOf(const MonthReconciliation& r, const std::string& kind) {
  for (const KindReconciliation& k : r.kinds)
    if (k.kind == kind) return k;
  throw std::runtime_error("no kind " + kind);
}

// "text total/employee/government [idno total ...]" of each line.
std::vector<std::string> Lines(const KindReconciliation& k) {
  std::vector<std::string> out;
  for (const ReconcileLine& l : k.lines) {
    std::string s = ReconcileCauseKey(l.cause) + " " + l.text + " " + Text(l.amounts);
    for (const ReconcilePerson& p : l.persons) s += " [" + p.idno + " " + Text(p.amounts) + "]";
    out.push_back(s);
  }
  return out;
}

class Reconcile : public ::testing::Test {
 protected:
  void Person(const std::string& idno, const std::string& name = "王小明") { a.Person(idno, name); }
  MonthReconciliation Run(const WorkMonth& month, const std::string& kind = "") {
    return ReconcileMonth(a.calc(), month, kind, a.progress);
  }
  void Case(const std::string& sn, const std::string& idno, const std::string& start, const std::string& prdt) {
    a.db().Exec(
        "insert into NUR_MAIN (SN, IDNO, NAME, KIND, LEVK, LEVE, POST) values (:sn, :id, '林育嬰', '1', '1', '0200', "
        "'N')",
        {{":sn", sn}, {":id", idno}});
    CaseEvent e;
    e.SN = sn;
    e.HNO = 1;
    e.HIDNO = idno;
    e.HDEPM = "3760000000";
    e.HKIND = "1";
    e.HLEVK = "1";
    e.HLEVE = "0200";
    e.HUPDK = "C";
    e.HADDK = "2";
    e.HADK1 = "1";
    e.HDATE = start;
    e.HPRDT = prdt;
    PostCaseEvent(a.db(), e);
  }

  Agency a;
};

TEST_F(Reconcile, EveryCauseOfAMonthHasItsLineAndItsPersonsAndTheLinesAddUpToTheDifference) {
  // Paying all along at 0200 since 112.
  for (const char* id : {"A100000001", "A100000004", "A100000005", "A100000006", "A100000008"}) {
    Person(id);
    a.Join(id, "11201", "1120101", "0200");
  }
  // April: one joins on the 15th, a case starts on the 10th.
  Person("A100000003", "陳四月");
  a.Join("A100000003", "11304", "1130415", "0200");
  Case("11304000000000000001", "A100000009", "1130410", "11304");
  ASSERT_TRUE(a.Make("11304"));
  a.calc().SetCarryOver("11304", "1", -50, 0, "上月溢繳退還");

  // May.
  Person("A100000002", "林五月");
  a.Join("A100000002", "11305", "1130501", "0190");  // joins on the 1st
  Person("A100000010", "張轉入");
  a.Join("A100000010", "11305", "1130501", "0200", "B");  // joins by transfer
  Person("A100000007", "黃補繳");
  a.Join("A100000007", "11305", "1130310", "0200", "D");              // a joining of March entered in May: arrears
  a.Leave("A100000004", "11305", "1130501", "B");                     // retires on the 1st
  a.ChangePoint("A100000005", "11305", "1130501", "0220");            // a step on the 1st
  a.ChangePoint("A100000006", "11305", "1130501", "0200", "C", "2");  // becomes an educator
  a.Leave("A100000008", "11305", "1130401", "E");                     // resigned in April, entered in May: a refund
  ASSERT_TRUE(a.Make("11305"));
  a.calc().SetCarryOver("11305", "1", 100, 200, "補繳上月少繳");

  const MonthReconciliation r = Run("11305");
  EXPECT_EQ(r.basis, ReconcileBasis::PreviousMonth);
  EXPECT_EQ(r.previous, "11304");
  ASSERT_EQ(r.kinds.size(), 3u);
  ExpectItAddsUp(a, r);

  const std::vector<std::string> civil = Lines(KindOf(r, "1"));
  auto has = [&](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  for (const std::string& line : {
           // joined on the 1st of May and in April after the 1st: their first whole month
           std::string("added 整月繳費人員增加：加入（初任） 6100/2135/3965 [A100000002 3000/1050/1950] "
                       "[A100000003 3100/1085/2015]"),
           std::string("added 整月繳費人員增加：加入（再任） 3100/1085/2015 [A100000007 3100/1085/2015]"),
           std::string("added 整月繳費人員增加：轉入加入（轉調） 3100/1085/2015 [A100000010 3100/1085/2015]"),
           std::string("removed 整月繳費人員減少：退離（退休） -3100/-1085/-2015 [A100000004 -3100/-1085/-2015]"),
           std::string("removed 整月繳費人員減少：退離（辭職） -3100/-1085/-2015 [A100000008 -3100/-1085/-2015]"),
           std::string("removed 整月繳費人員減少：身分別變更（改為教育人員） -3100/-1085/-2015 "
                       "[A100000006 -3100/-1085/-2015]"),
           std::string("point 整月俸點變更：類1 俸點0200 → 類1 俸點0220 310/109/201 [A100000005 310/109/201]"),
       })
    EXPECT_TRUE(has(civil, line)) << line << "\n" << ::testing::PrintToString(civil);

  const std::vector<std::string> educators = Lines(KindOf(r, "2"));
  EXPECT_TRUE(has(educators,
                  "added 整月繳費人員增加：身分別變更（原公務人員） 3100/1085/2015 "
                  "[A100000006 3100/1085/2015]"))
      << ::testing::PrintToString(educators);

  // The change lists: April's part month of the joiner is gone, May brings
  // the arrears of the March joiner and the refund of April's leaver.
  const KindReconciliation& k1 = KindOf(r, "1");
  auto line = [&](ReconcileCause cause, const std::string& text) -> const ReconcileLine* {
    for (const ReconcileLine& l : k1.lines)
      if (l.cause == cause && l.text.find(text) != std::string::npos) return &l;
    return nullptr;
  };
  const ReconcileLine* joinings = line(ReconcileCause::ChangeList, "異動清單：人員加入（初任）");
  ASSERT_NE(joinings, nullptr) << ::testing::PrintToString(civil);
  std::vector<std::string> joiners;
  for (const ReconcilePerson& p : joinings->persons) joiners.push_back(p.idno);
  EXPECT_NE(std::find(joiners.begin(), joiners.end(), "A100000003"), joiners.end());
  const ReconcileLine* leavings = line(ReconcileCause::ChangeList, "異動清單：人員退離（辭職）");
  ASSERT_NE(leavings, nullptr) << ::testing::PrintToString(civil);
  ASSERT_EQ(leavings->persons.size(), 1u);
  EXPECT_EQ(leavings->persons[0].idno, "A100000008");
  EXPECT_EQ(leavings->persons[0].amounts.total, -3100);  // April returned
  bool arrears = false;
  for (const ReconcileLine& l : k1.lines)
    for (const ReconcilePerson& p : l.persons)
      if (l.cause == ReconcileCause::ChangeList && p.idno == "A100000007" && p.amounts.total > 3100) arrears = true;
  EXPECT_TRUE(arrears) << ::testing::PrintToString(civil);

  // (C) with both notes, no persons.
  const ReconcileLine* carry = line(ReconcileCause::CarryOver, "上月欠溢繳(C)");
  ASSERT_NE(carry, nullptr);
  EXPECT_FALSE(carry->itemized);
  EXPECT_EQ(Text(carry->amounts), "350/150/200");
  EXPECT_NE(carry->detail.find("補繳上月少繳"), std::string::npos) << carry->detail;
  EXPECT_NE(carry->detail.find("上月溢繳退還"), std::string::npos) << carry->detail;

  // The case: April from the 10th (21 of 30 days), May whole.
  const ReconcileLine* kase = line(ReconcileCause::SelfPaymentCase, "案號 11304000000000000001");
  ASSERT_NE(kase, nullptr) << ::testing::PrintToString(civil);
  EXPECT_EQ(kase->current.total, 3100);
  EXPECT_GT(kase->previous.total, 0);
  EXPECT_LT(kase->previous.total, 3100);
  EXPECT_EQ(kase->amounts.government, 0);
  ASSERT_EQ(kase->persons.size(), 1u);
  EXPECT_EQ(kase->persons[0].idno, "A100000009");

  // Nothing is left unexplained: the stored months are what the history gives.
  for (const ReconcileLine& l : k1.lines) {
    EXPECT_NE(l.cause, ReconcileCause::StoredAgainstNow) << l.text << " " << l.detail;
    EXPECT_NE(l.cause, ReconcileCause::StoredTotal) << l.text << " " << l.detail;
  }
  // A person who paid the same whole month both times is on no line.
  for (const ReconcileLine& l : k1.lines)
    for (const ReconcilePerson& p : l.persons) EXPECT_NE(p.idno, "A100000001") << l.text;

  // One kind asked for: the same lines.
  const MonthReconciliation one = Run("11305", "2");
  ASSERT_EQ(one.kinds.size(), 1u);
  EXPECT_EQ(Lines(one.kinds[0]), educators);

  // The printed text names every line and person and ends each kind with its sum.
  const std::vector<std::string> text = ReconciliationLines(r);
  EXPECT_EQ(text.front(), "113年05月與113年04月比較");
  std::string all;
  for (const std::string& t : text) all += t + "\n";
  EXPECT_NE(all.find("整月俸點變更：類1 俸點0200 → 類1 俸點0220"), std::string::npos) << all;
  EXPECT_NE(all.find("A100000005 王小明"), std::string::npos) << all;
  EXPECT_NE(all.find("合計 " + AmountsWords(k1.difference)), std::string::npos) << all;
}

TEST_F(Reconcile, AHistoryChangedAfterLastMonthWasComputedIsALineOfItsOwn) {
  for (const char* id : {"A100000001", "A100000002"}) {
    Person(id);
    a.Join(id, "11304", "1130401", "0200");
  }
  ASSERT_TRUE(a.Make("11304"));
  // An April record entered after April was computed (and declared).
  a.ChangePoint("A100000002", "11304", "1130401", "0220");
  ASSERT_TRUE(a.Make("11305"));
  const MonthReconciliation r = Run("11305", "1");
  ExpectItAddsUp(a, r);
  const std::vector<std::string> lines = Lines(r.kinds.at(0));
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(r.kinds[0].lines[0].cause, ReconcileCause::StoredAgainstNow);
  EXPECT_FALSE(r.kinds[0].lines[0].itemized);
  EXPECT_EQ(Text(r.kinds[0].lines[0].amounts), "310/109/201");
}

TEST_F(Reconcile, AFirstMonthReconcilesAgainstZeroAndAMissingLastMonthIsSaid) {
  Person("A100000001");
  a.Join("A100000001", "11305", "1130501", "0200");
  ASSERT_TRUE(a.Make("11305"));
  MonthReconciliation r = Run("11305");
  EXPECT_EQ(r.basis, ReconcileBasis::FirstMonth);
  ExpectItAddsUp(a, r);
  EXPECT_EQ(Text(KindOf(r, "1").difference), "3100/1085/2015");
  EXPECT_EQ(
      Lines(KindOf(r, "1")),
      std::vector<std::string>{"added 整月繳費人員增加：加入（初任） 3100/1085/2015 [A100000001 3100/1085/2015]"});
  EXPECT_TRUE(KindOf(r, "2").lines.empty());
  EXPECT_EQ(ReconciliationLines(r).front(), "113年05月與113年04月比較（首月，與零比較）");
  // A joiner whose point changes in the month: added by the joining.
  a.ChangePoint("A100000001", "11305", "1130515", "0220");
  a.db().Exec("update Dirty set Dirty = 'T'");
  ASSERT_TRUE(a.Make("11305"));
  r = Run("11305", "1");
  ExpectItAddsUp(a, r);
  ASSERT_FALSE(r.kinds[0].lines.empty());
  EXPECT_EQ(r.kinds[0].lines[0].text, "整月繳費人員增加：加入（初任）");

  // June has May's history but May's totals are gone (the month was deleted
  // from the totals): said plainly, nothing reconciled.
  ASSERT_TRUE(a.Make("11306"));
  a.db().Exec("delete from MONEY where MPRDT = '11305'");
  r = Run("11306");
  EXPECT_EQ(r.basis, ReconcileBasis::PreviousMissing);
  EXPECT_TRUE(r.kinds.empty());
  EXPECT_EQ(ReconcileMissingText(r), "上月(113年05月)尚未計算，無法與上月比較；請先預覽113年05月之報表，再重新比較。");
  EXPECT_EQ(ReconciliationLines(r).back(), ReconcileMissingText(r));

  // A month never computed is refused.
  try {
    Run("11307");
    FAIL() << "reconciled a month without totals";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "請先執行報表列印");
  }
}

// Back pay of the adjustment of 1130101, computed in February:
// January was paid under the old amounts (0200: 3000/1050/1950); February
// pays the new ones and, in (C), January's difference.
TEST_F(Reconcile, ABackPayMonthNamesThePersonsOfTheBackPayAndOfLastMonthsNewAmounts) {
  calctest::AddSalaOri(a);
  for (const auto& [id, leve] : {std::pair{"A100000001", "0200"}, std::pair{"A100000002", "0220"}}) {
    Person(id);
    a.Join(id, "11201", "1120101", leve);
  }
  a.calc().SetWorkingTable(SalaTableName::SalaOri);
  ASSERT_TRUE(a.Make("11301"));
  a.calc().SetWorkingTable(SalaTableName::Sala);
  const FixedClock clock{CivilDate{2024, 2, 15}};
  const BackPayOffer offer = GetBackPayOffer(a.calc(), clock);
  ASSERT_TRUE(offer.offered);
  RunBackPay(a.calc(), offer, "11302", BackPayPeriod{"11301", "11301"}, a.prompter, a.progress);

  const MonthReconciliation r = Run("11302", "1");
  ExpectItAddsUp(a, r);
  const KindReconciliation& k = r.kinds.at(0);
  // 0200 and 0220 differ by 100/35/65 and 110/39/71 a month.
  EXPECT_EQ(Text(k.difference), "420/148/272");
  EXPECT_EQ(Lines(k), (std::vector<std::string>{
                          "back-pay 待遇調整補差額(C) 210/74/136 [A100000001 100/35/65] [A100000002 110/39/71]",
                          "recomputed 上月金額依調整後俸額表重算之差(待遇調整) 210/74/136 [A100000001 100/35/65] "
                          "[A100000002 110/39/71]",
                      }));
  EXPECT_NE(k.lines[0].detail.find("補繳113年01月待遇調整差額計210元"), std::string::npos) << k.lines[0].detail;
}

}  // namespace
