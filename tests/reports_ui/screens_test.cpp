/*
 * Tests the report menu screen (WF2030) and each screen it opens for a work month. Covered are
 * month checks, which options are offered, roster and change-list previews, carry-over entry,
 * three-copy printing, PDF, CSV and xlsx export, the back-pay adjustment and its period dialog.
 * The fixture builds an agency with three joinings and registers the calculation module as a
 * follower of the data module, so later changes mark a month stale. Preview sets the month and
 * option, queues a handler with the prompter and presses 確定; the handler then runs inside the
 * modal screen. TearDown clears the static print hook and upload reminder so one test's hooks
 * never reach the next.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>

#include "ui/RocDateEdit.h"
#include "app_ui/UiTestSupport.h"
#include "calc/CalcDM1.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "reports/ReportMenu.h"
#include "reports/ui/ContributionListDocument.h"
#include "reports/ui/uMNowsShow.h"
#include "reports/ui/uWF2030.h"
#include "reports/ui/uWF2032.h"
#include "reports/ui/uWF2034.h"
#include "reports/ui/uWF2035.h"
#include "reports/ui/uWF2037.h"
#include "reports/ui/uWF2038.h"
#include "reports/ui/uWF2039.h"
#include "reports_ui/ReportUiSupport.h"
#include "reports_ui/XlsxCells.h"
#include "store/Schema.h"

using namespace wm;
using namespace wm::test;
namespace fs = std::filesystem;

namespace {

// An agency with people posted in the work month 11305, the calculation
// module following it, and the report menu over both.
class ReportScreens : public ::testing::Test {
 protected:
  // App() comes first so the application object exists before any widget or fixture work.
  void SetUp() override {
    App();
    // The follower is attached before any joining is added, so it sees every change; TearDown
    // detaches it before the fixture is destroyed.
    f.dm().AddFollower(&calc);
    // The joinings below need an agency that may work, so SetUp stops here if it cannot.
    ASSERT_TRUE(f.MakeAgency().WorkAllowed());
    f.AddJoining(f.Id(1), "1130401");  // retroactive joining: a change row
    // The same Joining is reused, so fields not reassigned for the educator keep the values set
    // for the second person.
    AgencyFixture::Joining j;
    j.leve = "0220";
    j.name = "李美麗";
    f.AddJoining(f.Id(2), "1130501", j);  // joined on the 1st: the whole month
    j.kind = "2";
    j.leve = "0200";
    j.name = "張老師";
    f.AddJoining(f.Id(3), "1130516", j);  // an educator joining in the month
  }
  // Both hooks are static, so a test that installs one would otherwise leave it for the next test.
  void TearDown() override {
    ReportOutput::SetPrintHook(nullptr);
    TWF2032Frm::SetUploadReminder(nullptr);
    f.dm().RemoveFollower(&calc);
  }

  // Runs the menu's preview for option with the month; handler works the
  // option's screen.
  void Preview(int option, const std::string& month, std::function<int(QDialog&)> handler) {
    // The menu lives only for this call; its screens open modally from the click, so everything
    // the test checks must happen in the handler.
    TWF2030Frm menu(f.dm(), calc);
    Child<RocDateEdit>(menu, "MaskEdit1")->SetValue(month);
    menu.SetItemIndex(option);
    // The handler must be queued before the click because the option's screen blocks inside Click;
    // an empty handler queues nothing.
    if (handler) prompter->OnDialog(std::move(handler));
    Click(menu, "BitBtn1");
  }

  static std::string LabelText(QWidget& w, const char* name) { return Child<QLabel>(w, name)->text().toStdString(); }
  // setText alone does not emit textEdited, so both signals are sent by hand to act as a clerk
  // typing and then leaving the field.
  static void Enter(QWidget& w, const char* name, const std::string& text) {
    auto* e = Child<QLineEdit>(w, name);
    e->setText(QString::fromStdString(text));
    emit e->textEdited(e->text());
    emit e->editingFinished();
  }

  AgencyFixture f;
  // Declared after f so the fixture exists when its session resolves the sala path; members are
  // built in declaration order.
  TCalcDM1 calc{f.session().Resolve(std::string_view("sala")).string()};
  PrompterScope prompter;
};

}  // namespace

TEST_F(ReportScreens, MenuRefusesAnIncompleteMonthAndAMonthWithoutSalaryTable) {
  TWF2030Frm menu(f.dm(), calc);
  EXPECT_EQ(menu.windowTitle().toStdString(), "報表列印<<WF2030Frm>>");
  // The second date field starts with this fixed value on a fresh menu.
  EXPECT_EQ(Child<RocDateEdit>(menu, "MaskEdit2")->Value(), "1130515");
  struct Case {
    const char* month;
    bool online;
    std::string message;
  } cases[] = {
      {"1130", true, "請輸入完整正確作業月份(例:113年05月)"},
      {"11313", true, "請輸入完整正確作業月份(例:113年05月)"},
      {"12105", true, NoSalaryTableMessage(true)},
      {"12105", false, "尚無該年度俸薪點資料"},
  };
  for (const auto& c : cases) {
    // The same month 12105 gives a different refusal depending on whether the session is online.
    f.session().online = c.online;
    Child<RocDateEdit>(menu, "MaskEdit1")->SetValue(c.month);
    Click(menu, "BitBtn1");
    EXPECT_EQ(prompter->LastMessage(), c.message) << c.month;
  }
  // Nothing was computed.
  EXPECT_EQ(f.CurrentMonthCount(), 0);
}

TEST_F(ReportScreens, BackPayOptionIsNotOfferedInThisBuild) {
  TWF2030Frm menu(f.dm(), calc);
  // Options 0 to 4 carry the texts of the matching ReportOption values; option 5 is checked
  // separately below.
  for (int i = 0; i < 5; ++i) {
    auto* r = Child<QRadioButton>(menu, ("RadioGroup1_" + std::to_string(i)).c_str());
    EXPECT_EQ(r->text().toStdString(), ReportOptionText(static_cast<ReportOption>(i)));
  }
  EXPECT_EQ(Child<QRadioButton>(menu, "RadioGroup1_1")->text().toStdString(),
            "整月清單、異動清單、繳費存款單(列印三聯)");
  EXPECT_FALSE(menu.BackPayShown());
  EXPECT_FALSE(Child<QRadioButton>(menu, "RadioGroup1_5")->isEnabled());
  // Asking for the hidden back-pay option is refused, so the index stays on another option.
  menu.SetItemIndex(5);
  EXPECT_NE(menu.ItemIndex(), 5);
  // With a date the back-pay text names that date's year, here 113 from 1130701.
  EXPECT_EQ(ReportOptionText(ReportOption::BackPay, "1130701"),
            "整月清單、異動清單、繳費存款單(僅供113年待遇調整補差額使用)");
}

TEST_F(ReportScreens, PreviewComputesAStaleMonthAndOpensTheRoster) {
  bool opened = false;
  Preview(3, "11305", [&](QDialog& d) {
    opened = true;
    EXPECT_EQ(d.windowTitle().toStdString(), "參加人員名冊預覽<<WF2034Frm>>");
    auto& roster = dynamic_cast<TWF2034Frm&>(d);
    // Both civil joiners pay the whole month; the educator joined on the 16th.
    const auto& civil = roster.Roster("1");
    EXPECT_EQ(civil.count, 2);
    // The educator joined on the 16th, so the educators' roster for the whole month is empty.
    EXPECT_EQ(roster.Roster("2").count, 0);
    auto* grid = Child<QTableView>(d, "grdList1_1");
    EXPECT_EQ(grid->model()->rowCount(), 2);
    // Row 0 is the 0220 joiner, since that row's amount is the higher one.
    EXPECT_EQ(grid->model()->index(0, 0).data().toString().toStdString(), f.Id(2));  // the higher amount first
    EXPECT_NE(LabelText(d, "lblFooter1").find("人數：2"), std::string::npos);
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(opened);
  // The preview computed the stale month as a side effect, leaving its money rows stored.
  EXPECT_TRUE(calc.IsMonthCurrent("11305"));
  EXPECT_TRUE(calc.ReadMoney("11305", "1").has_value());
}

TEST_F(ReportScreens, CarryOverEntryRecomputesPayableAtOnceAndSurvivesARecompute) {
  int64_t payable = 0;
  Preview(0, "11305", [&](QDialog& d) {
    const MoneyRow before = *calc.ReadMoney("11305", "1");
    // Each Enter stores its value at once, so the row read after these lines already reflects
    // them.
    Enter(d, "edtMLSMONY1", "100");
    Enter(d, "edtMLDMONY1", "-250");
    Child<QPlainTextEdit>(d, "memMLNOTE1")->setPlainText(QStringLiteral("四月少繳"));
    const MoneyRow after = *calc.ReadMoney("11305", "1");
    EXPECT_EQ(after.MLSMONY, 100);
    EXPECT_EQ(after.MLDMONY, -250);
    // The carry-over total is the sum of the two entries: 100 + (-250) = -150.
    EXPECT_EQ(after.MLRMONY, -150);
    EXPECT_EQ(after.MLNOTE, "四月少繳");
    EXPECT_EQ(after.MSSMONY, after.MMSMONY + after.MCSMONY + after.MNSMONY + 100);
    EXPECT_EQ(after.MSDMONY, after.MMDMONY + after.MCDMONY - 250);
    // The payable total drops by exactly the carry-over: before.MSRMONY - 150.
    EXPECT_EQ(after.MSRMONY, before.MSRMONY - 150);
    EXPECT_EQ(LabelText(d, "lblMLRMONY1"), "-150");
    EXPECT_EQ(LabelText(d, "lblMSRMONY1"), FormatThousands(after.MSRMONY));
    EXPECT_EQ(LabelText(d, "lblMSSMONY1"), FormatThousands(after.MSSMONY));
    payable = after.MSRMONY;
    d.accept();
    return int(QDialog::Accepted);
  });
  ASSERT_NE(payable, 0);

  // A new change makes the month stale; the next preview computes it again.
  f.AddJoining(f.Id(4), "1130520");
  EXPECT_FALSE(calc.IsMonthCurrent("11305"));
  Preview(0, "11305", [&](QDialog& d) {
    // The carry-over entries and note survive the recompute and are shown again in the fields.
    EXPECT_EQ(Child<QLineEdit>(d, "edtMLSMONY1")->text().toStdString(), "100");
    EXPECT_EQ(Child<QLineEdit>(d, "edtMLDMONY1")->text().toStdString(), "-250");
    EXPECT_EQ(Child<QPlainTextEdit>(d, "memMLNOTE1")->toPlainText().toStdString(), "四月少繳");
    const MoneyRow m = *calc.ReadMoney("11305", "1");
    EXPECT_EQ(m.MLRMONY, -150);
    // After recomputing, the payable total is again the component sums with the stored -150 added.
    EXPECT_EQ(m.MSRMONY, m.MMRMONY + m.MCRMONY + m.MNSMONY - 150);
    EXPECT_EQ(LabelText(d, "lblMSRMONY1"), FormatThousands(m.MSRMONY));
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(calc.IsMonthCurrent("11305"));
}

TEST_F(ReportScreens, ClosingStoresAPendingCarryOver) {
  Preview(0, "11305", [&](QDialog& d) {
    auto* e = Child<QLineEdit>(d, "edtMLSMONY2");
    e->setText(QStringLiteral("40"));
    // Only textEdited is sent, so the value is still pending when the screen closes.
    emit e->textEdited(e->text());  // typed, not yet left
    d.reject();
    return int(QDialog::Rejected);
  });
  // Closing the screen stores the pending carry-over for the second category.
  EXPECT_EQ(calc.ReadMoney("11305", "2")->MLSMONY, 40);
  EXPECT_TRUE(prompter->messages().empty());  // one copy: no reminder
}

TEST_F(ReportScreens, ChangeListShowsTheMonthPerCategory) {
  Preview(0, "11305", [&](QDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "本月異動清單預覽<<WF2032Frm>>");
    auto* tabs = Child<QTabWidget>(d, "PageControl1");
    // Three category tabs; index 2 is the military tab.
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2).toStdString(), "軍職人員");
    // Civil servants: four whole-month grids, the military tab five.
    EXPECT_NO_THROW(Child<QTableView>(d, "wwDBGrid1_4"));
    // Child throws std::logic_error when no widget has the name, so this shows the civil tab has
    // no fifth grid.
    EXPECT_THROW(Child<QTableView>(d, "wwDBGrid1_5"), std::logic_error);
    EXPECT_NO_THROW(Child<QTableView>(d, "wwDBGrid3_5"));
    EXPECT_EQ(LabelText(d, "lblNows1"), "2");
    const MoneyRow civil = *calc.ReadMoney("11305", "1");
    EXPECT_EQ(LabelText(d, "lblSumA1"), FormatThousands(civil.MMRMONY));
    // Change rows: the retroactive civil joiner and the educator.
    auto* changes = Child<QTableView>(d, "grdChange1");
    EXPECT_EQ(changes->model()->rowCount(), 2);
    // Change rows are sorted so the first row's first column holds "1".
    EXPECT_EQ(changes->model()->index(0, 0).data().toString().toStdString(), "1");
    EXPECT_EQ(LabelText(d, "lblBCount1"), "2");
    EXPECT_EQ(LabelText(d, "lblBTotal1"), FormatThousands(civil.MCRMONY));
    EXPECT_EQ(LabelText(d, "lblBCount2"), "1");
    // The third category has no change rows, so its count and total are both zero.
    EXPECT_EQ(LabelText(d, "lblBCount3"), "0");
    EXPECT_EQ(LabelText(d, "lblBTotal3"), "0");
    EXPECT_EQ(LabelText(d, "lblDCount1"), "0");
    return int(QDialog::Accepted);
  });
}

TEST_F(ReportScreens, DoubleClickListsTheParticipantsAtThatAmount) {
  Preview(0, "11305", [&](QDialog& d) {
    auto& screen = dynamic_cast<TWF2032Frm&>(d);
    // The 0220 row of the civil servants is in the last grid (220 and below).
    auto* grid = Child<QTableView>(d, "wwDBGrid1_4");
    int row = -1;
    // The row is found by its point value rather than a fixed index, because the grid's order
    // depends on amounts.
    for (int r = 0; r < grid->model()->rowCount(); ++r)
      if (grid->model()->index(r, 0).data().toString() == QStringLiteral("0220")) row = r;
    EXPECT_GE(row, 0);
    // Without the row, ShowParticipants would get -1, so the screen is closed instead.
    if (row < 0) return int(QDialog::Rejected);
    // The participant list opens modally from ShowParticipants, so its handler is queued first.
    prompter->OnDialog([&](QDialog& p) {
      EXPECT_EQ(p.windowTitle().toStdString(), "本月參加人員");
      auto& list = dynamic_cast<TMNowsShowFrm&>(p);
      EXPECT_EQ(list.rows().size(), 1u);
      if (!list.rows().empty()) {
        EXPECT_EQ(list.rows()[0].idno, f.Id(2));
      }
      return int(QDialog::Accepted);
    });
    screen.ShowParticipants("1", 4, row);
    return int(QDialog::Accepted);
  });
  // Both queued handlers were used, so no dialog was left unanswered.
  EXPECT_TRUE(prompter->dialogs.empty());
}

TEST_F(ReportScreens, ThreeCopiesPrintCopiesTwoAndThreeAfterCopyOneAndRemindOfTheDeclaration) {
  std::vector<int> printed;
  // The hook receives each document that would be printed and records which copy numbers it holds.
  ReportOutput::SetPrintHook([&](const ReportDocument& doc, const QString&) {
    const auto* list = dynamic_cast<const ContributionListDocument*>(&doc);
    ASSERT_NE(list, nullptr);
    for (const auto& m : list->lists()) printed.push_back(m.copy);
  });
  Preview(1, "11305", [&](QDialog& d) {
    // The preview is closed without printing: nothing else is printed.
    prompter->OnDialog([](QDialog& preview) {
      EXPECT_NE(dynamic_cast<QPrintPreviewDialog*>(&preview), nullptr);
      return int(QDialog::Rejected);
    });
    Click(d, "BitBtn1");
    EXPECT_TRUE(printed.empty());
    // Printed from the preview: copies 2 and 3 follow at once.
    prompter->OnDialog([](QDialog&) { return int(QDialog::Accepted); });
    Click(d, "BitBtn1");
    d.accept();
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(printed, (std::vector<int>{2, 3}));
  // After all three copies the clerk is reminded to run the media declaration.
  EXPECT_EQ(prompter->LastMessage(), "已完成整月清單、異動清單、繳款單列印，請記得執行媒體申報");
}

TEST_F(ReportScreens, ThreeCopiesPrintedToAPdfFileGiveOneFileWithTheCopiesInOrder) {
  // The text of the PDF is read with pdftotext, so the test is skipped where it is missing.
  if (!reportui::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  TempFolder out("wm_copies");
  const fs::path file = out.path() / "list.pdf";
  QPrinter* printer = nullptr;
  Preview(1, "11305", [&](QDialog& d) {
    // In the preview the clerk prints to a PDF file: the print dialog sets
    // the file on the preview's printer, and the preview paints copy 1 into it.
    prompter->OnDialog([&](QDialog& dialog) {
      auto& preview = dynamic_cast<QPrintPreviewDialog&>(dialog);
      printer = preview.printer();
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(QString::fromStdString(file.string()));
      // Printing from the preview widget writes copy 1 into the file; copies 2 and 3 then follow
      // on the same printer, giving three pages.
      preview.findChild<QPrintPreviewWidget*>()->print();
      return int(QDialog::Accepted);
    });
    Click(d, "BitBtn1");
    d.accept();
    return int(QDialog::Accepted);
  });
  ASSERT_NE(printer, nullptr);
  printer->setOutputFileName(QString());  // the next test prints on its own
  const std::string text = reportui::Squeeze(reportui::PdfText(file));
  EXPECT_EQ(reportui::PdfPages(file), 3);
  const size_t first = text.find("第一聯:由收款機關彙送公務人員Tarvane管理局");
  const size_t second = text.find("第二聯:由繳款機關留存");
  const size_t third = text.find("第三聯:由代收金融機構留存");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  ASSERT_NE(third, std::string::npos) << text;
  // The copies appear in the file in order: first, second, third.
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // Copy 1 masks the identity numbers, copy 2 shows them whole.
  EXPECT_NE(text.find(f.Id(1).substr(0, 4) + "******"), std::string::npos);
  EXPECT_NE(text.find(f.Id(1)), std::string::npos);
  EXPECT_EQ(prompter->LastMessage(), "已完成整月清單、異動清單、繳款單列印，請記得執行媒體申報");
}

// 存成PDF of the change-list preview writes the contribution list of the tab
// as a PDF file, owner-only, and says where it went.
TEST_F(ReportScreens, ChangeListSavesTheContributionListAsPdf) {
  const fs::path pdf = f.folder() / "list.pdf";
  Preview(0, "11305", [&](QDialog& d) {
    // The queued file name answers the save dialog that 存成PDF opens.
    prompter->files.push_back(pdf.string());
    Click(d, "BitBtn4");
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(prompter->fileTitles.back(), "存成PDF");
  // The save dialog starts in the agency folder's EXPDATA.
  EXPECT_EQ(prompter->fileFolders.back(), (f.folder() / "EXPDATA").string());
  ASSERT_TRUE(fs::exists(pdf));
  // Masking with perms::all leaves only the permission bits, which must be owner read and write
  // only.
  EXPECT_EQ(fs::status(pdf).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(prompter->LastMessage(), "已存成PDF：" + pdf.string());
  // The skip comes after the file checks, so those still run without pdftotext.
  if (!reportui::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  EXPECT_NE(reportui::PdfText(pdf).find(wm::test::kAgency), std::string::npos) << reportui::PdfText(pdf);
}

TEST_F(ReportScreens, DetailAndSelfPaymentScreensExportTheirFixedColumns) {
  TempFolder out("wm_export");
  const std::string detailsFile = (out.path() / "details.csv").string();
  const std::string teachersFile = (out.path() / "teachers.csv").string();
  Preview(2, "11305", [&](QDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "整月清單、異動清單公自繳明細預覽<<WF2035Frm>>");
    EXPECT_EQ(Child<QTableView>(d, "grdList1_2")->model()->rowCount(), 2);
    // The whole-month grid shows 本俸額 as twice the stored MLEVM.
    auto* whole = Child<QTableView>(d, "grdList1_1")->model();
    EXPECT_EQ(whole->headerData(3, Qt::Horizontal).toString().toStdString(), "本俸額");
    EXPECT_GT(whole->rowCount(), 0);
    for (int r = 0; r < whole->rowCount(); ++r) {
      const std::string point = whole->index(r, 1).data().toString().toStdString();
      const int64_t levm =
          f.db().QueryInt("SELECT MLEVM FROM MONTHLY WHERE MKIND = '1' AND MLEV1 = :P", {{":P", point}}).value_or(-1);
      // The shown amount is twice the stored MLEVM, so a stored 20000 would be shown as 40,000.
      EXPECT_EQ(whole->index(r, 3).data().toString().toStdString(), FormatThousands(2 * levm)) << point;
    }
    prompter->files.push_back(detailsFile);
    Click(d, "BitBtn2");
    EXPECT_EQ(prompter->LastMessage(), "檔案已轉出：" + detailsFile);
    // The educators' tab, reached with Ctrl+Tab, exports its own rows.
    QKeyEvent ctrlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    // The key event goes straight to the tab widget, which moves to the next tab, the educators'.
    QApplication::sendEvent(Child<QTabWidget>(d, "PageControl1"), &ctrlTab);
    EXPECT_EQ(dynamic_cast<TWF2035Frm&>(d).CurrentKind(), "2");
    prompter->files.push_back(teachersFile);
    Click(d, "BitBtn2");
    EXPECT_EQ(prompter->LastMessage(), "檔案已轉出：" + teachersFile);
    return int(QDialog::Accepted);
  });
  const std::string csv = ReadWholeFile(detailsFile);
  EXPECT_NE(csv.find("作業月份,異動類別,身分證號,姓名,俸薪點(前)類別,俸薪點(前),俸薪點(後)類別,俸薪點(後),"
                     "補繳(退還)總額,個人自繳,政府撥繳,作業原因,身分別\r\n"),
            std::string::npos);
  // Three CRLF line ends: the header and the two civil rows.
  EXPECT_EQ(reportui::Count(csv, "\r\n"), 3u);
  EXPECT_EQ(reportui::Count(csv, ",公務人員\r\n"), 2u);
  EXPECT_EQ(prompter->fileTitles.back(), "轉出csv檔");
  const std::string teachers = ReadWholeFile(teachersFile);
  // The educators' file has the header and one row, the educator who joined on the 16th.
  EXPECT_EQ(reportui::Count(teachers, "\r\n"), 2u);
  EXPECT_NE(teachers.find("11305,人員加入," + f.Id(3) + ",張老師,"), std::string::npos) << teachers;
  EXPECT_EQ(reportui::Count(teachers, ",教育人員\r\n"), 1u);

  const std::string rosterFile = (out.path() / "roster.xlsx").string();
  Preview(3, "11305", [&](QDialog& d) {
    prompter->files.push_back(rosterFile);
    Click(d, "BitBtn2");
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(prompter->LastMessage(), "檔案已轉出：" + rosterFile);
  // The workbook read back cell by cell: dates as year 年 month 月 day 日,
  // the category last.
  const reportui::XlsxSheet roster(rosterFile, 1);
  // Three rows: the header and the two civil joiners, highest amount first as in the roster grid.
  EXPECT_EQ(roster.Rows(), 3);
  EXPECT_EQ(roster.Row(1, 8), (std::vector<std::string>{"作業月份", "身分證字號", "姓名", "出生日期", "俸點類別",
                                                        "俸點", "加入日期", "身分別"}));
  EXPECT_EQ(roster.Row(2, 8), (std::vector<std::string>{"11305", f.Id(2), "李美麗", "070年01月01日", "俸點", "0220",
                                                        "113年05月01日", "公務人員"}));
  EXPECT_EQ(roster.Row(3, 8), (std::vector<std::string>{"11305", f.Id(1), "王小明", "070年01月01日", "俸點", "0190",
                                                        "113年04月01日", "公務人員"}));

  Preview(4, "11305", [&](QDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "育嬰全額自繳明細<<WF2039Frm>>");
    EXPECT_EQ(Child<QTableView>(d, "grdList1_1")->model()->columnCount(), 14);
    // No one in the fixture falls under this screen, so the grid has its 14 columns but no rows.
    EXPECT_EQ(Child<QTableView>(d, "grdList1_1")->model()->rowCount(), 0);
    return int(QDialog::Accepted);
  });
}

TEST_F(ReportScreens, BackPayOptionRunsTheAdjustmentAndOpensTheChangeListWithItsDetail) {
  // A pay adjustment from 1130401: Sala gets a new period with higher
  // amounts, salaORI keeps the period as it was before.
  {
    // The Db lives only inside this block, so its changes are written before the menu reads the
    // tables.
    Db sala(f.session().Resolve(std::string_view("sala")).string(), "", Db::ReadWrite);
    sala.Exec("update Sala set Sedat = '1130331'");
    // The new period raises Slevm by 1000, Ssmon by 35, Somon by 65 and Sreal by 100 over the old
    // rows.
    sala.Exec(
        "insert into Sala select '1130401','1201231',Slevk,Sleve,Slevm+1000,Srate,Ssrat,Sorat,Ssmon+35,Somon+65,"
        "Sreal+100,Skind from Sala where Ssdat < '1130401'");
    schema::CreateSalaTable(sala, "salaORI");
    sala.Exec(
        "insert into salaORI select '1130401','1201231',Slevk,Sleve,Slevm,Srate,Ssrat,Sorat,Ssmon,Somon,Sreal,Skind "
        "from Sala where Ssdat < '1130401'");
  }
  // Someone paid the whole of April under the old table.
  f.session().workMonth = "11304";
  f.AddJoining(f.Id(5), "1130401");
  f.session().workMonth = "11305";

  TWF2030Frm menu(f.dm(), calc);
  ASSERT_TRUE(menu.BackPayShown());
  auto* option = Child<QRadioButton>(menu, "RadioGroup1_5");
  EXPECT_EQ(option->text().toStdString(), "整月清單、異動清單、繳費存款單(僅供113年待遇調整補差額使用)");
  // The back-pay option is marked in red in its style sheet.
  EXPECT_NE(option->styleSheet().indexOf(QStringLiteral("red")), -1);
  Child<RocDateEdit>(menu, "MaskEdit1")->SetValue("11305");
  menu.SetItemIndex(5);
  ASSERT_EQ(menu.ItemIndex(), 5);
  bool opened = false;
  prompter->OnDialog([&](QDialog& d) {
    opened = true;
    EXPECT_EQ(d.objectName().toStdString(), "WF2032Frm");
    EXPECT_FALSE(Child<QPushButton>(d, "BitBtn3")->isHidden());
    // The difference of April is (C) of May.
    const MoneyRow m = *calc.ReadMoney("11305", "1");
    // April's difference appears as May's carry-over: 35 + 65 = 100, the Sreal raise.
    EXPECT_EQ(m.MLRMONY, 100);
    // The first carry-over field shows 35, the Ssmon raise.
    EXPECT_EQ(Child<QLineEdit>(d, "edtMLSMONY1")->text().toStdString(), "35");
    // Yes answers the question 補繳明細 asks, so the detail screen opens next.
    prompter->script.Then(Prompter::Answer::Yes);
    prompter->OnDialog([&](QDialog& detail) {
      EXPECT_EQ(detail.windowTitle().toStdString(), "補繳調薪差額明細<<WF2038Frm>>");
      EXPECT_EQ(LabelText(detail, "lblHeader1"), "補繳月份自113年04月至113年04月");
      // Her whole month and her joining on the 1st.
      auto* grid = Child<QTableView>(detail, "grdList1_1");
      EXPECT_EQ(grid->model()->rowCount(), 2);
      QStringList kinds;
      for (int r = 0; r < grid->model()->rowCount(); ++r) kinds << grid->model()->index(r, 5).data().toString();
      // The April joiner gives two detail rows, her whole month and her joining.
      EXPECT_EQ(kinds, (QStringList{QStringLiteral("整月"), QStringLiteral("加入")}));
      return int(QDialog::Accepted);
    });
    Click(d, "BitBtn3");
    EXPECT_EQ(prompter->script.questions.back(), "是否列印113年04月待遇調整差額明細?");
    return int(QDialog::Accepted);
  });
  Click(menu, "BitBtn1");
  EXPECT_TRUE(opened);
  // Running the adjustment also left May current.
  EXPECT_TRUE(calc.IsMonthCurrent("11305"));
}

TEST_F(ReportScreens, BackPayPeriodDialogKeepsBothMonthsWithinTheAdjustmentRange) {
  // The dialog keeps both months within 11301 to 11304 and starts with exactly these bounds.
  const BackPayPeriod bounds{"11301", "11304"};
  TWF2037frm dialog(bounds);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "選擇補繳調薪差額區間<<WF2037frm>>");
  EXPECT_EQ(dialog.Period(), bounds);
  auto* from = Child<RocDateEdit>(dialog, "medt1");
  auto* to = Child<RocDateEdit>(dialog, "medt2");
  // 11212 is before the range, so the field check fails with the range message.
  from->SetValue("11212");
  EXPECT_FALSE(dialog.CheckField(from));
  EXPECT_EQ(prompter->LastMessage(), "待遇調整區間須介於113年01月至113年04間");
  from->SetValue("11304");
  // From after to is refused, and the dialog stays open.
  to->SetValue("11302");
  dialog.BitBtn1Click();
  EXPECT_EQ(prompter->LastMessage(), "起始月份不可大於結束月份");
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  from->SetValue("11302");
  // With 11302 to 11302 the dialog accepts, and Period returns the chosen months.
  dialog.BitBtn1Click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Period(), (BackPayPeriod{"11302", "11302"}));
}
