// The system menu and its tasks driven as a clerk drives them, by keys and
// mouse clicks on the real widgets: the month deletion, the abnormal-data
// repair, backup and restore, and the salary-point table query printed to a
// PDF file.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <filesystem>

#include "admin/Backup.h"
#include "admin/ui/uWF2060Frm.h"
#include "admin/ui/uWF2061.h"
#include "admin/ui/uWF2063.h"
#include "admin/ui/uWF2069.h"
#include "admin/ui/uWF4010.h"
#include "ui/RocDateEdit.h"
#include "app/ui/uMain.h"
#include "app_ui/UiTestSupport.h"
#include "store/Accounts.h"
#include "store/SafeFiles.h"
#include "support/Process.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

// A mouse click on the widget.
void MouseClick(QWidget* w) {
  // near the left edge: a radio button reacts on its indicator and its text only
  const QPointF at(std::min(10.0, w->width() / 2.0), w->height() / 2.0);
  // Press and release are sent directly rather than posted, so the click has taken effect by the
  // time the function returns. The release reports no buttons still held, as a real release does.
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}
// Finds the widget by object name under parent with the support helper Child, then clicks it as
// above.
void MouseClick(QWidget& parent, const char* name) {
  MouseClick(Child(parent, name));
}

// Returns what the shell command printed. Used below to check that pdftotext exists and to read
// the printed PDF back as text.
std::string Shell(const std::string& command) {
  return test::OutputOf(command);
}

// Each test gets a fresh agency holding two joining records for month 113/05, and a shown main
// window. Its SpeedButton6 opens the system menu and its SpeedButton4 opens the salary-table
// query.
class SystemMenuTest : public ::testing::Test {
 protected:
  SystemMenuTest() { App(); }
  // Members are destroyed in reverse order: main goes first, then the agency fixture, then the
  // prompter scope. So windows never outlive the data or the prompter they use.
  PrompterScope prompter;
  AgencyFixture f;
  std::unique_ptr<TMainFrm> main;

  void SetUp() override {
    // ASSERT in SetUp ends the test at once if the agency cannot be opened, before any widget is
    // built.
    ASSERT_EQ(f.MakeAgency().status, AgencyOpenOutcome::Opened);
    f.AddJoining(f.Id(1), "1130501");
    f.AddJoining(f.Id(2), "1130502");
    // The info file carries the admin escrow record bound to the fixed machine identity. The
    // restore test below swaps it temporarily to produce an archive that belongs to another
    // machine.
    WriteOwnerOnlyFile(f.folder() / "info",
                       AdminEscrowRecord("pw12345", f.clock(), FixedMachineIdentity(kMachineName, kAdapter)));
    main = std::make_unique<TMainFrm>(f.session(), f.dm());
    // The factories capture the raw window pointer, not the unique_ptr, so the menu screen can be
    // handed its main window when the button builds it.
    TMainFrm* m = main.get();
    main->AddScreen("SpeedButton6", [m](TDM1& dm) -> QWidget* { return new TWF2060Frm(dm, m); });
    main->AddScreen("SpeedButton4", [](TDM1& dm) -> QWidget* { return new TWF4010Frm(dm); });
    main->show();
  }

  // Opens the menu from the toolbar, moves down to the item with the arrow
  // key and presses Enter on it.
  void RunMenuItem(int item) {
    MouseClick(*main, "SpeedButton6");
    // QPointer becomes null when the widget is deleted, which is how the last check of this method
    // sees that the menu closed.
    QPointer<TWF2060Frm> menu = qobject_cast<TWF2060Frm*>(main->CurrentScreen());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->windowTitle(), "系統管理<<WF2060Frm>>");
    EXPECT_EQ(menu->ItemIndex(), 0);
    // Each Down press goes to the radio item that has focus at that step. For item 2 that is
    // RadioItem0 and then RadioItem1, moving the selection one item per press.
    for (int i = 0; i < item; ++i) Key(Child(*menu, ("RadioItem" + std::to_string(i)).c_str()), Qt::Key_Down);
    ASSERT_EQ(menu->ItemIndex(), item);
    Key(Child(*menu, ("RadioItem" + std::to_string(item)).c_str()), Qt::Key_Return);
    // Widgets closed with deleteLater are only destroyed when posted DeferredDelete events are
    // dispatched. Without this call the QPointer would still be set.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu);  // the menu closes when the task returns
  }
  // Yields -1 when the query returns no value, so a failed query can never pass for an empty
  // table.
  int64_t Persons() { return f.db().QueryInt("select count(*) from perc").value_or(-1); }
};

