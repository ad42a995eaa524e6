/*
 * Tests the contribution list report and the text helpers it prints with: identity masking,
 * number, date and amount-word formatting, the payment form's amounts, the header and per-copy
 * routing, the three bar codes, the change rows and the whole-month grid. Most tests go through
 * the fixture's Build, which asks BuildContributionList for one category code and copy number
 * while the month and agency stay fixed, so cases differ only in those two values. Some tests
 * first edit the fixture database with SQL and then build, so each edit must come before the Build
 * it is meant to affect. The copy number decides masking, routing text and whether the lists are
 * printed at all.
 */
#include <gtest/gtest.h>

#include "common/Text.h"
#include "reports/ContributionList.h"
#include "reports/ReportFixture.h"

using namespace wm;
using namespace wm::reporttest;

namespace {

// Fixture owning a report agency; db is a reference into it, so agency must stay declared before
// db or the reference would bind to an object not yet constructed.
class ContributionListTest : public ::testing::Test {
 protected:
  // Builds the model for one category code and copy number; the month and agency are always the
  // fixture's constants.
  ContributionListModel Build(const std::string& kind, int copy) {
    return BuildContributionList(agency.calc(), {kMonth, kind, kAgency, copy});
  }
  ReportAgency agency;
  Db& db = agency.db();
};

// Splits at each CRLF and always keeps the tail, so text without a CRLF gives one element and text
// ending in a CRLF gives a final empty element.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
    lines.push_back(text.substr(start, pos - start));
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

// Rule checked below: with flag "1" the last six characters become six asterisks, and non-empty
// text of six or fewer characters becomes exactly six asterisks, even "12345". Empty text stays
// empty, and any other flag, including an empty one, leaves the text alone. Characters, not bytes,
// are counted: the eight-character Chinese name keeps its first two.
TEST(HideWords, MasksTheLastSixCharactersOnlyForFlagOne) {
  struct Case {
    const char* text;
    const char* flag;
    const char* expected;
  } cases[] = {
      {"A123456789", "1", "A123******"},
      {"A123456789", "2", "A123456789"},
      {"0650315", "1", "0******"},
      {"123456", "1", "******"},
      {"12345", "1", "******"},
      {"", "1", ""},
      {"王大明測試四五六", "1", "王大******"},
      {"A123456789", "", "A123456789"},
  };
  for (const auto& c : cases) EXPECT_EQ(HideWords(c.text, c.flag), c.expected) << c.text << " / " << c.flag;
}

TEST(ReportFormats, ThousandsDatesAndMonths) {
  EXPECT_EQ(FormatThousands(0), "0");
  EXPECT_EQ(FormatThousands(999), "999");
  EXPECT_EQ(FormatThousands(1000), "1,000");
  EXPECT_EQ(FormatThousands(1234567), "1,234,567");
  EXPECT_EQ(FormatThousands(-1500), "-1,500");
  EXPECT_EQ(RocDateText("0650315"), "065年03月15日");
  EXPECT_EQ(RocDateText(""), "");
  EXPECT_EQ(WorkMonthText("11503"), "115年03月");
  EXPECT_EQ(ZeroPadded(46743, 8), "00046743");
  EXPECT_EQ(ZeroPadded(0, 8), "00000000");
  // The minus sign goes in front of the eight padded digits, so -150 comes out nine characters
  // long.
  EXPECT_EQ(ZeroPadded(-150, 8), "-00000150");
  EXPECT_EQ(AmountInWords(46743), "新台幣肆萬陸仟柒佰肆拾參元整");
}

// Every amount on the payment form must equal the matching entry of the fixture's money line for
// that category, and the words must spell the payable total. The counts come from the month's
// lists: the civil case has three participants, four changes and one self payment.
TEST_F(ContributionListTest, PaymentFormAmountsComeFromMoneyAndTheMonthsLists) {
  struct Case {
    const char* kind;
    const MoneyLine* money;
    int64_t persons, changes, selfPayments;
  } cases[] = {
      {"1", &CivilMoney(), 3, 4, 1},
      {"2", &TeacherMoney(), 1, 1, 0},
      {"3", &SoldierMoney(), 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto m = Build(c.kind, 1);
    const auto& a = m.amounts;
    EXPECT_TRUE(a.hasMoneyRow);
    EXPECT_EQ(a.persons, c.persons);
    EXPECT_EQ(a.changeCount, c.changes);
    EXPECT_EQ(a.selfPaymentCount, c.selfPayments);
    EXPECT_EQ(a.wholeTotal, c.money->a[0]);
    EXPECT_EQ(a.wholeEmployee, c.money->a[1]);
    EXPECT_EQ(a.wholeGovernment, c.money->a[2]);
    EXPECT_EQ(a.changeTotal, c.money->b[0]);
    EXPECT_EQ(a.changeEmployee, c.money->b[1]);
    EXPECT_EQ(a.changeGovernment, c.money->b[2]);
    EXPECT_EQ(a.carryTotal, c.money->c[0]);
    EXPECT_EQ(a.carryEmployee, c.money->c[1]);
    EXPECT_EQ(a.carryGovernment, c.money->c[2]);
    EXPECT_EQ(a.carryNote, c.money->note);
    EXPECT_EQ(a.selfPaymentTotal, c.money->d);
    EXPECT_EQ(a.payableTotal, c.money->e(0));
    EXPECT_EQ(a.payableEmployee, c.money->e(1));
    EXPECT_EQ(a.payableGovernment, c.money->e(2));
    EXPECT_EQ(m.totalInWords, AmountInWords(c.money->e(0)));
  }
  // The civil payable total spelled here is 46743; the civil second bar code below holds 17656 and
  // 29087, which add up to it.
  EXPECT_EQ(Build("1", 1).totalInWords, "新台幣肆萬陸仟柒佰肆拾參元整");
}

TEST_F(ContributionListTest, HeaderFieldsTitlesAndRoutingPerCopy) {
  const auto civil = Build("1", 1);
  EXPECT_EQ(civil.monthText, "作業月份：115年03月");
  EXPECT_EQ(civil.kindCode, "1");
  EXPECT_EQ(civil.levelCode, "C");
  EXPECT_EQ(civil.agencyName, kAgencyName);
  EXPECT_EQ(civil.agencyCode, kAgency);
  EXPECT_EQ(civil.title, "公務人員Tarvane繳費清單");
  EXPECT_EQ(civil.continuationTitle, "公務人員Tarvane繳費清單(異動資料續頁)");
  // The military title gets a second line after a CRLF, and keeps it on copy 3 as well.
  EXPECT_EQ(Build("3", 1).title, "公務人員Tarvane繳費清單\r\n(軍職人員專用)");
  EXPECT_EQ(Build("3", 3).title, "公務人員Tarvane繳費清單\r\n(軍職人員專用)");

  // Per copy: the routing line, the note text and the CP950 display width its lines are wrapped
  // to; copy 3 has no note, which width 0 marks.
  struct Case {
    int copy;
    const char* routing;
    const char* note;
    size_t width;
  } cases[] = {
      {1, "第一聯:由收款機關彙送公務人員Tarvane管理局", report_text::kNoteCopy1, 54},
      {2, "第二聯:由繳款機關留存", report_text::kNoteCopy2, 38},
      {3, "第三聯:由代收金融機構留存", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copy);
    const auto m = Build("1", c.copy);
    EXPECT_EQ(m.routing, c.routing);
    // Only copies 1 and 2 carry the full lists.
    EXPECT_EQ(m.fullList, c.copy != 3);
    if (c.width == 0) {
      EXPECT_EQ(m.routingNote, "");
      continue;
    }
    // The note must come wrapped onto more than one line, each no wider than the copy's width, and
    // the lines joined without their CRLFs must give back the note text unchanged.
    const auto lines = SplitCrLf(m.routingNote);
    EXPECT_GT(lines.size(), 1u);
    std::string joined;
    for (const auto& l : lines) {
      EXPECT_LE(Cp950Width(l), c.width) << l;
      joined += l;
    }
    EXPECT_EQ(joined, c.note);
    // Every line but the last is filled: the next character would not fit.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_GT(Cp950Width(lines[i]) + 2, c.width) << lines[i];
  }
}

// Expected codes: code1 is the month, "00" and the payable total padded to eight digits; code2 is
// two eight-digit amounts followed by eight zeros; code3 starts with the category code and a
// letter, C in the civil and teacher cases and A in the military one. Within a category the codes
// do not change with the copy.
TEST_F(ContributionListTest, BarCodesPerCategoryAndCopy) {
  // Taking the civil first code from the fixture's own payable total keeps this case in step with
  // the money data.
  const std::string e1 = ZeroPadded(CivilMoney().e(0), 8);
  struct Case {
    const char* kind;
    int copy;
    std::string code1, code2, code3;
  } cases[] = {
      {"1", 1, "1150300" + e1,
       "0001765600029087"
       "00000000",
       "1C3760000000"
       "0000000"
       "0"},
      {"1", 2, "1150300" + e1,
       "0001765600029087"
       "00000000",
       "1C3760000000"
       "0000000"
       "0"},
      {"1", 3, "1150300" + e1,
       "0001765600029087"
       "00000000",
       "1C3760000000"
       "0000000"
       "0"},
      {"2", 1,
       "11503"
       "00"
       "00019923",
       "00006973"
       "00012950"
       "00000000",
       "2C3760000000"
       "0000000"
       "0"},
      {"2", 3,
       "11503"
       "00"
       "00019923",
       "00006973"
       "00012950"
       "00000000",
       "2C3760000000"
       "0000000"
       "0"},
      {"3", 1,
       "11503"
       "00"
       "00018400",
       "00006425"
       "00011975"
       "00000000",
       "3A3760000000"
       "0000000"
       "0"},
      {"3", 2,
       "11503"
       "00"
       "00018400",
       "00006425"
       "00011975"
       "00000000",
       "3A3760000000"
       "0000000"
       "0"},
      {"3", 3,
       "11503"
       "00"
       "00018400",
       "00006425"
       "00011975"
       "00000000",
       "3A3760000000"
       "0000000"
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + std::to_string(c.copy));
    const auto b = Build(c.kind, c.copy).barcodes;
    EXPECT_EQ(b.code1, c.code1);
    EXPECT_EQ(b.code2, c.code2);
    EXPECT_EQ(b.code3, c.code3);
    // Fixed widths: 5 + 2 + 8 = 15 for code1, three eight-digit fields make 24 for code2, and
    // code3 is 20.
    EXPECT_EQ(b.code1.size(), 15u);
    EXPECT_EQ(b.code2.size(), 24u);
    EXPECT_EQ(b.code3.size(), 20u);
  }
}

// With the agency level set to "B", a military kind gives the letter A and any other kind gives
// the agency's B. On copies 1 and 2 the letter follows the tab, and on copy 3 it follows the row's
// money kind.
TEST(PaymentBarcodes, LetterFollowsTheTabOnCopiesOneAndTwoAndTheKindOnCopyThree) {
  const AgencyHeader agency{"376000000Q", "", "B"};
  struct Case {
    const char* tab;
    const char* moneyKind;
    int copy;
    const char* code3;
  } cases[] = {
      {"1", "1", 1, "1B376000000Q00000000"},
      {"1", "1", 3, "1B376000000Q00000000"},
      {"3", "3", 1, "3A376000000Q00000000"},
      {"3", "3", 2, "3A376000000Q00000000"},
      {"3", "3", 3, "3A376000000Q00000000"},
      // A military row printed on a civil template: copies 1 and 2 follow the
      // tab, copy 3 the row's kind.
      {"1", "3", 1, "3B376000000Q00000000"},
      {"1", "3", 3, "3A376000000Q00000000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakePaymentBarcodes("11503", c.tab, c.moneyKind, 1, 2, 3, agency, c.copy).code3, c.code3)
        << c.tab << c.moneyKind << c.copy;
  // Amounts fill the codes in argument order: the total 123 goes into code1, and the employee 45
  // and government 78 into code2.
  const auto b = MakePaymentBarcodes("09912", "1", "1", 123, 45, 78, agency, 1);
  EXPECT_EQ(b.code1,
            "09912"
            "00"
            "00000123");
  EXPECT_EQ(b.code2,
            "00000045"
            "00000078"
            "00000000");
}

// Each amount is clamped on its own: a negative one is written as eight zeros, while a positive
// one beside it keeps its digits, as the mixed-signs case shows. 99999999 is the largest amount
// eight digits hold. Every case is checked on all three copies.
TEST(PaymentBarcodes, KeepTheirFixedWidthsAndEncodeAmountsBelowZeroAsZeros) {
  const AgencyHeader agency{"376000000Q", "", "B"};
  struct Case {
    const char* name;
    int64_t total, employee, government;
    std::string code1, code2;
    const char* words;
  } cases[] = {
      {"negative", -150, -50, -100,
       "1150300"
       "00000000",
       "00000000"
       "00000000"
       "00000000",
       "新台幣負壹佰伍拾元整"},
      {"mixed signs", -150, 100, -250,
       "1150300"
       "00000000",
       "00000100"
       "00000000"
       "00000000",
       "新台幣負壹佰伍拾元整"},
      {"zero", 0, 0, 0,
       "1150300"
       "00000000",
       "00000000"
       "00000000"
       "00000000",
       "新台幣零元整"},
      {"eight digits", 99999999, 12345678, 87654321,
       "1150300"
       "99999999",
       "12345678"
       "87654321"
       "00000000",
       "新台幣玖仟玖佰玖拾玖萬玖仟玖佰玖拾玖元整"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int copy = 1; copy <= 3; ++copy) {
      const auto b = MakePaymentBarcodes("11503", "1", "1", c.total, c.employee, c.government, agency, copy);
      EXPECT_EQ(b.code1.size(), 15u) << b.code1;
      EXPECT_EQ(b.code2.size(), 24u) << b.code2;
      EXPECT_EQ(b.code3.size(), 20u) << b.code3;
      EXPECT_EQ(b.code1, c.code1);
      EXPECT_EQ(b.code2, c.code2);
      EXPECT_EQ(b.code1.find('-'), std::string::npos);
      EXPECT_EQ(b.code2.find('-'), std::string::npos);
    }
    // The words keep the sign.
    EXPECT_EQ(AmountInWords(c.total), c.words);
  }
}

TEST_F(ContributionListTest, ANegativeTotalPrintsZeroBarCodesAndNegativeWords) {
  // More returned than owed: (E) of the soldiers below zero.
  db.Exec("update MONEY set MSRMONY = -1234, MSSMONY = -434, MSDMONY = -800 where MKIND = '3'");
  // On every copy the -1234 total gives a zero amount in code1 and 24 zeros in code2, because the
  // two parts are negative too; code3 keeps its width of 20, and the words keep the minus sign.
  for (int copy = 1; copy <= 3; ++copy) {
    SCOPED_TRACE(copy);
    const auto m = Build("3", copy);
    EXPECT_EQ(m.amounts.payableTotal, -1234);
    EXPECT_EQ(m.barcodes.code1,
              "11503"
              "00"
              "00000000");
    EXPECT_EQ(m.barcodes.code2, std::string(24, '0'));
    EXPECT_EQ(m.barcodes.code3.size(), 20u);
    EXPECT_EQ(m.totalInWords, "新台幣負壹仟貳佰參拾肆元整");
  }
}

// Copy 1 passes identity numbers and birth dates through HideWords with flag "1", while copy 2
// prints them unchanged; names are the same on both. repage carries the copy number as text.
TEST_F(ContributionListTest, CopyOneMasksIdentityNumbersAndBirthDatesCopyTwoShowsThemWhole) {
  const auto masked = Build("1", 1);
  const auto whole = Build("1", 2);
  ASSERT_EQ(masked.changes.size(), 4u);
  ASSERT_EQ(whole.changes.size(), 4u);
  EXPECT_EQ(masked.repage, "1");
  EXPECT_EQ(whole.repage, "2");
  // The joiner (third printed row) has a birth date.
  EXPECT_EQ(whole.changes[2].idno, kCivilJoin);
  EXPECT_EQ(whole.changes[2].birth, "0880505");
  EXPECT_EQ(masked.changes[2].idno, "E100******");
  EXPECT_EQ(masked.changes[2].birth, "0******");
  // An empty birth date stays empty.
  EXPECT_EQ(masked.changes[0].birth, "");
  // Each masked identity number must equal the masked form of the whole one at the same index,
  // which also checks that both copies list the same rows in the same order.
  for (size_t i = 0; i < masked.changes.size(); ++i) {
    EXPECT_EQ(masked.changes[i].idno, HideWords(whole.changes[i].idno, "1"));
    EXPECT_EQ(masked.changes[i].name, whole.changes[i].name);
  }
  // Copy 3 carries the payment form alone.
  const auto third = Build("1", 3);
  EXPECT_TRUE(third.changes.empty());
  EXPECT_TRUE(third.grid.empty());
}

// Copy 2 lists the four civil changes in printed order, numbered from 1. The transfer has a zero
// total and the leaver a negative one of -1600.
TEST_F(ContributionListTest, ChangeRowsInThePrintedOrderWithTheirCodeTexts) {
  const auto m = Build("1", 2);
  ASSERT_EQ(m.changes.size(), 4u);
  struct Expected {
    const char* idno;
    const char* kindText;
    const char* reason;
    int64_t total;
  } expected[] = {
      {kCivilRaise, "俸點變更", "晉級", 681},
      {kCivilMove, "人員加入", "轉調", 0},
      {kCivilJoin, "人員加入", "初任", 8219},
      {kCivilQuit, "人員退離", "辭職", -1600},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.changes[i].seq, static_cast<int>(i) + 1);
    EXPECT_EQ(m.changes[i].idno, expected[i].idno);
    EXPECT_EQ(m.changes[i].kindText, expected[i].kindText);
    EXPECT_EQ(m.changes[i].reason, expected[i].reason);
    EXPECT_EQ(m.changes[i].total, expected[i].total);
  }
  EXPECT_EQ(m.changes[1].formerAgency, "3800000000");
  EXPECT_EQ(m.changes[2].levk, "1");
  EXPECT_EQ(m.changes[2].leve, "0800");
  EXPECT_EQ(m.changes[2].date, "1150316");
  EXPECT_EQ(m.changes[2].name, "吳新人");
}

// The grid has one line per fixed label, filled from TNOW: 50 lines for civil and teacher, 79 for
// military. The first civil line shows 2 persons and 31846, twice 15923. Entry 42, labelled 190,
// shows the one person at 5297, and labels without data show zero persons.
TEST_F(ContributionListTest, WholeMonthGridPairsTheFixedLabelsWithTnow) {
  const auto civil = Build("1", 1).grid;
  ASSERT_EQ(civil.size(), 50u);
  EXPECT_EQ(civil.front().label, "800  (770)");
  EXPECT_EQ(civil[38].label, "230  (  90)");
  EXPECT_EQ(civil.back().label, "140");
  EXPECT_EQ(civil[0].persons, 2);
  EXPECT_EQ(civil[0].amount, 31846);
  EXPECT_EQ(civil[42].label, "190");
  EXPECT_EQ(civil[42].persons, 1);
  EXPECT_EQ(civil[42].amount, 5297);
  EXPECT_EQ(civil[1].persons, 0);

  const auto military = Build("3", 2).grid;
  ASSERT_EQ(military.size(), 79u);
  EXPECT_EQ(military.front().label, "900");
  EXPECT_EQ(military.back().label, "130");
  EXPECT_EQ(military[0].amount, 20000);
  EXPECT_EQ(Build("2", 1).grid.size(), 50u);

  // Without a TNOW row every line is zero.
  db.Exec("delete from TNOW");
  for (const auto& line : Build("2", 1).grid) EXPECT_EQ(line.persons + line.amount, 0);
}

// With category 2's changes removed and its change amounts zeroed, the build must still succeed,
// giving an empty change list and zero change sums.
TEST_F(ContributionListTest, ACategoryWithoutChangesPrintsZeroSumsAndNoRows) {
  db.Exec("delete from CLIST where CKIND = '2'");
  db.Exec("update MONEY set MCRMONY = 0, MCSMONY = 0, MCDMONY = 0 where MKIND = '2'");
  const auto m = Build("2", 1);
  EXPECT_TRUE(m.changes.empty());
  EXPECT_EQ(m.amounts.changeCount, 0);
  EXPECT_EQ(m.amounts.changeTotal, 0);
  EXPECT_EQ(m.amounts.changeEmployee, 0);
  EXPECT_EQ(m.amounts.changeGovernment, 0);
}

// An agency built without money rows still yields a form: all amounts are zero, the words read
// zero, and code1 is the month, "00" and eight zeros. The agency code comes from the request,
// while the name stays empty.
TEST(ContributionListEmpty, AMonthWithoutMoneyRowsGivesZerosAndAFormWithoutAmounts) {
  ReportAgency empty(false);
  const auto m = BuildContributionList(empty.calc(), {kMonth, "1", kAgency, 1});
  EXPECT_FALSE(m.amounts.hasMoneyRow);
  EXPECT_EQ(m.amounts.payableTotal, 0);
  EXPECT_EQ(m.totalInWords, "新台幣零元整");
  EXPECT_EQ(m.barcodes.code1,
            "1150300"
            "00000000");
  EXPECT_TRUE(m.changes.empty());
  EXPECT_EQ(m.agencyCode, kAgency);
  EXPECT_EQ(m.agencyName, "");
}
