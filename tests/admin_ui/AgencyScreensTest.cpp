// The operating-agency screen, its notice and file dialog, and the agency
// picker, driven through their controls.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <filesystem>

#include "admin/Agencies.h"
#include "admin/ui/uAddNewDepmConfirm.h"
#include "admin/ui/uWF2066Frm.h"
#include "admin/ui/uWF2067.h"
#include "app/ui/uMain.h"
#include "ui/uWF2065.h"
#include "app_ui/UiTestSupport.h"
#include "common/Text.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

// Password for the exported agency file, used both when writing it and when loading it.
constexpr const char* kFilePassword = "move2024";

// Handlers of the sub-dialogs.
int ConfirmNotice(QDialog& d) {
  // Checks that the dialog shown is the add-agency notice with its title, accepts it, and returns
  // the result for the prompter to hand back.
  EXPECT_NE(dynamic_cast<TfrmAddNewDepmConfirm*>(&d), nullptr);
  EXPECT_EQ(d.windowTitle(), "新增作業機關");
  Click(d, "btnOK");
  return d.result();
}
// Types the whole code into edt1, which selects the agency, then presses BitBtn1 to accept the
// picker.
std::function<int(QDialog&)> PickByCode(std::string code) {
  return [code](QDialog& d) {
    EXPECT_NE(dynamic_cast<TWF2065Frm*>(&d), nullptr);
    SetText(d, "edt1", code);
    Click(d, "BitBtn1");
    return d.result();
  };
}
// Fills in path and password and runs the form; resultOut lets the caller see the dialog's result
// after the prompter has used the handler.
std::function<int(QDialog&)> FileForm(std::string expectTitle, std::string path, std::string password,
                                      int* resultOut = nullptr) {
  return [=](QDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), expectTitle);
    SetText(d, "edtPath", path);
    SetText(d, "edtPassword", password);
    Click(d, "btnRun");
    if (resultOut) *resultOut = d.result();
    return d.result();
  };
}

class AgencyScreensTest : public ::testing::Test {
 protected:
  // App() makes sure a Qt application exists before any widget is built; prompter supplies
  // scripted dialog handlers and answers for each test.
  AgencyScreensTest() { App(); }
  PrompterScope prompter;
};

// Starts from a folder with no agencies, adds one through the notice and picker, then checks that
// leaving the screen rebuilds the main form's list and enables the work buttons.
TEST_F(AgencyScreensTest, AddedAgencyOpensAndEnablesTheWork) {
  ProgramFolder pf;
  pf.OpenSystem();
  TMainFrm m(pf.session, *pf.dm);
  m.AddScreen("SpeedButton6", [&m](TDM1& dm) -> QWidget* { return new TWF2066Frm(dm, &m); });
  m.show();
  m.FormActivate();
  ASSERT_EQ(Child<QComboBox>(m, "cbb1")->count(), 0);

  Click(m, "SpeedButton6");
  QPointer<TWF2066Frm> screen = qobject_cast<TWF2066Frm*>(m.CurrentScreen());
  ASSERT_TRUE(screen);
  // The main form's Panel1 stays hidden while the agency screen is shown and becomes visible again
  // when it is left.
  EXPECT_FALSE(Child(m, "Panel1")->isVisible());
  // Handlers run in queue order: first the notice, then the picker.
  prompter->OnDialog(ConfirmNotice).OnDialog(PickByCode(kAgency));
  Click(*screen, "btnAdd");
  EXPECT_TRUE(prompter->dialogs.empty());
  EXPECT_EQ(screen->RowCount(), 1);
  EXPECT_EQ(screen->SelectedCode(), kAgency);
  EXPECT_TRUE(fs::exists(pf.folder / "DBS" / kAgency));
  // The main form's list is not refilled while the screen is still open.
  EXPECT_FALSE(m.AgencyListFilled());

  // declining the notice or the picker adds nothing
  prompter->OnDialog([](QDialog& d) {
    Click(d, "btnCancel");
    return d.result();
  });
  Click(*screen, "btnAdd");
  prompter->OnDialog(ConfirmNotice).OnDialog([](QDialog& d) {
    Click(d, "BitBtn2");
    return d.result();
  });
  Click(*screen, "btnAdd");
  EXPECT_EQ(screen->RowCount(), 1);

  Click(*screen, "btnExit");
  // The screen is freed by a deferred delete, so those events must be flushed before the QPointer
  // turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(screen.isNull());
  EXPECT_TRUE(Child(m, "Panel1")->isVisible());
  auto* list = Child<QComboBox>(m, "cbb1");
  ASSERT_EQ(list->count(), 1);  // rebuilt
  list->setCurrentIndex(0);
  // Picking the agency in the list sets the session's agency code.
  list->setEditText(kAgency);
  EXPECT_EQ(pf.session.agencyCode, kAgency);
  for (const char* b : {"DataBtn", "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton7", "SpeedButton8"})
    EXPECT_TRUE(Child(m, b)->isEnabled()) << b;
  EXPECT_EQ(Text(m, "lbl1"), pf.dm->GetAgencyName(kAgency));
}

