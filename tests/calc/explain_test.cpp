// "Why this amount?": the explanation of every change-list row adds up to the
// row the computation stored, for every kind of change; the walk of a
// retroactive change shows the days left out; back-pay rows add up to DIFF.
//
// Work month 11304 (April 2024, 30 days); amounts of the standard table
// (CalcTestSupport.h).
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "CalcTestSupport.h"
#include "calc/BackPay.h"
#include "calc/ExplainMonth.h"

using namespace wm;
using calctest::Agency;
using calctest::Change;

namespace {

using V = std::vector<std::string>;

// Joins on 1120101, reported in 11201, with the Join defaults for the remaining columns. By month
// 11304 the person has been enrolled for more than a year, so any change in 11304 is measured
// against a whole-month member at `leve`, which defaults to 0190.
void Veteran(Agency& a, const std::string& id, const std::string& leve = "0190") {
  a.Person(id);
  a.Join(id, "11201", "1120101", leve);
}

// A self payer on parental leave since 1121001 at 0190.
void SelfPayer(Agency& a, const std::string& id) {
  // The leave (reason G) and the self-payment start (A/2) share the date 1121001 and month 11210.
  // By 11304 the person is therefore a self payer of an earlier month, whose own row is the
  // whole-month self-payment row.
  Veteran(a, id);
  a.Leave(id, "11210", "1121001", "G");
  a.Post(id, {"11210", "A", "2", "1121001", "0190"});
}

// Builds a transfer-in (2/B) reported in 11304 and dated `date`, arriving at 0200 from
// `formerLeve` of kind 1. A caller may overwrite `prdt` to post it in another month, as one walk
// case does with 11206.
Change Transfer(const std::string& date, const std::string& formerLeve) {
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
  return c;
}

// One history of the single person "P". `handlers` lists the HandlerKey of each explanation row in
// order, and it must have exactly as many entries as the stored change-list rows.
struct Case {
  const char* name;
  std::function<void(Agency&)> setup;  // the history of person "P"
  V handlers;                          // of the stored rows, in their order
};

// Built once, on the first call, as a function-local static. Each case's setup runs on a fresh
// Agency, so cases never share people.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"joining in the month",
       [](Agency& a) {
         a.Person("P");
         // The 15th of April gives 16 of 30 days at 0200: 1653 total, 579 employee, 1074
         // government, as worked in the change-list test.
         a.Join("P", "11304", "1130415", "0200");
       },
       {"joining"}},
      {"retroactive joining",
       [](Agency& a) {
         a.Person("P");
         // Dated in February and reported in April: February from the 10th plus all of March, 51
         // days, stored as 5238/1833/3405.
         a.Join("P", "11304", "1130210", "0200");
       },
       {"joining"}},
      {"joining on the 1st",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11304", "1130401", "0200");
       },
       {"joining"}},
      {"transfer at another point",
       [](Agency& a) {
         a.Person("P");
         // A different former point (0190) charges only the 100-a-month difference from 1130215 to
         // 1130331.
         a.Post("P", Transfer("1130215", "0190"));
       },
       {"transfer-joining"}},
      {"transfer at the same point",
       [](Agency& a) {
         a.Person("P");
         a.Post("P", Transfer("1130215", "0200"));
       },
       {"transfer-joining"}},
      {"leaving with the month paid, returned",
       [](Agency& a) {
         Veteran(a, "P", "0200");
         // Reason A on the 1st of L means the last day paid is 1130229, so March is returned as
         // negative amounts.
         a.Leave("P", "11304", "1130301", "A");
       },
       {"leaving-month-paid"}},
      {"leaving with the month paid, in the month",
       [](Agency& a) {
         Veteran(a, "P", "0200");
         // Reason D pays the whole month, so this case stores a zero row.
         a.Leave("P", "11304", "1130420", "D");
       },
       {"leaving-month-paid"}},
      {"leaving in the month",
       [](Agency& a) {
         Veteran(a, "P", "0200");
         a.Leave("P", "11304", "1130416", "E");
       },
       {"leaving"}},
      {"leaving last month, returned",
       [](Agency& a) {
         Veteran(a, "P", "0200");
         // A leave in L returns 1130316-1130331: 16 days, -1600.
         a.Leave("P", "11304", "1130316", "E");
       },
       {"leaving"}},
      {"salary change in the month",
       [](Agency& a) {
         Veteran(a, "P");
         a.ChangePoint("P", "11304", "1130411", "0200");
       },
       {"salary-change"}},
      {"retroactive salary change",
       [](Agency& a) {
         Veteran(a, "P");
         a.ChangePoint("P", "11304", "1130101", "0200");
       },
       {"salary-change"}},
      {"retroactive salary change across a leave and a rejoin",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11201", "1120101", "0190");
         a.Leave("P", "11206", "1120601", "E");
         a.Join("P", "11209", "1120901", "0190", "D");
         // The walk crosses the uncharged gap from 1120601 to 1120831: 397 − 92 = 305 days,
         // 1000/350/650.
         a.ChangePoint("P", "11304", "1120301", "0200");
       },
       {"salary-change"}},
      {"change after leaving",
       [](Agency& a) {
         Veteran(a, "P");
         a.Leave("P", "11303", "1130301", "B");
         Change c;
         c.prdt = "11304";
         c.updk = "3";
         c.addk = "Z";
         c.date = "1130201";
         c.leve = "0200";
         c.olek = "1";
         c.olev = "0190";
         // Posted as 3/Z because the change, dated 1130201, falls after the leave on 1130301.
         a.Post("P", c);
       },
       {"change-after-leaving"}},
      {"salary change over an ended self payment",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11201", "1120101", "0190");
         a.Leave("P", "11207", "1120701", "G");
         a.Post("P", {"11207", "A", "2", "1120701", "0190"});
         a.Post("P", {"11210", "A", "3", "1121001", "0190"});
         a.Join("P", "11210", "1121001", "0190", "F");
         // Two rows are stored: the self-payment part for Jul–Sep 2023 first, then the salary
         // change itself.
         a.ChangePoint("P", "11304", "1120501", "0200");
       },
       {"self-payment-part", "salary-change"}},
      {"self payer of an earlier month", [](Agency& a) { SelfPayer(a, "P"); }, {"self-payment-whole-month"}},
      {"self payment from last month",
       [](Agency& a) {
         Veteran(a, "P");
         a.Leave("P", "11304", "1130316", "G");
         // Two rows are expected: the leave returns its part of March, then the self-payment start
         // charges from 1130316.
         a.Post("P", {"11304", "A", "2", "1130316", "0190"});
       },
       {"leaving", "self-payment-start"}},
      {"self payment ends with the return",
       [](Agency& a) {
         SelfPayer(a, "P");
         a.Post("P", {"11304", "A", "3", "1130411", "0190"});
         // The A/3 end is listed before the rejoin, matching the stored row order A/3 then 2/F.
         a.Join("P", "11304", "1130411", "0190", "F");
       },
       {"self-payment-end", "joining"}},
      {"self payer's salary change in the month",
       [](Agency& a) {
         SelfPayer(a, "P");
         a.Post("P", {"11304", "A", "1", "1130411", "0200"});
       },
       {"self-payment-change"}},
      {"self payer's retroactive salary change",
       [](Agency& a) {
         SelfPayer(a, "P");
         a.Post("P", {"11304", "A", "1", "1130301", "0200"});
       },
       {"self-payment-change", "self-payment-whole-month"}},
      {"self payer's salary change before the leave",
       [](Agency& a) {
         SelfPayer(a, "P");
         // The change is dated before the leave of 1121001, so a leave-part row comes ahead of the
         // self-payment rows.
         a.Post("P", {"11304", "A", "1", "1120901", "0200"});
       },
       {"leave-part", "self-payment-change", "self-payment-whole-month"}},
      {"other change",
       [](Agency& a) {
         Veteran(a, "P");
         Change c;
         c.prdt = "11304";
         c.updk = "4";
         c.addk = "C";
         c.date = "1130405";
         c.leve = "0190";
         // An other change (4/C) stores a zero row; the person's count comes from the row before
         // it.
         a.Post("P", c);
       },
       {"other-change"}},
  };
  return cases;
}

