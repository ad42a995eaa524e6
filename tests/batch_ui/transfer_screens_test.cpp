// The batch transfer screens: out on one agency's screen (ticks, dates,
// receiving agency, run, then the export page), in on the receiving
// agency's screen in another program folder (password, file, ticks, import).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableView>
#include <filesystem>

#include "ui/RocDateEdit.h"
#include "app_ui/UiTestSupport.h"
#include "batch/Transfer.h"
#include "common/RocDate.h"
#include "batch/ui/uWF5012.h"
#include "batch/ui/uWF5016.h"
#include "ui/uWF2065.h"
#include "batch/ui/uWF5110.h"
#include "personnel/PersonnelOps.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

// Sends a press and then a release at a point local to the widget, with the global position mapped
// from it. The release carries no held buttons, as a real mouse-up does. The event loop runs
// afterwards so slots queued by the click finish before the test checks anything.
void ClickAt(QWidget* w, QPoint at) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(
        type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons(Qt::NoButton) : Qt::MouseButtons(Qt::LeftButton),
        Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  QApplication::processEvents();
}
// A click in the check box column of a grid row.
void ClickTick(QTableView* grid, int row) {
  // The cell rectangle from visualRect is in viewport coordinates, so the click goes to the
  // viewport and not to the view. A row of -1 from RowOf gives an invalid index and an empty
  // rectangle.
  const QRect cell = grid->visualRect(grid->model()->index(row, 0));
  ClickAt(grid->viewport(), cell.center());
}
// Matches column 1 against the identity number and returns -1 when no row has it.
int RowOf(QTableView* grid, const std::string& idno) {
  for (int r = 0; r < grid->model()->rowCount(); ++r)
    if (grid->model()->index(r, 1).data().toString().toStdString() == idno) return r;
  return -1;
}
// Focus comes first so the keystrokes reach this edit. Clearing makes the typed text replace what
// was there instead of being appended to it.
void TypeInto(QWidget& screen, const char* name, const QString& text) {
  auto* edit = Child<QLineEdit>(screen, name);
  edit->setFocus();
  edit->clear();
  Type(edit, text);
  QApplication::processEvents();
}