// Re-adding an agency whose database already exists asks kAskRebuild; answering No keeps the old
// database and its password, while Yes replaces it with a new password and an empty HIST.
TEST_F(AgencyScreensTest, ReAddingAKeptAgencyAsksAndRebuildsIt) {
  AgencyFixture f;
  ASSERT_EQ(f.MakeAgency(kOtherAgency).status, AgencyOpenOutcome::Opened);
  f.AddJoining(f.Id(1), "1130501");
  const std::string oldPassword = f.dm().GetAgencyDatabase(kOtherAgency)->password;
  f.dm().CloseMainDatabases();
  f.session().ClearAgency();
  TWF2066Frm screen(f.dm(), nullptr);
  screen.show();
  prompter->OnDialog(ConfirmNotice).OnDialog(PickByCode(kOtherAgency));
  prompter->script.Then(Prompter::Answer::No);
  Click(screen, "btnAdd");
  EXPECT_EQ(prompter->script.questions.back(), msg::kAskRebuild);
  EXPECT_EQ(f.dm().GetAgencyDatabase(kOtherAgency)->password, oldPassword);

  f.clock().Set(CivilDate{2024, 5, 16});
  prompter->OnDialog(ConfirmNotice).OnDialog(PickByCode(kOtherAgency));
  prompter->script.Then(Prompter::Answer::Yes);
  Click(screen, "btnAdd");
  EXPECT_NE(f.dm().GetAgencyDatabase(kOtherAgency)->password, oldPassword);
  ASSERT_EQ(f.dm().OpenAgency(kOtherAgency, f.prompter()).status, AgencyOpenOutcome::Opened);
  EXPECT_EQ(f.db().QueryInt("select count(*) from hist"), 0);  // an empty database again
}

// The agency that is open can't be deleted: a message is shown and no question is asked; another
// agency is asked about, kept on No and removed from folder and list on Yes.
TEST_F(AgencyScreensTest, DeleteRefusesTheOpenAgencyAndRemovesAnother) {
  AgencyFixture f;
  f.dm().CreateAgencyDatabase(kOtherAgency, f.clock());
  ASSERT_EQ(f.MakeAgency(kAgency).status, AgencyOpenOutcome::Opened);
  TWF2066Frm screen(f.dm(), nullptr);
  screen.show();
  ASSERT_EQ(screen.RowCount(), 2);

  ASSERT_TRUE(screen.SelectCode(kAgency));
  Click(screen, "btnDelete");
  EXPECT_EQ(prompter->LastMessage(), std::string(kAgency) + "目前正在作業中,不可刪除!");
  EXPECT_TRUE(prompter->script.questions.empty());
  EXPECT_TRUE(fs::exists(f.folder() / "DBS" / kAgency));

  ASSERT_TRUE(screen.SelectCode(kOtherAgency));
  prompter->script.Then(Prompter::Answer::No);
  Click(screen, "btnDelete");
  EXPECT_EQ(prompter->script.questions.back(),
            "是否清除" + std::string(kOtherAgency) + f.dm().GetAgencyName(kOtherAgency) + "所有資料?");
  EXPECT_EQ(screen.RowCount(), 2);
  prompter->script.Then(Prompter::Answer::Yes);
  Click(screen, "btnDelete");
  EXPECT_EQ(screen.RowCount(), 1);
  EXPECT_FALSE(fs::exists(f.folder() / "DBS" / kOtherAgency));
  EXPECT_EQ(f.dm().ListAgencyCodes(), std::vector<std::string>{kAgency});

  // leaving the screen reopens the agency that was open
  screen.close();
  EXPECT_TRUE(f.dm().Database1().IsOpen());
  EXPECT_EQ(f.db().QueryInt("select count(*) from ccode"), 1);
}