// Flattens the entries' rows in order. The pointers point into `x`, so `x` must outlive the
// returned vector; each caller keeps both in the same scope.
std::vector<const ExplainRow*> Rows(const PersonExplanation& x) {
  std::vector<const ExplainRow*> out;
  for (const ExplainEntry& e : x.entries)
    for (const ExplainRow& r : e.rows) out.push_back(&r);
  return out;
}

// Uses the same "CUPDK/CADDK days CREAL/CSMON/CDMON" form as the change-list test's Brief, so
// stored and explained rows compare as strings.
std::string Stored(const ClistRow& r) {
  return r.CUPDK + "/" + r.CADDK + " " + std::to_string(r.CDAYS) + " " + std::to_string(r.CREAL) + "/" +
         std::to_string(r.CSMON) + "/" + std::to_string(r.CDMON);
}

// The figures come from SumsOf, which works them again from the explanation's months, rounding and
// gaps, not from `r.row`'s stored amounts. Equality therefore checks the explanation's arithmetic,
// while the kind and reason come from the row itself.
std::string Explained(const ExplainRow& r) {
  const ExplainSums s = SumsOf(r);
  return r.row.CUPDK + "/" + r.row.CADDK + " " + std::to_string(s.days) + " " + std::to_string(s.amounts.total) + "/" +
         std::to_string(s.amounts.employee) + "/" + std::to_string(s.amounts.government);
}

