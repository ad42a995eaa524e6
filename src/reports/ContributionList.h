#pragma once
// The printed contribution list (繳費清單) of one category and one copy: the
// payment form with its amounts and bar codes, the whole-month grid and the
// month's changes. The model holds every text and number the page shows; the
// renderer only lays it out and numbers the pages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/CalcDM1.h"
#include "common/WorkMonth.h"
#include "reports/ReportData.h"
#include "store/Db.h"

namespace wm {

namespace report_text {
inline constexpr const char* kTitle = "公務人員Tarvane繳費清單";
inline constexpr const char* kTitleMilitary = "公務人員Tarvane繳費清單\r\n(軍職人員專用)";
inline constexpr const char* kTitleContinued = "公務人員Tarvane繳費清單(異動資料續頁)";
inline constexpr const char* kContinued = "續前頁";
inline constexpr const char* kRoutingCopy1 = "第一聯:由收款機關彙送公務人員Tarvane管理局";
inline constexpr const char* kRoutingCopy2 = "第二聯:由繳款機關留存";
inline constexpr const char* kRoutingCopy3 = "第三聯:由代收金融機構留存";
inline constexpr const char* kNoteCopy1 =
    "本繳費清單如有2頁以上，請收款行庫於第1頁加蓋收款章戳後，將第1聯全部頁數彙送公務人員Tarvane管理局。";
inline constexpr const char* kNoteCopy2 = "本聯個人資料供貴機關(學校)核帳使用，請依個人資料保護法相關規範妥善保管。";
inline constexpr size_t kNoteCopy1Width = 54;
inline constexpr size_t kNoteCopy2Width = 38;
inline constexpr const char* kSectionPaymentForm = "一、繳費存款單";
inline constexpr const char* kSectionWholeMonth = "二、整月繳費清單";
inline constexpr const char* kSectionChanges = "三、本月份異動資料(本欄不敷使用時，請使用次頁)";
inline constexpr const char* kCarryReasonPrompt = "（Ｃ）請填寫補繳抵扣原因";
inline constexpr const char* kTotalInWordsLabel = "總計實繳金額\n(E)(以大寫書寫)";
}  // namespace report_text

// The printed change list's order, as the statement gives it.
inline constexpr const char* kPrintedChangeListSql =
    "SELECT * FROM CLIST,KEYN WHERE CKIND = :KIND AND KCDE_1 = 'C3' AND CUPDK = KCDE_2 "
    "ORDER BY CUPDK,CADDK,CLEVM DESC,CLEVK2,CIDNO";

// Amounts of the payment form: the category's MONEY row of the month and the
// counts of the whole-month list and the change list.
struct PaymentAmounts {
  bool hasMoneyRow = false;
  int64_t persons = 0;  // 本月繳費總人數: SUM(MNOWS) of the category's MONTHLY rows
  int64_t wholeTotal = 0, wholeEmployee = 0, wholeGovernment = 0;     // (A) MMRMONY, MMSMONY, MMDMONY
  int64_t changeCount = 0;                                            // 本月異動筆數: the category's CLIST rows
  int64_t changeTotal = 0, changeEmployee = 0, changeGovernment = 0;  // (B) MCRMONY, MCSMONY, MCDMONY
  int64_t carryTotal = 0, carryEmployee = 0, carryGovernment = 0;     // (C) MLRMONY, MLSMONY, MLDMONY
  std::string carryNote;                                              // MLNOTE
  int64_t selfPaymentCount = 0;                                       // the category's NUR_CLIST rows
  int64_t selfPaymentTotal = 0;                                       // (D) MNSMONY
  int64_t payableTotal = 0, payableEmployee = 0, payableGovernment = 0;  // (E) MSRMONY, MSSMONY, MSDMONY
};
// The amounts of category kind: those of its MONEY row of the month (zeros
// without one) and the counts of the computed lists in db.
PaymentAmounts ReadPaymentAmounts(Db& db, const std::optional<MoneyRow>& money, const std::string& kind);

// "新台幣" + the amount in capital numerals + "元整".
std::string AmountInWords(int64_t amount);

// The three Code 39 texts of the payment form (no check character). Their
// widths are fixed (15, 24 and 20 characters): the collecting bank reads the
// amounts at fixed positions.
struct PaymentBarcodes {
  std::string code1;  // month (5 digits), "00", (E) total (8 digits)
  std::string code2;  // (E) employee (8), (E) government (8), "00000000"
  std::string code3;  // MKIND, level letter, agency code, "0000000", "0"
};
// tabKind is the category of the tab (template), moneyKind the MKIND of the
// MONEY row printed on it; copy is 1, 2 or 3.
PaymentBarcodes MakePaymentBarcodes(const WorkMonth& month, const std::string& tabKind, const std::string& moneyKind,
                                    int64_t payableTotal, int64_t payableEmployee, int64_t payableGovernment,
                                    const AgencyHeader& agency, int copy);
// An amount as n digits with leading zeros; a negative amount keeps its sign
// in front ("-" + n digits).
std::string ZeroPadded(int64_t value, int digits);
// An amount of a payment bar code: 8 digits with leading zeros. A payment
// code never carries a sign: an amount below zero (money to be returned) is
// encoded as zeros, nothing to collect; the printed words keep 負.
std::string BarcodeAmount(int64_t value);

// One line of the printed whole-month grid.
struct WholeMonthGridLine {
  std::string label;    // the fixed salary-point label
  int64_t persons = 0;  // TNk
  int64_t amount = 0;   // TSk
};
// The fixed labels of the printed grid: 50 for categories 1 and 2, 79 for 3.
const std::vector<std::string>& WholeMonthGridLabels(std::string_view kind);
// The labels paired with TN1/TS1 ... of the category's TNOW row (zeros when
// there is none).
std::vector<WholeMonthGridLine> ReadWholeMonthGrid(Db& db, const std::string& kind);

// One change row, as printed and as listed on the change-list screen.
struct ChangeListRow {
  int seq = 0;                                      // 序號, from 1
  std::string kindText;                             // 異動類別: KEYN C3 text of CUPDK
  std::string upd, addk;                            // CUPDK, CADDK
  std::string idno;                                 // 身分證號 (masked on copy 1)
  std::string birth;                                // 出生年月日, CBIRD as stored (masked on copy 1)
  std::string month;                                // CPRDT
  std::string levk, leve;                           // 俸點類別 and 薪俸點 after the change: CLEVK2, CLEVE2
  std::string levkBefore, leveBefore;               // before the change: CLEVK1, CLEVE1
  std::string name;                                 // CNAME
  int64_t days = 0;                                 // CDAYS
  int64_t total = 0, employee = 0, government = 0;  // CREAL, CSMON, CDMON
  std::string date;                                 // 生效日期, CDATE
  std::string reason;                               // 異動原因, CNOTE2
  std::string formerAgency;                         // CNOTE1
};
// The category's change rows read by sql (a "SELECT * FROM CLIST,KEYN" statement
// with the parameter :KIND), numbered from 1; flag is the REPAGE value given to
// HIDEWORDS for the identity number and the birth date.
std::vector<ChangeListRow> ReadChangeRows(Db& db, const std::string& sql, const std::string& kind,
                                          const std::string& flag);
// The category's change rows in the printed order; flag is the REPAGE value
// given to HIDEWORDS for the identity number and the birth date.
std::vector<ChangeListRow> ReadPrintedChangeList(Db& db, const std::string& kind, const std::string& flag = "2");

struct ContributionListRequest {
  WorkMonth month;         // the work month
  std::string kind;        // category of the tab, "1" to "3"
  std::string agencyCode;  // the operating agency
  int copy = 1;            // 1, 2 or 3
};

struct ContributionListModel {
  int copy = 1;
  std::string kind;    // the tab's category
  std::string repage;  // "1" copy 1 (masked), "2" otherwise
  std::string title;   // HEAD: lines separated by CR LF
  std::string continuationTitle;
  std::string continuedMark;  // 續前頁
  bool fullList = true;       // copies 1 and 2: grid and changes; copy 3: payment form only

  // Header
  std::string month;       // YYYMM
  std::string monthText;   // "作業月份：YYY年MM月"
  std::string kindCode;    // 身分別代號 (MKIND)
  std::string levelCode;   // 政府別代號 (Code4)
  std::string agencyName;  // 機關名稱
  std::string agencyCode;  // 機關代碼

  // 一、繳費存款單
  PaymentAmounts amounts;
  std::string totalInWords;
  PaymentBarcodes barcodes;
  std::string routing;      // 第x聯:...
  std::string routingNote;  // wrapped with CR LF ("" on copy 3)

  // 二、整月繳費清單 and 三、本月份異動資料 (empty on copy 3)
  std::vector<WholeMonthGridLine> grid;
  std::vector<ChangeListRow> changes;
};

// The list from the computed tables in db and the category's MONEY row.
ContributionListModel BuildContributionList(Db& db, const ContributionListRequest& request,
                                            const std::optional<MoneyRow>& money);
// The same over the calculation module's connection and MONEY rows.
ContributionListModel BuildContributionList(TCalcDM1& calc, const ContributionListRequest& request);

// Routing text and wrapped note of a copy.
std::string RoutingText(int copy);
std::string RoutingNote(int copy);

}  // namespace wm