// Exports from one installation and loads the file on a second one with another machine name and
// adapter; a wrong password rejects the form and adds nothing.
TEST_F(AgencyScreensTest, ExportOnOneInstallationLoadOnAnother) {
  TempFolder media("wm_media");
  const fs::path file = media / "agency.dat";
  {
    AgencyFixture f;
    ASSERT_EQ(f.MakeAgency(kAgency).status, AgencyOpenOutcome::Opened);
    f.AddJoining(f.Id(1), "1130501");
    f.AddJoining(f.Id(2), "1130502");
    f.AddLeaving(f.Id(2), "1130520");
    TWF2066Frm screen(f.dm(), nullptr);
    screen.show();
    ASSERT_TRUE(screen.SelectCode(kAgency));
    // the path field asks for the file; the policy is checked when the password field is left
    prompter->files.push_back(file.string());
    prompter->OnDialog([&](QDialog& d) {
      EXPECT_EQ(d.windowTitle(), "WF2067frm<<繳費機關資料轉出>>");
      Click(d, "btnBrowse");
      EXPECT_EQ(Text(d, "edtPath"), file.string());
      SetText(d, "edtPassword", "short");
      // Leaving the password field is not simulated, so its exit handler is called directly to
      // trigger the length check.
      static_cast<TWF2067frm&>(d).edtPasswordExit();
      EXPECT_EQ(prompter->LastMessage(), "密碼至少必須 6 個字元以上!");
      Click(d, "btnShowPassword");
      EXPECT_EQ(Child<QLineEdit>(d, "edtPassword")->echoMode(), QLineEdit::Normal);
      EXPECT_EQ(Text(d, "btnShowPassword"), "隱藏密碼");
      Click(d, "btnShowPassword");
      EXPECT_EQ(Child<QLineEdit>(d, "edtPassword")->echoMode(), QLineEdit::Password);
      SetText(d, "edtPassword", kFilePassword);
      Click(d, "btnRun");
      return d.result();
    });
    Click(screen, "btnExport");
    EXPECT_EQ(prompter->fileTitles, std::vector<std::string>{"請輸入檔名及路徑"});
    EXPECT_EQ(prompter->LastMessage(), msg::kExportDone);
    screen.close();
  }
  ASSERT_TRUE(fs::exists(file));

  ProgramFolder other("PC-OTHER", "0A0B0C0D0E0F");
  other.OpenSystem();
  TWF2066Frm screen(*other.dm, nullptr);
  screen.show();
  ASSERT_EQ(screen.RowCount(), 0);
  int wrongResult = -1;
  prompter->OnDialog(FileForm("WF2067frm<<繳費機關資料載入>>", file.string(), "wrong999", &wrongResult));
  Click(screen, "btnLoad");
  EXPECT_EQ(wrongResult, QDialog::Rejected);
  EXPECT_EQ(prompter->LastMessage(), msg::kWrongFilePassword);
  EXPECT_EQ(screen.RowCount(), 0);

  prompter->OnDialog(FileForm("WF2067frm<<繳費機關資料載入>>", file.string(), kFilePassword));
  Click(screen, "btnLoad");
  EXPECT_EQ(prompter->LastMessage(), msg::kLoadDone);
  EXPECT_EQ(screen.RowCount(), 1);
  EXPECT_EQ(screen.SelectedCode(), kAgency);
  ASSERT_EQ(other.dm->OpenAgency(kAgency, prompter->script).status, AgencyOpenOutcome::Opened);
  // HIST has the two joinings plus the leaving; only the person who left has a roster row of kind
  // '3'.
  EXPECT_EQ(other.dm->Database1().QueryInt("select count(*) from hist"), 3);
  EXPECT_EQ(other.dm->Database1().QueryInt("select count(*) from perc where pupdk = '3'"), 1);
}