TEST(Explain, EveryRowAddsUpToTheStoredRowForEveryKindOfChange) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Agency a;
    c.setup(a);
    // A failed Make would leave nothing to compare, so the case stops here. An empty prompter
    // confirms no case relies on a person being reported and skipped.
    ASSERT_TRUE(a.Make("11304"));
    EXPECT_TRUE(a.prompter.messages.empty());
    const std::vector<ClistRow> stored = a.Clist("P");
    const PersonExplanation x = ExplainPersonMonth(a.calc(), "11304", "P");
    // The list was made just above, so the explanation must find it current.
    EXPECT_TRUE(x.listCurrent);
    const std::vector<const ExplainRow*> rows = Rows(x);
    // Asserted rather than expected, because the loop below indexes `stored[i]` for every
    // explanation row.
    ASSERT_EQ(rows.size(), stored.size());
    V handlers;
    for (size_t i = 0; i < rows.size(); ++i) {
      const ExplainRow& r = *rows[i];
      handlers.push_back(HandlerKey(r.handler));
      // The sums the explanation states, worked again from its months, rounding and gaps.
      EXPECT_EQ(Explained(r), Stored(stored[i])) << i;
      // A walk's charged months and uncharged days cover its window exactly.
      if (!r.walkFrom.empty()) {
        // Window check: for the leave-and-rejoin case, 305 charged days plus the 92-day gap equal
        // the walk's 397 days.
        int64_t covered = 0;
        for (const PeriodTrace& t : r.charges)
          for (const PeriodMonth& m : t.months) covered += m.days;
        for (const ExplainGap& g : r.gaps) covered += g.days;
        EXPECT_EQ(covered, r.walkDays) << i;
      }
      // The clerk's text ends with the stored figures.
      const V lines = ExplainRowLines(r);
      ASSERT_FALSE(lines.empty());
      // The separators before each amount are full-width spaces, and Grouped inserts thousands
      // commas, so the clerk's line matches the stored integers exactly.
      EXPECT_EQ(lines.back(), "  結果：日數 " + std::to_string(stored[i].CDAYS) + "　提撥總額 " +
                                  Grouped(stored[i].CREAL) + "　自繳 " + Grouped(stored[i].CSMON) + "　政府撥繳 " +
                                  Grouped(stored[i].CDMON));
    }
    // Compared as a whole sequence, so both the kind and the order of the handlers must match the
    // case.
    EXPECT_EQ(handlers, c.handlers);
  }
}