TEST_F(SystemMenuTest, MonthDeletionShowsTheMonthAndDeletesIt) {
  // The handler runs while the task's modal dialog is open. Its return value stands in for the
  // dialog's exec result.
  prompter->OnDialog([&](QDialog& d) {
    EXPECT_NE(dynamic_cast<TWF2061Frm*>(&d), nullptr);
    EXPECT_EQ(d.windowTitle(), "刪除整月異動<<WF2061Frm>>");
    EXPECT_EQ(Text(d, "Label1"), "您上次作業的作業月份為113年05月");
    EXPECT_EQ(Text(d, "Label2"), "共2筆");
    // BitBtn1 performs the deletion. BitBtn2 below closes the dialog.
    MouseClick(d, "BitBtn1");
    // Done: said, and the screen no longer asks about the deleted month.
    EXPECT_EQ(prompter->LastMessage(), "113年05月 異動資料已刪除，共 2 筆");
    EXPECT_EQ(Text(d, "Label1"), "113年05月 異動資料已刪除，共 2 筆");
    EXPECT_EQ(Text(d, "Label3"), "刪除完成");
    EXPECT_EQ(Text(d, "Label2"), "");
    EXPECT_FALSE(Child(d, "BitBtn1")->isEnabled());
    MouseClick(d, "BitBtn2");
    return d.result();
  });
  RunMenuItem(TWF2060Frm::DeleteMonth);
  EXPECT_TRUE(prompter->dialogs.empty());
  // Both history rows and both persons added in SetUp are gone after the deletion.
  EXPECT_EQ(f.HistCount(), 0);
  EXPECT_EQ(Persons(), 0);
}

