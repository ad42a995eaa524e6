/*
 * Renders contribution lists, table reports and bar codes from a ReportAgency fixture, and checks
 * what actually comes out. PDFs exported through ReportOutput are read back with pdftotext as
 * squeezed text, as word boxes or as a page count. Payment-form pages are rendered to images whose
 * Code 39 symbols zbarimg decodes. Each RenderTest builds a model with Model for a category and
 * copy, wraps it in a document and exports it; page counts are checked both on the document's
 * PageCount and on the file. Tests skip when a needed tool is missing.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <regex>

#include "app_ui/UiTestSupport.h"
#include "reports/ContributionList.h"
#include "reports/ReportFixture.h"
#include "reports/ui/Code39.h"
#include "reports/ui/ContributionListDocument.h"
#include "reports/ui/ReportSections.h"
#include "reports_ui/ReportUiSupport.h"

using namespace wm;
using namespace wm::reporttest;
using namespace wm::reportui;
namespace fs = std::filesystem;

namespace {

// agency is declared before db, which refers to agency's database, so the reference is bound to a
// live object.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    // A skip inside SetUp also skips the test body, so every RenderTest needs pdftotext.
    if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
  // The contribution list of kMonth and kAgency for the given category and copy number.
  ContributionListModel Model(const std::string& kind, int copy) {
    return BuildContributionList(agency.calc(), {kMonth, kind, kAgency, copy});
  }
  // Exports to a file in the temporary folder and returns its text with blank runs squeezed, so
  // expected phrases match whatever spacing pdftotext used.
  std::string Pdf(const ReportDocument& doc, const std::string& name) {
    const fs::path file = folder / name;
    ReportOutput::ExportPdf(doc, QString::fromStdString(file.string()));
    return Squeeze(PdfText(file));
  }
  ReportAgency agency;
  Db& db = agency.db();
  test::TempFolder folder{"wm_render"};
};

// Adds n change rows of category kind.
void AddChanges(Db& db, const std::string& kind, int n) {
  for (int i = 0; i < n; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "P1%08d", i);
    AddChange(db, {kind, id, "測試員", "2", "C", "0800101", "", "", "1", "0190", 5297, 10, 1000 + i, 350, 650 + i,
                   "1150310", "", "初任"});
  }
}

}  // namespace

// Copy 1 prints the change rows' identity number E100000004 and the value 0880505 only masked, as
// E100****** and 0******, which the two final checks confirm.
TEST_F(RenderTest, CopyOnePdfCarriesTheFormTheGridAndMaskedChanges) {
  const std::string text = Pdf(ContributionListDocument({Model("1", 1)}), "copy1.pdf");
  for (const char* expected : {"公務人員Tarvane繳費清單",
                               "作業月份：115年03月",
                               "身分別代號：1",
                               "政府別代號：C",
                               "機關名稱：測試市政府",
                               "機關代碼：3760000000",
                               "一、繳費存款單",
                               "本月繳費總人數",
                               "整月繳費總額(A)",
                               "異動繳費總額(B)",
                               "(C) 補繳(退還)上月欠溢繳金額",
                               "（Ｃ）請填寫補繳抵扣原因",
                               "上月少繳",
                               "(D) 育嬰留職停薪全額自繳總額",
                               "合計(E)",
                               "46,743",
                               "17,656",
                               "29,087",
                               "新台幣肆萬陸仟柒佰肆拾參元整",
                               "收款機構蓋章(含收款日期)",
                               "機關首長：",
                               "會辦單位：",
                               "承辦單位：",
                               "電話：",
                               "115030000046743",
                               "000176560002908700000000",
                               "1C376000000000000000",
                               "第一聯:由收款機關彙送公務人員Tarvane管理局",
                               "二、整月繳費清單",
                               "800 (770)",
                               "31,846",
                               "三、本月份異動資料(本欄不敷使用時，請使用次頁)",
                               "E100******",
                               "0******",
                               "吳新人",
                               "8,219",
                               "3800000000",
                               "第1頁 共1頁"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  EXPECT_EQ(text.find("E100000004"), std::string::npos);
  EXPECT_EQ(text.find("0880505"), std::string::npos);
}

// Copy 2 prints those values whole, with no mask anywhere. Copy 3 is one page holding the payment
// form alone, without list sections two and three.
TEST_F(RenderTest, CopyTwoShowsIdentityNumbersWholeAndCopyThreeIsTheFormAlone) {
  const std::string second = Pdf(ContributionListDocument({Model("1", 2)}), "copy2.pdf");
  EXPECT_NE(second.find("E100000004"), std::string::npos);
  EXPECT_NE(second.find("0880505"), std::string::npos);
  EXPECT_NE(second.find("第二聯:由繳款機關留存"), std::string::npos);
  EXPECT_EQ(second.find("******"), std::string::npos);

  const fs::path file = folder / "copy3.pdf";
  ReportOutput::ExportPdf(ContributionListDocument({Model("3", 3)}), QString::fromStdString(file.string()));
  const std::string third = Squeeze(PdfText(file));
  EXPECT_EQ(PdfPages(file), 1);
  EXPECT_NE(third.find("(軍職人員專用)"), std::string::npos);
  EXPECT_NE(third.find("第三聯:由代收金融機構留存"), std::string::npos);
  EXPECT_NE(third.find("3A376000000000000000"), std::string::npos);
  EXPECT_EQ(third.find("二、整月繳費清單"), std::string::npos);
  EXPECT_EQ(third.find("三、本月份異動資料"), std::string::npos);
}

namespace {

struct PdfWord {
  double xMin, yMin, xMax, yMax;  // points from the page's top-left corner
  std::string text;
};

// The words of page 1 with their boxes (pdftotext -bbox).
std::vector<PdfWord> PdfWords(const fs::path& pdf) {
  // -f 1 -l 1 limits the output to page 1, and -bbox writes each word as a <word> element with its
  // box, which the regex reads.
  const std::string html = Shell("pdftotext -bbox -enc UTF-8 -f 1 -l 1 '" + pdf.string() + "' - 2>/dev/null");
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<PdfWord> words;
  for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
    words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  return words;
}

// Characters used only in the test notes.
const std::string kNoteMarks = "甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥";

// Steps through kNoteMarks three bytes at a time, since each of its characters takes three bytes
// in UTF-8. Count finds non-overlapping matches, so "甲乙甲" gives 3.
size_t Marks(const std::string& text) {
  size_t n = 0;
  for (size_t i = 0; i + 3 <= kNoteMarks.size(); i += 3) n += Count(text, kNoteMarks.substr(i, 3));
  return n;
}

// Cycles through the 22 characters of kNoteMarks: Repeated(3) is 甲乙丙, and character 23 wraps back
// to 甲.
std::string Repeated(size_t characters) {
  std::string out;
  for (size_t i = 0; i < characters; ++i) out += kNoteMarks.substr((i % (kNoteMarks.size() / 3)) * 3, 3);
  return out;
}

}  // namespace

// Each note is stored in MONEY for kind 1 and rendered, and every word containing a mark must lie
// inside CarryNoteArea. The cases are a short note, three lines, three lines filled with 39 and 40
// marks, 120 marks in one run, and a Latin run with no break point.
TEST_F(RenderTest, TheCarryOverReasonStaysInsideItsBox) {
  struct Case {
    const char* name;
    std::string note;
  } cases[] = {
      {"one short line", "甲乙丙丁"},
      {"three lines", "甲乙丙丁戊\n己庚辛壬癸\n子丑寅卯辰"},
      {"three full lines", Repeated(39) + "\n" + Repeated(39) + "\n" + Repeated(40)},
      {"120 characters", Repeated(120)},
      {"a long word",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
       "甲乙丙丁"},
  };
  // 254 units make an inch of 72 points, so a unit is a tenth of a millimetre; 1000 units are
  // about 283.5 points.
  constexpr double kPointsPerUnit = 72.0 / 254.0;
  constexpr double kTolerance = 0.25;  // points, for rounding
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.Exec("update MONEY set MLNOTE = :n where MKIND = '1'", {{":n", c.note}});
    ContributionListDocument doc({Model("1", 1)});
    const QRectF box = doc.CarryNoteArea();
    const fs::path file = folder / "note.pdf";
    ReportOutput::ExportPdf(doc, QString::fromStdString(file.string()));
    size_t marks = 0;
    for (const PdfWord& w : PdfWords(file)) {
      // Words without marks are other text on the page and are left unchecked.
      if (Marks(w.text) == 0) continue;
      marks += Marks(w.text);
      EXPECT_GE(w.xMin, box.left() * kPointsPerUnit - kTolerance) << w.text;
      EXPECT_LE(w.xMax, box.right() * kPointsPerUnit + kTolerance) << w.text;
      EXPECT_GE(w.yMin, box.top() * kPointsPerUnit - kTolerance) << w.text;
      EXPECT_LE(w.yMax, box.bottom() * kPointsPerUnit + kTolerance) << w.text;
    }
    // Every character of the note is printed.
    EXPECT_EQ(marks, Marks(c.note));
  }
}

// The page formula takes 81 rows: the first page holds first rows and each further page holds
// more. With first = 20 and more = 30, that gives 1 + (61 + 29) / 30 = 4 pages.
TEST_F(RenderTest, LongChangeListsContinueOnPagesWithTheContinuationTitle) {
  AddChanges(db, "2", 80);
  const auto model = Model("2", 1);
  ContributionListDocument doc({model});
  const int first = doc.FirstPageRows(model);
  const int more = ContributionListDocument::ContinuationRows();
  const int expectedPages = 1 + (81 - first + more - 1) / more;
  ASSERT_GT(expectedPages, 1);
  EXPECT_EQ(doc.PageCount(), expectedPages);
  const fs::path file = folder / "long.pdf";
  ReportOutput::ExportPdf(doc, QString::fromStdString(file.string()));
  EXPECT_EQ(PdfPages(file), expectedPages);
  const std::string text = Squeeze(PdfText(file));
  // Each continuation page carries the continuation title and 續前頁 once, so both appear pages − 1
  // times.
  EXPECT_EQ(Count(text, "公務人員Tarvane繳費清單(異動資料續頁)"), static_cast<size_t>(expectedPages - 1));
  EXPECT_EQ(Count(text, "續前頁"), static_cast<size_t>(expectedPages - 1));
  EXPECT_NE(text.find("第" + std::to_string(expectedPages) + "頁 共" + std::to_string(expectedPages) + "頁"),
            std::string::npos);
  // Every row is printed once: the masked identity numbers of all 80.
  EXPECT_EQ(Count(text, "P100******"), 80u);
}

// Three categories of one page each: the document has 3 pages, yet each page is numbered 第1頁 共1頁
// within its own list.
TEST_F(RenderTest, ListsOfSeveralCategoriesNumberTheirPagesSeparately) {
  ContributionListDocument doc({Model("1", 1), Model("2", 1), Model("3", 3)});
  EXPECT_EQ(doc.PageCount(), 3);
  const std::string text = Pdf(doc, "three.pdf");
  EXPECT_EQ(Count(text, "第1頁 共1頁"), 3u);
}

TEST_F(RenderTest, PaymentFormBarCodesScanBackToTheirTexts) {
  if (!HasTool("zbarimg")) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  struct Case {
    const char* kind;
    int copy;
  } cases[] = {{"1", 1}, {"3", 2}, {"2", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + std::to_string(c.copy));
    const auto model = Model(c.kind, c.copy);
    ContributionListDocument doc({model});
    // Page 0 at 300 dots per inch; scale turns units into pixels, so 254 units become 300 pixels.
    const QImage page = RenderPageImage(doc, 0, 300);
    // The bar-code area alone, so that nothing else on the page is read.
    const QRectF area = doc.BarcodeArea();
    const double scale = 300 / 254.0;
    const QImage crop =
        page.copy(QRectF(area.x() * scale, area.y() * scale, area.width() * scale, area.height() * scale).toRect());
    const fs::path file = folder / ("codes_" + std::string(c.kind) + std::to_string(c.copy) + ".png");
    ASSERT_TRUE(crop.save(QString::fromStdString(file.string())));
    auto codes = ScanCode39(file);
    // Sorting both sides compares the three codes as a set, whatever order zbarimg reports them
    // in.
    std::sort(codes.begin(), codes.end());
    std::vector<std::string> expected = {model.barcodes.code1, model.barcodes.code2, model.barcodes.code3};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected);
  }
}

// Removing the two quiet zones and adding back the gap missing after the stop character leaves 17
// equal slots. For example, 17 × 14 − 1 = 237 modules between the quiet zones gives 14 per
// character.
TEST(Code39, EncodesWithoutCheckCharacterAndRefusesCharactersOutsideItsSet) {
  const Code39Symbol symbol("115030000046743");
  ASSERT_TRUE(symbol.IsValid()) << symbol.error();
  // 15 characters plus start and stop, 13 modules each with a 1-module gap
  // (ratio 2:1 or more), plus the two quiet zones: no 18th character.
  const double perCharacter = (symbol.Modules() - 2 * kCode39QuietZone + 1) / 17.0;
  EXPECT_GE(perCharacter, 13.0);
  EXPECT_LE(perCharacter, 16.0);
  // * is the Code 39 start and stop character, not data, and Chinese characters lie outside the
  // set.
  EXPECT_FALSE(Code39Symbol("A*B").IsValid());
  EXPECT_FALSE(Code39Symbol("新台幣").IsValid());
}

// Each report is rendered as a TableDocument in its own orientation and must fit one page. The
// DIFF row gives the back-pay report its single row.
TEST_F(RenderTest, ListReportsPrintTheirTitlesColumnsAndTotals) {
  struct Case {
    const char* name;
    std::vector<TableReportSection> sections;
    QPageLayout::Orientation orientation;
    std::vector<std::string> expected;
  };
  db.Exec(
      "insert into DIFF values ('0800', 'A100000002', '某人', '11501', '1', '1', 53075, '0', 16200, 5670, "
      "10530, 15923, 5573, 10350)");
  std::vector<Case> cases = {
      {"roster",
       {RosterSection(BuildRoster(db, kMonth, "1", kAgency))},
       QPageLayout::Portrait,
       {"公務人員Tarvane參加人員名冊", "身分證字號", "出生日期", "加入日期", "機關別：3760000000 測試市政府",
        "身分別：公務人員", "政府別：C 縣市政府", "A123456789", "065年03月15日", "人數：3", "合計：37,143"}},
      {"details",
       DetailSections(BuildDetailList(db, kMonth, "1", kAgency)),
       QPageLayout::Landscape,
       {"整月清單公自繳明細", "異動清單公自繳明細", "本俸額", "106,150", "35,310", "俸薪點(前)類別", "補繳(退還)總額",
        "鄭晉級", "筆數：4", "合計：7,300", "個人自繳：2,555", "政府撥繳：4,745"}},
      {"selfpay",
       {SelfPaymentSection(BuildSelfPaymentDetail(db, "1"), kMonth)},
       QPageLayout::Landscape,
       {"育嬰全額自繳明細", "案號", "繳費起日", "11501376000000000001", "加入", "續繳", "筆數：1", "合計：2,000"}},
      {"backpay",
       {BackPaySection(BuildBackPayDetail(db, "1"))},
       QPageLayout::Landscape,
       {"補繳調薪差額明細", "補繳月份自115年01月至115年01月", "調薪後提撥總額", "政府撥繳差額", "整月", "277",
        "筆數：1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableDocument doc(c.sections, c.orientation);
    const std::string text = Pdf(doc, std::string(c.name) + ".pdf");
    for (const auto& e : c.expected) EXPECT_NE(text.find(e), std::string::npos) << e;
    EXPECT_NE(text.find("第1頁 共1頁"), std::string::npos);
  }
}

// pages is 150 rows divided by per, rounded up: per = 40 gives 4 pages. The section title repeats
// on every page, while the footer line appears only once.
TEST_F(RenderTest, LongListsBreakIntoPagesAndKeepTheirTotalsForTheLastPage) {
  TableReportSection s;
  s.title = QStringLiteral("測試清單");
  s.columns = {{QStringLiteral("序號"), 1, Qt::AlignRight}, {QStringLiteral("內容"), 3, Qt::AlignLeft}};
  for (int i = 1; i <= 150; ++i) s.rows.push_back({QString::number(i), QStringLiteral("第%1列").arg(i)});
  s.footerLines = {QStringLiteral("筆數：150")};
  TableDocument doc({s});
  const int per = doc.RowsPerPage(doc.sections()[0]);
  const int pages = (150 + per - 1) / per;
  ASSERT_GT(pages, 1);
  EXPECT_EQ(doc.PageCount(), pages);
  const std::string text = Pdf(doc, "table.pdf");
  EXPECT_EQ(Count(text, "測試清單"), static_cast<size_t>(pages));
  EXPECT_EQ(Count(text, "筆數：150"), 1u);
  EXPECT_NE(text.find("第150列"), std::string::npos);
  EXPECT_NE(text.find("共" + std::to_string(pages) + "頁"), std::string::npos);
}
