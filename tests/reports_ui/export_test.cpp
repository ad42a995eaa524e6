// The XLSX exports read back cell by cell: the computed columns keep their
// values in the workbook, numbers as numbers.
#include <gtest/gtest.h>

#include "app_ui/UiTestSupport.h"
#include "reports/DetailReports.h"
#include "reports/ReportFixture.h"
#include "reports/Rosters.h"
#include "reports_ui/XlsxCells.h"

using namespace wm;
using namespace wm::reporttest;
using reportui::XlsxSheet;
using Cells = std::vector<std::string>;

// Writes four tables to one workbook, each with its category column, and reads every sheet back
// through XlsxSheet. Cells compare as text, so a number must come back as its plain value, such as
// 106150, not a formatted string.
TEST(XlsxCells, DetailListsKeepEveryComputedValue) {
  ReportAgency agency;
  Db& db = agency.db();
  // One DIFF row gives the back-pay sheet a row. Its two triples are each a total and its two
  // parts: 16200 = 5670 + 10530 and 15923 = 5573 + 10350.
  db.Exec(
      "insert into DIFF values ('0800', 'A100000002', '某人', '11501', '1', '1', 53075, '0', 16200, 5670, 10530, "
      "15923, 5573, 10350)");
  test::TempFolder folder("wm_xlsx");
  const auto details = BuildDetailList(db, kMonth, "1", kAgency);
  const auto file = folder.path() / "lists.xlsx";
  WriteXlsx(file, {WithCategoryColumn(DetailWholeMonthTable(details), "1"),
                   WithCategoryColumn(DetailChangeTable(details), "1"),
                   WithCategoryColumn(BackPayTable(BuildBackPayDetail(db, "1")), "1"),
                   WithCategoryColumn(SelfPaymentTable(BuildSelfPaymentDetail(db, "1")), "1")});

  const XlsxSheet whole(file, 1);
  // Rows() is the highest row number seen, here a header row and three grade rows.
  EXPECT_EQ(whole.Rows(), 4);
  EXPECT_EQ(whole.At(1, 4), "本俸額");
  EXPECT_EQ(whole.At(1, 15), "身分別");
  // 本俸額 is twice MLEVM (53075, 36000, 17655); 合計 and the sums are the
  // amounts times the persons of the month.
  EXPECT_EQ(whole.Row(2, 15), (Cells{"11503", "0800", "0770", "106150", "15923", "5573", "10350", "2", "0", "0", "2",
                                     "31846", "11146", "20700", "公務人員"}));
  // This grade has no person this month, so its three sums are 0 while its amounts still show.
  EXPECT_EQ(whole.Row(3, 15), (Cells{"11503", "0535", "0430", "72000", "10800", "3780", "7020", "0", "0", "0", "0", "0",
                                     "0", "0", "公務人員"}));
  // One person here, so the sums equal the amounts, and 5297 = 1855 + 3442. In row 2 the count of
  // 2 doubles them: 2 × 15923 = 31846.
  EXPECT_EQ(whole.Row(4, 15), (Cells{"11503", "0190", "", "35310", "5297", "1855", "3442", "2", "0", "1", "1", "5297",
                                     "1855", "3442", "公務人員"}));

  const XlsxSheet changes(file, 2);
  // A header and four change rows; the first and the last are checked.
  EXPECT_EQ(changes.Rows(), 5);
  EXPECT_EQ(changes.Row(2, 13), (Cells{"11503", "俸點變更", kCivilRaise, "鄭晉級", "1", "0190", "1", "0535", "681",
                                       "238", "443", "晉級", "公務人員"}));
  // A leaving carries negative amounts that still add up: -560 + -1040 = -1600.
  EXPECT_EQ(changes.Row(5, 13), (Cells{"11503", "人員退離", kCivilQuit, "孫離職", "1", "0190", "1", "0190", "-1600",
                                       "-560", "-1040", "辭職", "公務人員"}));

  // The differences are after minus before.
  const XlsxSheet backPay(file, 3);
  // Worked numbers: 16200 − 15923 = 277, 5670 − 5573 = 97 and 10530 − 10350 = 180.
  EXPECT_EQ(backPay.Row(2, 16), (Cells{"A100000002", "某人", "11501", "0800", "1", "整月", "16200", "5670", "10530",
                                       "15923", "5573", "10350", "277", "97", "180", "公務人員"}));

  const XlsxSheet selfPay(file, 4);
  // The 20-digit case number must come back digit for digit, which a double-precision number cell
  // could not hold.
  EXPECT_EQ(selfPay.Row(2, 15), (Cells{"11501376000000000001", "11503", kSelfPayer, "衛育嬰", "加入", "續繳", "1",
                                       "0190", "31", "1150301", "1150331", "2000", "2000", "育嬰", "公務人員"}));
}