// With the main databases closed, neither agency task may start. The menu is closed with BitBtn2
// and flushed each round, so the next round's click builds a new menu.
TEST_F(SystemMenuTest, AgencyTasksNeedAnOpenAgency) {
  f.dm().CloseMainDatabases();
  for (int item : {TWF2060Frm::DeleteMonth, TWF2060Frm::AbnormalData}) {
    MouseClick(*main, "SpeedButton6");
    QPointer<TWF2060Frm> menu = qobject_cast<TWF2060Frm*>(main->CurrentScreen());
    ASSERT_TRUE(menu);
    // Here the item is chosen by clicking its radio button rather than with arrow keys.
    MouseClick(*menu, ("RadioItem" + std::to_string(item)).c_str());
    MouseClick(*menu, "BitBtn1");
    EXPECT_EQ(prompter->LastMessage(), "請先選擇繳費機關");
    ASSERT_TRUE(menu);  // the menu stays
    MouseClick(*menu, "BitBtn2");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(SystemMenuTest, AbnormalDataOnePersonThenEveryone) {
  // Every person starts with pleve 9999. The batch repair is expected to leave both at 0190.
  f.db().Exec("update perc set pleve = '9999'");
  prompter->OnDialog([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "異常資料處理<<WF2069Frm>>");
    auto* edit = Child<QLineEdit>(d, "MaskEdit1");
    // An empty ID field is refused before any lookup.
    MouseClick(d, "BitBtn1");
    EXPECT_EQ(prompter->LastMessage(), "未輸入身分證字號");
    Type(edit, QString::fromStdString(f.Id(9)));
    // Return in the ID field starts the single-person search, which fails for an ID that was never
    // added.
    Key(edit, Qt::Key_Return);
    EXPECT_EQ(prompter->LastMessage(), "找不到" + f.Id(9) + "資料");
    // everyone: the field goes away
    MouseClick(d, "RadioButton2");
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(Text(d, "RadioButton1"), "單筆");
    // Queues a Yes for the next question, which confirms the batch run.
    prompter->script.Then(Prompter::Answer::Yes);
    MouseClick(d, "BitBtn1");
    EXPECT_EQ(prompter->script.questions.back(), "是否進行整批資料整理");
    // The end says where the safety archive went.
    EXPECT_EQ(prompter->LastMessage(),
              "資料處理完成,計2筆\n處理前已備份至 " + (f.folder() / "BACKUP/20240515090000.ZIP").string());
    return d.result();
  });
  RunMenuItem(TWF2060Frm::AbnormalData);
  EXPECT_EQ(f.db().QueryInt("select count(*) from perc where pleve = '0190'").value_or(0), 2);
  EXPECT_TRUE(fs::exists(f.folder() / "BACKUP/20240515090000.ZIP"));
  // The system database is open again once the repair screen has closed.
  EXPECT_TRUE(f.dm().sysdb().IsOpen());
}

TEST_F(SystemMenuTest, BackupThenRestoreThroughTheMenu) {
  const std::string name = "BACKUP/20240515090000.ZIP";
  prompter->OnDialog([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "資料備份及回存<<WF2063frm>>");
    // The databases are checked inside the handler because the menu closes them only for the
    // duration of the backup screen.
    EXPECT_FALSE(f.dm().sysdb().IsOpen());  // the menu closed every database
    EXPECT_FALSE(f.db().IsOpen());
    EXPECT_EQ(Text(d, "Edit1"), ".\\BACKUP\\20240515090000.ZIP");
    // the file dialog: a name ending in .txt is refused, one without an extension gets .ZIP
    prompter->files = {(f.folder() / "BACKUP/x.txt").string(), (f.folder() / "BACKUP/mine").string()};
    MouseClick(d, "btnBrowse");
    EXPECT_EQ(prompter->LastMessage(), "錯誤: 附屬檔名必須是 .ZIP");
    EXPECT_EQ(Text(d, "Edit1"), ".\\BACKUP\\20240515090000.ZIP");
    MouseClick(d, "btnBrowse");
    EXPECT_EQ(Text(d, "Edit1"), (f.folder() / "BACKUP/mine.ZIP").string());
    EXPECT_EQ(prompter->fileTitles.back(), "請指定備份或回存檔路徑檔名");
    MouseClick(d, "rbRestore");
    MouseClick(d, "rbBackup");  // choosing backup again proposes the dated name
    EXPECT_EQ(Text(d, "Edit1"), ".\\BACKUP\\20240515090000.ZIP");
    // Return in the path field starts the backup with the proposed name.
    Key(Child(d, "Edit1"), Qt::Key_Return);
    return d.result();
  });
  RunMenuItem(TWF2060Frm::BackupRestore);
  // The first message of the run is the machine-move notice; the count of saved files comes last.
  EXPECT_EQ(prompter->messages().front(), msg::kMoveMachineNotice);
  EXPECT_EQ(prompter->LastMessage(), "成功備份檔案數 = 4");
  ASSERT_TRUE(fs::exists(f.folder() / name));
  ASSERT_TRUE(f.dm().sysdb().IsOpen());  // reopened on close
  ASSERT_TRUE(f.db().IsOpen());

  // The third person is added after the backup, so the restore can be seen bringing the count back
  // to 2. The agency list is marked filled so the test can see the restore clear it.
  f.AddJoining(f.Id(3), "1130503");
  ASSERT_EQ(Persons(), 3);
  main->SetAgencyListFilled(true);

  prompter->OnDialog([&](QDialog& d) {
    MouseClick(d, "rbRestore");
    auto* edit = Child<QLineEdit>(d, "Edit1");
    // Choosing restore leaves only the folder in the path. End and typing append the archive's
    // file name to it.
    EXPECT_EQ(edit->text(), ".\\BACKUP\\");
    edit->setFocus();
    Key(edit, Qt::Key_End);
    Type(edit, "20240515090000.ZIP");
    prompter->script.Then(Prompter::Answer::Yes);
    MouseClick(d, "BitBtn1");
    // The overwrite question quotes the path exactly as typed, in its relative form.
    EXPECT_EQ(prompter->script.questions.back(), "覆蓋現存檔案: .\\BACKUP\\20240515090000.ZIP?");
    return d.result();
  });
  RunMenuItem(TWF2060Frm::BackupRestore);
  EXPECT_EQ(prompter->LastMessage(), "成功回存檔案數 = 4");
  EXPECT_FALSE(main->AgencyListFilled());  // the agency list is rebuilt
  ASSERT_TRUE(f.db().IsOpen());
  EXPECT_EQ(Persons(), 2);
}