// Running the load form checks the path before the password: first it complains about the path,
// and once a file is named it asks for a password, leaving the form rejected.
TEST_F(AgencyScreensTest, FileFormRefusesMissingInput) {
  AgencyFixture f;
  ASSERT_EQ(f.MakeAgency(kAgency).status, AgencyOpenOutcome::Opened);
  TWF2067frm form(f.dm(), TWF2067frm::Mode::Load, "");
  form.show();
  EXPECT_EQ(form.windowTitle(), "WF2067frm<<繳費機關資料載入>>");
  Click(form, "btnRun");  // the path field still names the program folder
  EXPECT_EQ(prompter->LastMessage(), msg::kChoosePathAndFile);
  SetText(form, "edtPath", (f.folder() / "winmirl.db").string());
  Click(form, "btnRun");
  EXPECT_EQ(prompter->LastMessage(), msg::kEnterPassword);
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(AgencyScreensTest, NoticeReadsAsOneText) {
  // The notice is one string, with its explanation lines joined by newlines.
  EXPECT_EQ(TfrmAddNewDepmConfirm::NoticeText().toStdString(),
            "如果要新增作業機關基本資料，請選擇確定，否則請選擇取消。\n請注意以下說明：\n"
            "新增作業機關基本資料，須自行於『資料登入-->人員加入』逐一辦理人員加入，"
            "或於『整批轉調-->整批調入』匯入原機關傳送之檔案辦理人員加入。");
}

// Each picker test shows a fresh picker over the fixture's agency list; CurrentRow gives -1 when
// no row is selected.
class PickerTest : public AgencyScreensTest {
 protected:
  AgencyFixture f;
  TWF2065Frm picker{f.dm()};
  PickerTest() { picker.show(); }
  QTableView* grid() { return Child<QTableView>(picker, "dbgrd1"); }
  int CurrentRow() {
    const QModelIndexList rows = grid()->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  std::string CodeAt(int row) { return grid()->model()->index(row, 0).data().toString().toStdString(); }
};

// Nine characters of the code move the grid to the matching row without choosing it; the full
// ten-character code chooses it and fills in name and level.
TEST_F(PickerTest, TypingACodeMovesAndTheTenthCharacterSelects) {
  EXPECT_EQ(picker.windowTitle(), "選擇機關代碼<<WF2065Frm>>");
  ASSERT_GE(grid()->model()->rowCount(), 3);
  EXPECT_EQ(CurrentRow(), 0);
  SetText(picker, "edt1", std::string(kOtherAgency).substr(0, 9));
  EXPECT_EQ(CodeAt(CurrentRow()), kOtherAgency);
  EXPECT_FALSE(picker.Selected());
  EXPECT_EQ(Text(picker, "edt2"), "");
  SetText(picker, "edt1", kOtherAgency);
  EXPECT_TRUE(picker.Selected());
  EXPECT_EQ(picker.Name(), f.dm().GetAgencyName(kOtherAgency));
  EXPECT_EQ(picker.LevelCode(), "C");
  EXPECT_EQ(picker.LevelText(), "縣市政府");
  Click(picker, "BitBtn1");
  EXPECT_EQ(picker.result(), QDialog::Accepted);
}

// A partial name filters the grid to rows containing it but chooses nothing, so accepting shows
// the error message and keeps the picker open.
TEST_F(PickerTest, TypingANameFiltersButDoesNotChoose) {
  const std::string name = f.dm().GetAgencyName(kAgency);
  SetText(picker, "edt2", LeftText(name, 2));
  EXPECT_GE(grid()->model()->rowCount(), 1);
  for (int i = 0; i < grid()->model()->rowCount(); ++i)
    EXPECT_NE(grid()->model()->index(i, 1).data().toString().toStdString().find(LeftText(name, 2)), std::string::npos);
  Click(picker, "BitBtn1");
  EXPECT_EQ(prompter->LastMessage(), "機關資料有誤!請重新選擇機關");
  EXPECT_EQ(picker.result(), QDialog::Rejected);
  EXPECT_TRUE(picker.isVisible());
}

// Clicking a row chooses it and fills the boxes; a mouse press into the code box then clears every
// box and drops the choice.
TEST_F(PickerTest, ClickingARowChoosesAndEditingTheCodeStartsAgain) {
  const int row = 1;
  picker.dbgrd1CellClick(row);
  EXPECT_TRUE(picker.Selected());
  EXPECT_EQ(picker.Code(), CodeAt(row));
  EXPECT_FALSE(picker.Address().empty());
  // clicking into the code box empties every box and drops the choice
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(Child(picker, "edt1"), &press);
  for (const char* box : {"edt1", "edt2", "edt3", "edt4", "edt5"}) EXPECT_EQ(Text(picker, box), "") << box;
  EXPECT_FALSE(picker.Selected());
  Click(picker, "BitBtn1");
  EXPECT_EQ(prompter->LastMessage(), "機關資料有誤!請重新選擇機關");
}

}  // namespace
}  // namespace wm