// A salary-point change recorded after the leave (3/Z) at 0200, the point before it 0190.
Change AfterLeft(const std::string& date) {
  // Reported in 11304 with the old point 0190 of kind 1. Only the date varies between callers, and
  // it may reach back before earlier rows.
  Change c;
  c.prdt = "11304";
  c.updk = "3";
  c.addk = "Z";
  c.date = date;
  c.leve = "0200";
  c.olek = "1";
  c.olev = "0190";
  return c;
}

// The three kinds of segment walk (a salary-point change, a change after
// leaving, a self payer's change), each over histories that reach the
// segments where its rule differs from the others': a segment left out of the
// scheme between rows, at the oldest row or reaching back to D, and the old
// point charged. The differences are 100 a month (0190 -> 0200), employee 35.
struct WalkCase {
  const char* name;
  std::function<void(Agency&)> setup;  // the history of person "P"
  V rows;                              // "handler CUPDK/CADDK days CREAL/CSMON/CDMON" of the stored rows
  // An empty `gaps` means every row is expected to name no uncharged days.
  V gaps;                              // the uncharged days the explanation names, row by row
};

TEST(Explain, EachWalkChargesOrLeavesOutTheSegmentsItsRuleSays) {
  const WalkCase cases[] = {
      {"salary change reaching back to D before a rehire: out of the scheme",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11201", "1120101", "0190");
         a.Leave("P", "11204", "1120401", "E");
         a.Join("P", "11207", "1120701", "0190", "D");
         // The window 1120501-1130331 is 336 days. May–June 2023 falls before the rehire (reason
         // D) and is out, 61 days. That leaves 9 months at 100: 900, employee 315, 275 days.
         a.ChangePoint("P", "11304", "1120501", "0200");
       },
       // 1120701-1130331 charged (9 months); 1120501-1120630 out: 336 - 61 days.
       {"salary-change 1/A 275 900/315/585"},
       {"1120501-1120630 61"}},
      {"salary change reaching back to D before a transfer in: the point last charged",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11201", "1120101", "0190");
         Change t = Transfer("1120601", "0190");
         t.prdt = "11206";
         a.Post("P", t);  // at 0200
         a.ChangePoint("P", "11210", "1121001", "0220");
         // No days are left out, so the gap list is empty and all 397 days are charged.
         a.ChangePoint("P", "11304", "1120301", "0220");
       },
       // 1121001-1130331 at 0220 -> 0220: 0; 1120601-1120930 0200 -> 0220: 4 x 300; 1120301-1120531 from 0200
       // (the transfer's point, not the joining's 0190): 3 x 300.
       {"salary-change 1/A 397 2100/735/1365"},
       {}},
      {"salary change before the only earlier row: charged from D",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11206", "1120601", "0190");
         // The join is an ordinary one, so charging reaches back to D: Mar 2023–Mar 2024 is 13
         // months at 100, 1300/455, 397 days.
         a.ChangePoint("P", "11304", "1120301", "0200");
       },
       {"salary-change 1/A 397 1300/455/845"},
       {}},
      {"salary change before the only earlier row, a return from leave: charged from the return",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11206", "1120601", "0190", "F");
         // With reason F, the change charges only from the return on 1120601. The 92 days before
         // it are left out: 10 months, 1000/350.
         a.ChangePoint("P", "11304", "1120301", "0200");
       },
       {"salary-change 1/A 305 1000/350/650"},
       {"1120301-1120531 92"}},
      {"change after leaving over a parental leave and the return",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11201", "1120101", "0190");
         a.Leave("P", "11206", "1120601", "G");
         a.Join("P", "11209", "1120901", "0190", "F");
         a.Leave("P", "11303", "1130301", "B");
         // Reason B makes the last day paid 1130229, so the window 1120301-1130229 is 366 days.
         // Minus the 92-day parental leave that gives 274 days over 9 charged months: 900/315/585.
         a.Post("P", AfterLeft("1120301"));
       },
       // Paid to 1130229: 1120901-1130229 charged (6 months), the leave out, 1120301-1120531 charged.
       {"change-after-leaving 3/Z 274 900/315/585"},
       {"1120601-1120831 92"}},
      {"change after leaving reaching back to D on parental leave: out of the scheme",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11201", "1120101", "0190");
         a.Leave("P", "11202", "1120201", "G");
         a.Join("P", "11206", "1120601", "0190", "F");
         a.Leave("P", "11303", "1130301", "B");
         // The window 1120401-1130229 is 335 days. April–May 2023 was on parental leave and is
         // out, 61 days, leaving 274 days and Jun 2023–Feb 2024 at 100.
         a.Post("P", AfterLeft("1120401"));
       },
       {"change-after-leaving 3/Z 274 900/315/585"},
       {"1120401-1120531 61"}},
      {"change after leaving before the only earlier row: charged from D",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11206", "1120601", "0190");
         a.Leave("P", "11303", "1130301", "B");
         // Twelve whole months, Mar 2023–Feb 2024, at 100 give 1200/420/780 over 366 days.
         a.Post("P", AfterLeft("1120301"));
       },
       {"change-after-leaving 3/Z 366 1200/420/780"},
       {}},
      {"change after leaving before the only earlier row, a return from leave",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11206", "1120601", "0190", "F");
         a.Leave("P", "11303", "1130301", "B");
         a.Post("P", AfterLeft("1120301"));
       },
       {"change-after-leaving 3/Z 274 900/315/585"},
       {"1120301-1120531 92"}},
      {"self payer's change over an end and a later start",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11201", "1120101", "0190");
         a.Leave("P", "11202", "1120201", "G");
         a.Post("P", {"11202", "A", "2", "1120201", "0190"});
         a.Post("P", {"11205", "A", "3", "1120501", "0190"});
         a.Join("P", "11205", "1120501", "0190", "F");
         a.Leave("P", "11208", "1120801", "G");
         a.Post("P", {"11208", "A", "2", "1120801", "0190"});
         // The leave-part row stores an empty CADDK, written as "1/ ". Each row's gaps come in the
         // same order as the rows; the whole-month row names none.
         a.Post("P", {"11304", "A", "1", "1120301", "0200"});
       },
       // The leave part: 1120501-1120731 on duty, 1120301-1120430 on parental leave. The self payment:
       // 1120801-1130331 (8 months) and 1120301-1120430, not the days on duty between the end and the start.
       {"leave-part 1/ 92 300/105/195", "self-payment-change A/1 305 1000/1000/0",
        "self-payment-whole-month A/0 30 3100/3100/0"},
       {"1120301-1120430 61", "1120501-1120731 92", ""}},
      {"self payer's change before a start whose end is recorded: the oldest segment out",
       [](Agency& a) {
         a.Person("P");
         a.Join("P", "11201", "1120101", "0190");
         a.Post("P", {"11207", "A", "2", "1120701", "0190"});
         a.Post("P", {"11210", "A", "3", "1121001", "0190"});
         // The window 1120501-1130331 is 336 days. Taking out 61 + 92 leaves 183 days, Oct
         // 2023–Mar 2024, at 100 self-paid: 600/600/0.
         a.Post("P", {"11304", "A", "1", "1120501", "0200"});
       },
       {"self-payment-change A/1 183 600/600/0", "self-payment-whole-month A/0 30 3100/3100/0"},
       {"1120501-1120630 61 1120701-1120930 92", ""}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Agency a;
    c.setup(a);
    ASSERT_TRUE(a.Make("11304"));
    const std::vector<ClistRow> stored = a.Clist("P");
    const PersonExplanation x = ExplainPersonMonth(a.calc(), "11304", "P");
    const std::vector<const ExplainRow*> rows = Rows(x);
    ASSERT_EQ(rows.size(), stored.size());
    V got, gaps;
    for (size_t i = 0; i < rows.size(); ++i) {
      // Each entry joins the handler key with the stored row, so a wrong handler and a wrong
      // amount fail the same comparison.
      got.push_back(HandlerKey(rows[i]->handler) + " " + Stored(stored[i]));
      EXPECT_EQ(Explained(*rows[i]), Stored(stored[i])) << i;
      std::string g;
      for (const ExplainGap& gap : rows[i]->gaps)
        g += (g.empty() ? "" : " ") + gap.from + "-" + gap.to + " " + std::to_string(gap.days);
      gaps.push_back(g);
    }
    EXPECT_EQ(got, c.rows);
    // `V(rows.size())` is one empty string per row, the expected value when a case lists no gaps.
    if (c.gaps.empty())
      EXPECT_EQ(gaps, V(rows.size()));
    else
      EXPECT_EQ(gaps, c.gaps);
  }
}