TEST_F(SystemMenuTest, RestoreOfAnotherMachineIsRefusedAndTheDatabasesReopen) {
  // an archive whose info was written on another computer
  const std::string own = AdminEscrowRecord("pw12345", f.clock(), FixedMachineIdentity(kMachineName, kAdapter));
  // The archive is written while info holds another machine's identity, then the real record is
  // put back. The restore must then compare the two and refuse.
  WriteOwnerOnlyFile(f.folder() / "info",
                     AdminEscrowRecord("pw12345", f.clock(), FixedMachineIdentity("PC-OTHER", "0A0B0C0D0E0F")));
  // Everything is closed before the archive is written. Afterwards the system database is keyed
  // and the agency reopened, as at program start.
  f.dm().CloseMainDatabases();
  f.dm().sysdb().Close();
  // The helper returns the number of files archived, the same four a menu backup reports.
  ASSERT_EQ(WriteBackupArchive(f.folder(), "BACKUP/OTHER.ZIP"), 4);
  WriteOwnerOnlyFile(f.folder() / "info", own);
  ASSERT_TRUE(f.dm().KeySystemDatabase(MachineKey()));
  ASSERT_EQ(f.dm().OpenAgency(kAgency, f.prompter()).status, AgencyOpenOutcome::Opened);
  // A third person that a successful restore would remove; the final count shows the refusal left
  // it in place.
  f.AddJoining(f.Id(3), "1130503");

  prompter->OnDialog([&](QDialog& d) {
    MouseClick(d, "rbRestore");
    auto* edit = Child<QLineEdit>(d, "Edit1");
    Key(edit, Qt::Key_End);
    Type(edit, "OTHER.ZIP");
    prompter->script.Then(Prompter::Answer::Yes);
    MouseClick(d, "BitBtn1");
    return d.result();
  });
  RunMenuItem(TWF2060Frm::BackupRestore);
  EXPECT_EQ(prompter->LastMessage(), "非本機備份資料!");
  ASSERT_TRUE(f.dm().sysdb().IsOpen());
  ASSERT_TRUE(f.db().IsOpen());
  EXPECT_EQ(Persons(), 3);  // nothing was restored
}