TEST(TransferScreens, OutThenExportThenInOnceWithThePassword) {
  App();
  PrompterScope prompter;
  AgencyFixture out, in;
  ASSERT_TRUE(out.MakeAgency(kAgency).WorkAllowed());
  ASSERT_TRUE(in.MakeAgency(kOtherAgency).WorkAllowed());
  const std::string a = out.Id(1), b = out.Id(2), stays = out.Id(3);
  for (const std::string& id : {a, b, stays}) out.AddJoining(id, "1120101");

  // ---- the releasing agency, from its batch transfer menu
  TWF5010Frm menu(out.dm());
  menu.show();
  fs::path exported;
  // Every step on the out screen happens inside this handler, which runs when the menu's BitBtn1
  // click below opens the screen as a dialog.
  prompter->OnDialog([&](QDialog& d) {
    auto* s = dynamic_cast<TWF5016Frm*>(&d);
    EXPECT_NE(s, nullptr);
    // Returning 0 closes a dialog of the wrong type without driving it.
    if (!s) return 0;
    EXPECT_EQ(Text(d, "lblTotal"), "總人數：3");
    ClickTick(s->roster(), RowOf(s->roster(), a));
    ClickTick(s->roster(), RowOf(s->roster(), b));
    EXPECT_EQ(Text(d, "lblSelected"), "目前選取：2");
    TypeInto(d, "MaskEdit1", QStringLiteral("1130515"));
    TypeInto(d, "edt3", QStringLiteral("3800000000"));
    EXPECT_EQ(Text(d, "edt4"), "測試縣立第一中學");
    // A month too far ahead is refused where it is typed, and kept for mending.
    TypeInto(d, "MaskEdit2", QStringLiteral("11312"));
    Click(d, "btnRun");
    EXPECT_EQ(prompter->LastMessage(), WorkMonthError("11312", out.clock()).value_or("(accepted)"));
    EXPECT_EQ(QApplication::focusWidget(), Child<QWidget>(d, "MaskEdit2"));
    // Three rows are still in the history, all of them joinings, so the refused run posted
    // nothing.
    EXPECT_EQ(out.HistCount(), 3);
    TypeInto(d, "MaskEdit2", QStringLiteral("11305"));
    Click(d, "btnRun");
    // With 1130515 the run stops at this message. The first of the month, together with a Yes to
    // the confirmation, then runs through.
    EXPECT_EQ(prompter->LastMessage(), posting_msg::kLeaveTransferThisMonth);
    TypeInto(d, "MaskEdit1", QStringLiteral("1130501"));
    prompter->script.Then(Prompter::Answer::Yes);
    Click(d, "btnRun");
    EXPECT_EQ(prompter->LastMessage(), transfer_msg::kOutDone);
    // The two ticked persons have left the roster, so only the untouched person is counted.
    EXPECT_EQ(Text(d, "lblTotal"), "總人數：1");

    // The export page lists the month's transfers.
    auto* pages = Child<QTabWidget>(d, "PageControl1");
    // Index 1 is the export page.
    pages->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(Text(d, "lblCount"), "人數：2人");
    Click(d, "btnAll2");
    TypeInto(d, "edt6", QStringLiteral("abc"));
    Click(d, "btnExport");
    // Only the presence of "6" is checked, so the policy wording can change without breaking this
    // test. "abc123" then satisfies the policy.
    EXPECT_NE(prompter->LastMessage().find("6"), std::string::npos)
        << "the password policy: " << prompter->LastMessage();
    TypeInto(d, "edt6", QStringLiteral("abc123"));
    Click(d, "btnExport");
    EXPECT_EQ(prompter->LastMessage(), transfer_msg::kExportDone);
    exported = out.folder() / "EXPDATA" / "3760000000_3800000000";
    return 1;
  });
  // The radio button is set through its property rather than clicked.
  Child<QWidget>(menu, "RadioGroup1_1")->setProperty("checked", true);
  Click(menu, "BitBtn1");
  ASSERT_TRUE(fs::exists(exported)) << exported;
  // The person who moved out now has Pupdk "3", while the person who stayed keeps "2".
  EXPECT_EQ(ReadPerson(out.db(), a)->Pupdk, "3");
  EXPECT_EQ(ReadPerson(out.db(), stays)->Pupdk, "2");

  // ---- the receiving agency
  const fs::path sent = in.folder() / "3760000000_3800000000";
  // Copying the file into the receiving agency's folder stands for carrying it to the other
  // program folder.
  fs::copy_file(exported, sent);
  TWF5012Frm s(in.dm());
  s.show();
  Click(s, "btnOpen");
  // No file name is queued yet, so the open is refused on the empty password before any file is
  // chosen.
  EXPECT_EQ(prompter->LastMessage(), transfer_msg::kEnterPasswordFirst);
  TypeInto(s, "edt4", QStringLiteral("wrong1"));
  // A file name is queued before each open that is expected to reach the file choice.
  prompter->files.push_back(sent.string());
  Click(s, "btnOpen");
  EXPECT_EQ(prompter->LastMessage(), transfer_msg::kWrongPassword);
  // The panel stays disabled after a wrong password and is enabled only after a successful open.
  EXPECT_FALSE(Child<QWidget>(s, "Panel1")->isEnabled());
  TypeInto(s, "edt4", QStringLiteral("abc123"));
  prompter->files.push_back(sent.string());
  Click(s, "btnOpen");
  ASSERT_TRUE(Child<QWidget>(s, "Panel1")->isEnabled());
  EXPECT_EQ(Text(s, "lblTotal"), "總人數： 2 人");
  ClickTick(s.list(), 0);
  ClickTick(s.list(), 1);
  EXPECT_EQ(Text(s, "lblSelected"), "目前選取：2 人");
  prompter->script.Then(Prompter::Answer::Yes);
  Click(s, "BitBtn1");
  EXPECT_EQ(prompter->LastMessage(), "執行完畢");
  EXPECT_EQ(ReadPerson(in.db(), a)->Pupdk + ReadPerson(in.db(), a)->Paddk, "2B");
  EXPECT_EQ(ReadPerson(in.db(), b)->Pdepm, kOtherAgency);

  // The same file a second time.
  prompter->files.push_back(sent.string());
  Click(s, "btnOpen");
  std::string refused = "3760000000_3800000000";
  refused += transfer_msg::kAlreadyImported;
  EXPECT_EQ(prompter->LastMessage(), refused);
}

// 轉調機關 is chosen with the agency picker: a click on the code (or a
// double-click on the name) opens it, and the chosen agency fills both.
TEST(TransferScreens, TheReceivingAgencyIsPickedWithTheMouse) {
  App();
  PrompterScope prompter;
  AgencyFixture out;
  ASSERT_TRUE(out.MakeAgency(kAgency).WorkAllowed());
  TWF5016Frm s(out.dm());
  s.show();
  int opened = 0;
  // Returns a dialog handler for the picker. The code is captured by value because the argument
  // does not outlive this call, and the opened counter records how many times the picker appears.
  auto pick = [&](const std::string& code) {
    return [&, code](QDialog& picker) {
      ++opened;
      EXPECT_NE(dynamic_cast<TWF2065Frm*>(&picker), nullptr);
      SetText(picker, "edt1", code);
      Click(picker, "BitBtn1");
      return picker.result();
    };
  };
  prompter->OnDialog(pick(kOtherAgency));
  auto* code = Child<QLineEdit>(s, "edt3");
  // A single click on the code field opens the picker.
  ClickAt(code, code->rect().center());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(Text(s, "edt3"), kOtherAgency);
  EXPECT_EQ(Text(s, "edt4"), "測試縣立第一中學");

  prompter->OnDialog(pick(kAgency));
  auto* name = Child<QLineEdit>(s, "edt4");
  const QPoint at = name->rect().center();
  // ClickAt sends only a press and a release, so the double click is built and sent here directly.
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at), QPointF(name->mapToGlobal(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(name, &twice);
  QApplication::processEvents();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(Text(s, "edt3"), kAgency);
}

}  // namespace
}  // namespace wm