// The lines of the one row of the person's explanation.
V RowText(Agency& a, size_t row = 0) {
  // `.at(row)` throws if the explanation has fewer rows than asked, which fails the test instead
  // of reading past the end.
  const PersonExplanation x = ExplainPersonMonth(a.calc(), "11304", "P");
  return ExplainRowLines(*Rows(x).at(row));
}

// Matches on a substring of any line, so a test can check a fragment without the whole line's
// layout.
bool Has(const V& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(Explain, TheTextShowsEachMonthItsRowAndTheRounding) {
  Agency a;
  a.Person("P");
  a.Join("P", "11304", "1130415", "0200");
  ASSERT_TRUE(a.Make("11304"));
  const V lines = RowText(a);
  // 16/30 x 3100 = 1653.3333; + 0.001 rounds to 1653; employee 1653 x 35% = 578.55, + 0.0001 rounds to 579.
  EXPECT_TRUE(Has(lines,
                  "113年04月15日–113年04月30日 共16日 / 30日 × 俸點0200 月繳 3,100(俸額表113年01月01日起) = "
                  "1,653.3333，加0.001取整 → 1,653；自繳 1,653 × 35% = 578.5500"))
      << ::testing::PrintToString(lines);
  // The employee share is summed unrounded (578.55), then 0.0001 is added before rounding to 579.
  // The government share is the remainder, 1653 − 579.
  EXPECT_TRUE(Has(lines, "小計 1,653；自繳合計 578.5500，加0.0001取整 → 579；政府撥繳 1,653 − 579 = 1,074"));
  // Either an ASCII or a full-width opening parenthesis is accepted after the handler name.
  EXPECT_TRUE(Has(lines, "處理方式：加入(") || Has(lines, "處理方式：加入（"));
}

TEST(Explain, ARetroactiveChangeShowsTheGapBetweenTheLeaveAndTheRejoin) {
  Agency a;
  a.Person("P");
  a.Join("P", "11201", "1120101", "0190");
  a.Leave("P", "11206", "1120601", "E");
  a.Join("P", "11209", "1120901", "0190", "D");
  a.ChangePoint("P", "11304", "1120301", "0200");
  ASSERT_TRUE(a.Make("11304"));
  const V lines = RowText(a);
  // 1120301 to 1130331 inclusive is 397 days.
  EXPECT_TRUE(Has(lines, "計算期間 112年03月01日–113年03月31日 共397日")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(Has(lines, "112年06月01日–112年08月31日 共92日 不在繳費期間，不計"));
  EXPECT_TRUE(Has(lines, "日數 397 − 92 = 305"));
  // One difference per segment, each month with the rows of both points.
  EXPECT_TRUE(Has(lines, "計 112年09月01日–113年03月31日 俸點0190 改為 俸點0200 之差額"));
  // Each whole month shows both points' Sreal rows from the table in force, here 3100 − 3000 =
  // 100.
  EXPECT_TRUE(Has(
      lines, "整月：俸點0200 月繳 3,100(俸額表113年01月01日起) − 俸點0190 月繳 3,000(俸額表113年01月01日起) = 100"));
  EXPECT_TRUE(Has(lines, "各段合計：提撥 1,000　自繳 350　政府撥繳 650"));
}

TEST(Explain, ReturnedAmountsAreShownNegated) {
  Agency a;
  Veteran(a, "P", "0200");
  a.Leave("P", "11304", "1130316", "E");
  ASSERT_TRUE(a.Make("11304"));
  const PersonExplanation x = ExplainPersonMonth(a.calc(), "11304", "P");
  ASSERT_EQ(Rows(x).size(), 1u);
  // A returned period is stored with sign −1, so the explanation shows its amounts negated.
  EXPECT_EQ(Rows(x)[0]->sign, -1);
  EXPECT_TRUE(Has(ExplainRowLines(*Rows(x)[0]), "以上為已繳應退還之金額，以負數列入"));
  // The leave moved the counts of last month's point.
  V counts;
  // The counts are compared in order: MQUIT first, then MLAST, both at 0200.
  for (const ExplainCount& c : x.entries.at(0).counts) counts.push_back(CountColumnKey(c.column) + " " + c.point.leve);
  EXPECT_EQ(counts, (V{"MQUIT 0200", "MLAST 0200"}));
}

TEST(Explain, AStaleListIsSaid) {
  Agency a;
  a.Person("P");
  a.Join("P", "11304", "1130415", "0200");
  ASSERT_TRUE(a.Make("11304"));
  a.ChangePoint("P", "11304", "1130420", "0220");
  // The list was made before the new change. The test sets the Dirty table's flag to 'T' and then
  // expects the explanation to report the list as not current.
  a.db().Exec("update Dirty set Dirty = 'T'");
  const PersonExplanation x = ExplainPersonMonth(a.calc(), "11304", "P");
  EXPECT_FALSE(x.listCurrent);
  EXPECT_TRUE(Has(ExplanationLines(x), "本月異動清單尚未依目前經歷重新計算"));
}

TEST(Explain, BackPayRowsAddUpToDiff) {
  Agency a;
  // Adds the pre-adjustment table salaORI, which back pay compares against.
  calctest::AddSalaOri(a);
  a.Person("P");
  // The join is dated the 16th of 29 days in February 2024, so 11302 has a partial row of 14 days.
  a.Join("P", "11302", "1130216", "0200");  // a change row in 11302, whole months from 11303
  Veteran(a, "Q", "0200");
  a.ChangePoint("Q", "11302", "1130111", "0220");  // retroactive: a difference across the adjustment
  ASSERT_TRUE(a.Make("11304"));
  // The fixed clock, 2024-05-15, makes GetBackPayOffer's result independent of the day the test
  // runs. The run writes into 11305 for 11301-11304.
  FixedClock clock{CivilDate{2024, 5, 15}};
  RunBackPay(a.calc(), GetBackPayOffer(a.calc(), clock), "11305", BackPayPeriod{"11301", "11304"}, a.prompter,
             a.progress);
  int checked = 0;
  for (const char* id : {"P", "Q"})
    for (const char* month : {"11301", "11302", "11303"}) {
      SCOPED_TRACE(std::string(id) + " " + month);
      const BackPayExplanation x = ExplainPersonBackPay(a.calc(), month, id);
      // The DIFF rows come out ordered by DDKIND. The explained strings below begin with ddkind
      // and are sorted as whole strings, so the two lists line up.
      Stmt st = a.db().Prepare("select * from diff where didno = :id and dprdt = :m order by ddkind");
      st.Bind(":id", id).Bind(":m", month);
      V diff, explained;
      while (st.Step())
        diff.push_back(st.Text("DDKIND") + " " + st.Text("DLEVE") + " " + std::to_string(st.Int("ORMONY")) + "/" +
                       std::to_string(st.Int("OSMONY")) + "/" + std::to_string(st.Int("ODMONY")) + " " +
                       std::to_string(st.Int("DRMONY")) + "/" + std::to_string(st.Int("DSMONY")) + "/" +
                       std::to_string(st.Int("DDMONY")));
      for (const BackPayExplainLine& l : x.lines)
        explained.push_back(l.ddkind + " " + l.dleve + " " + std::to_string(l.oldAmounts.total) + "/" +
                            std::to_string(l.oldAmounts.employee) + "/" + std::to_string(l.oldAmounts.government) +
                            " " + std::to_string(l.newAmounts.total) + "/" + std::to_string(l.newAmounts.employee) +
                            "/" + std::to_string(l.newAmounts.government));
      std::sort(explained.begin(), explained.end());
      EXPECT_EQ(explained, diff);
      checked += static_cast<int>(diff.size());
    }
  // At least six DIFF rows must be found over the two people and three months, so the comparison
  // cannot pass vacuously on empty lists.
  EXPECT_GE(checked, 6);
  // The joiner's change row of 11302 at 0200: old 14/29 x 3000 = 1448.28 -> 1448 (employee 506.8 -> 507), new
  // 14/29 x 3100 = 1496.55 -> 1497 (employee 523.95 -> 524).
  const V lines = BackPayExplanationLines(ExplainPersonBackPay(a.calc(), "11302", "P"));
  // Old: 14/29 × 3000 = 1448.28 → 1448, employee 507. New: 1497, employee 524. The difference is
  // 49, employee 17, government 32.
  EXPECT_TRUE(Has(lines, "【調整前俸額表(salaORI)】")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(Has(lines, "異動類別2 俸點0200：1,497 − 1,448 = 49(自繳 17　政府撥繳 32)"))
      << ::testing::PrintToString(lines);
  // After the back-pay run the working table must be Sala again, not salaORI.
  EXPECT_EQ(a.calc().WorkingTable(), SalaTableName::Sala);
}

}  // namespace

// Amounts keep their sign and group their thousands; the text of a
// late-recorded end shows the refund as a negative amount.
TEST(Explain, RefundsKeepTheirMinusSign) {
  // Negative values keep their minus sign in front of the first group, for example -1234 →
  // "-1,234".
  const struct {
    int64_t v;
    const char* text;
  } cases[] = {
      {0, "0"},         {5, "5"},         {-5, "-5"},           {999, "999"},          {-999, "-999"},
      {1000, "1,000"},  {-1000, "-1,000"}, {-1234, "-1,234"},  {1234567, "1,234,567"}, {-1234567, "-1,234,567"},
  };
  for (const auto& c : cases) EXPECT_EQ(Grouped(c.v), c.text) << c.v;
  // Exact shows four decimals, with grouping and the sign.
  EXPECT_EQ(Exact(-1653.33333L), "-1,653.3333");

  Agency a;
  Veteran(a, "P", "0200");
  a.Leave("P", "11304", "1130316", "E");
  ASSERT_TRUE(a.Make("11304"));
  const PersonExplanation x = ExplainPersonMonth(a.calc(), "11304", "P");
  ASSERT_EQ(Rows(x).size(), 1u);
  const V lines = ExplainRowLines(*Rows(x)[0]);
  // The leave in L returns 16 days of March, so the result line shows a negative total, -1,600.
  EXPECT_TRUE(Has(lines, "結果：日數 16　提撥總額 -1,600")) << ::testing::PrintToString(lines);
}