TEST_F(SystemMenuTest, SalaryTableQueryByKeysPrintedToPdf) {
  // The work buttons are switched on by hand, because the agency was opened through the fixture
  // rather than through the window.
  main->EnableWorkButtons(true);  // the fixture's agency is open
  MouseClick(*main, "SpeedButton4");
  QPointer<TWF4010Frm> ask = qobject_cast<TWF4010Frm*>(main->CurrentScreen());
  ASSERT_TRUE(ask);
  EXPECT_EQ(Text(*ask, "lblLatest"), "100年01月01日");
  auto* date = Child<RocDateEdit>(*ask, "MaskEdit1");
  // Return on an empty date is reported on the error channel, not as a plain message.
  Key(date, Qt::Key_Return);
  ASSERT_EQ(prompter->errors.size(), 1u);
  EXPECT_EQ(prompter->errors.back().second, "請輸入查詢日期");
  Key(date, Qt::Key_Home);
  // Month 13 and day 45 make the date invalid, yet the edit keeps the typed value, as checked
  // below.
  Type(date, "1131345");
  Key(date, Qt::Key_Return);  // an invalid date: its message, no table
  ASSERT_FALSE(prompter->messages().empty());
  EXPECT_EQ(date->Value(), "1131345");
  // Select-all and Delete clear the field. Home places the cursor for the valid date typed later.
  Key(date, Qt::Key_A, Qt::ControlModifier);
  Key(date, Qt::Key_Delete);
  Key(date, Qt::Key_Home);

  const fs::path pdf = f.folder() / "sala.pdf";
  QPrinter* printer = nullptr;
  // This handler is installed before the valid date is entered, since Return on that date opens
  // the result dialog.
  prompter->OnDialog([&](QDialog& d) -> int {
    EXPECT_EQ(d.windowTitle(), "俸﹝薪﹞點及繳費對照表查詢作業<<WF4011Frm>>");
    EXPECT_EQ(Text(d, "DBEdit1"), "100/01/01");
    EXPECT_EQ(Text(d, "DBEdit2"), "120/12/31");
    auto* civil = Child<QTableView>(d, "wwDBGrid1");
    EXPECT_EQ(civil->model()->rowCount(), 4);
    EXPECT_EQ(civil->model()->columnCount(), 11);
    EXPECT_EQ(civil->model()->headerData(2, Qt::Horizontal).toString(), "俸點類別2");
    EXPECT_EQ(civil->model()->index(0, 0).data().toString(), "俸點");
    EXPECT_EQ(civil->model()->index(0, 2).data().toString(), "薪點");
    EXPECT_EQ(civil->model()->index(0, 3).data().toString(),
              civil->model()->index(0, 1).data().toString());  // same base salary
    // the military tab, reached with Ctrl+Tab
    auto* tabs = Child<QTabWidget>(d, "PageControl1");
    // Two Ctrl+Tab presses move from the first tab to the third, which holds the military grid.
    Key(tabs, Qt::Key_Tab, Qt::ControlModifier);
    Key(tabs, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 2);
    auto* military = Child<QTableView>(d, "wwDBGrid3");
    EXPECT_EQ(military->model()->rowCount(), 2);
    EXPECT_EQ(military->model()->columnCount(), 9);
    EXPECT_EQ(military->model()->index(0, 0).data().toString(), "軍職俸點");
    // A second handler for the print preview that BitBtn1 opens. It points the preview's printer
    // at a PDF file and prints without any user action.
    prompter->OnDialog([&](QDialog& dialog) {
      auto& preview = dynamic_cast<QPrintPreviewDialog&>(dialog);
      // The printer pointer is kept so the test knows a print happened and can clear the output
      // name after the dialogs close.
      printer = preview.printer();
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(QString::fromStdString(pdf.string()));
      preview.findChild<QPrintPreviewWidget*>()->print();
      return int(QDialog::Accepted);
    });
    MouseClick(d, "BitBtn1");
    MouseClick(d, "BitBtn2");
    return d.result();
  });
  Type(date, "1130515");
  Key(date, Qt::Key_Return);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ask);
  ASSERT_NE(printer, nullptr);
  printer->setOutputFileName(QString());
  // The PDF is only read back when pdftotext is available; otherwise the test is skipped, not
  // failed.
  if (Shell("command -v pdftotext").empty()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string text = Shell("pdftotext -layout -enc UTF-8 '" + pdf.string() + "' -");
  // The printout is the military table from the tab last shown. The civil grid's header must
  // therefore be absent.
  for (const char* expected : {"軍職人員俸(薪)點及繳費對照表", "查詢日期：113/05/15",
                               "有效日期：100/01/01 至 120/12/31", "軍職俸點", "0110", "提撥總額"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("俸點類別2"), std::string::npos);
}

}  // namespace
}  // namespace wm
