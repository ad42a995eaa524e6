// The window 與上月比較 of the change-list preview: the month's lines against
// April with their persons, walked by keys and mouse, printed and saved as PDF.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTableView>

#include "ui/RocDateEdit.h"
#include "app_ui/UiTestSupport.h"
#include "calc/CalcDM1.h"
#include "common/Prompter.h"
#include "reports/ui/uReconcileFrm.h"
#include "reports/ui/uWF2030.h"
#include "reports/ui/uWF2032.h"
#include "reports_ui/ReportUiSupport.h"

using namespace wm;
using namespace wm::test;
namespace fs = std::filesystem;

namespace {

// Builds a synthetic mouse event and sends it straight to the widget. A release holds no buttons;
// a press or double-click holds the left button, as a real click would.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A press and then a release at the button's centre, the pair a QPushButton needs before it
// reports a click.
void MouseClick(QWidget& parent, const char* name) {
  auto* b = Child<QPushButton>(parent, name);
  SendMouse(b, QEvent::MouseButtonPress, b->rect().center());
  SendMouse(b, QEvent::MouseButtonRelease, b->rect().center());
}

// Clicks the row's column-1 cell on the viewport, the widget that takes the table's mouse input.
// The test expects this to make that row the window's current line.
void ClickRow(QTableView* grid, int row) {
  const QPoint at = grid->visualRect(grid->model()->index(row, 1)).center();
  SendMouse(grid->viewport(), QEvent::MouseButtonPress, at);
  SendMouse(grid->viewport(), QEvent::MouseButtonRelease, at);
}

std::string Cell(QTableView* grid, int row, int column) {
  return grid->model()->index(row, column).data().toString().toStdString();
}

// The cell as a whole number once thousands separators are dropped: "-1,600" gives -1600, and an
// empty cell counts as 0.
int64_t Amount(QTableView* grid, int row, int column) {
  std::string s = Cell(grid, row, column);
  s.erase(std::remove(s.begin(), s.end(), ','), s.end());
  return s.empty() ? 0 : std::stoll(s);
}

// Returns the first row whose cell in the given column contains the text, or -1 if none does. The
// match is on a substring, so a line that starts with the text and goes on (for example with its
// grade change) still matches.
int RowWith(QTableView* grid, int column, const std::string& text) {
  for (int r = 0; r < grid->model()->rowCount(); ++r)
    if (Cell(grid, r, column).find(text) != std::string::npos) return r;
  return -1;
}

class ReconcileScreen : public ::testing::Test {
 protected:
  // April's two joinings are entered and computed first, so May has a computed previous month to
  // compare with. May's three changes are then entered on top, and they are not computed here.
  void SetUp() override {
    App();
    // TearDown removes calc as a follower again, while both f and calc still exist.
    f.dm().AddFollower(&calc);
    ASSERT_TRUE(f.MakeAgency().WorkAllowed());
    // April: two join on the 1st; April is computed.
    f.session().workMonth = "11304";
    f.AddJoining(f.Id(1), "1130401");
    AgencyFixture::Joining j;
    j.leve = "0200";
    j.name = "李美麗";
    f.AddJoining(f.Id(2), "1130401", j);
    ScriptedPrompter quiet;
    NullProgress progress;
    // The prompter and progress passed here do nothing, so the computation runs without dialogs.
    ASSERT_TRUE(calc.MakeMonthCurrent("11304", quiet, progress));
    // May: a step, a retirement, a joining, all on the 1st.
    f.session().workMonth = "11305";
    f.AddSalaryChange(f.Id(1), "1130501", "0200");
    f.AddLeaving(f.Id(2), "1130501", "B");
    j.leve = "0190";
    j.name = "張三";
    f.AddJoining(f.Id(3), "1130501", j);
  }
  void TearDown() override {
    // The upload reminder is set on the class itself, so it is cleared here to keep it out of
    // later tests.
    TWF2032Frm::SetUploadReminder(nullptr);
    f.dm().RemoveFollower(&calc);
  }

  AgencyFixture f;
  // Declared after f because it is built from f's session path, and members are initialised in
  // declaration order.
  TCalcDM1 calc{f.session().Resolve(std::string_view("sala")).string()};
  PrompterScope prompter;
  TempFolder out{"wm_reconcile"};
};

// The dialog handlers nest. The menu's BitBtn1 opens the change list. The list's handler queues
// the comparison window's handler and only then clicks BitBtn5, so that handler is ready when the
// window opens. The window's handler in turn queues the preview handler before BitBtn1.
TEST_F(ReconcileScreen, KeysAndMouseWalkTheLinesAndTheirPersonsAndItIsPrintedAndSavedAsPdf) {
  if (!reportui::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const fs::path pdf = out.path() / "reconcile.pdf";
  bool opened = false, previewed = false;
  std::vector<std::string> printed;
  TWF2030Frm menu(f.dm(), calc);
  // 11305 is May of year 113, the month with the three changes; item 0 is the first report option.
  Child<RocDateEdit>(menu, "MaskEdit1")->SetValue("11305");
  menu.SetItemIndex(0);
  prompter->OnDialog([&](QDialog& list) {
    prompter->OnDialog([&](QDialog& w) {
      auto* frm = dynamic_cast<TReconcileFrm*>(&w);
      EXPECT_NE(frm, nullptr) << w.windowTitle().toStdString();
      if (!frm) return int(QDialog::Rejected);
      opened = true;
      EXPECT_EQ(w.windowTitle().toStdString(), "與上月比較");
      EXPECT_LE(w.frameGeometry().width(), kScreenWidth);
      EXPECT_LE(w.frameGeometry().height(), kScreenHeight);
      EXPECT_EQ(Text(w, "lblTitle"), "113年05月與113年04月比較");
      EXPECT_EQ(frm->CurrentKind(), "1");
      auto* lines = Child<QTableView>(w, "grdLines");
      auto* persons = Child<QTableView>(w, "grdPersons");
      // The lines grid has the focus as soon as the window opens, so keys act on it without a
      // click.
      EXPECT_EQ(w.focusWidget(), lines);

      // Every line: its persons add up to it; the lines to the total row.
      const int count = lines->model()->rowCount() - 1;  // the last row is the total
      EXPECT_GE(count, 3) << Cell(lines, 0, 1);
      int64_t sum = 0;
      for (int row = 0; row < count; ++row) {
        // Clicking a line refills the persons grid. Column 5 holds the amount in both grids, so
        // the persons must add up to their line.
        ClickRow(lines, row);
        EXPECT_EQ(frm->CurrentLine(), row);
        int64_t people = 0;
        for (int p = 0; p < persons->model()->rowCount(); ++p) people += Amount(persons, p, 5);
        EXPECT_EQ(people, Amount(lines, row, 5)) << Cell(lines, row, 1);
        EXPECT_GT(persons->model()->rowCount(), 0) << Cell(lines, row, 1);
        sum += Amount(lines, row, 5);
      }
      EXPECT_EQ(Cell(lines, count, 1), "合計");
      EXPECT_EQ(sum, Amount(lines, count, 5));
      // The total row must also agree across its columns: column 5 is column 3 minus column 4.
      EXPECT_EQ(Amount(lines, count, 5), Amount(lines, count, 3) - Amount(lines, count, 4));

      // Keys: from the first line down to the step, Enter to its person, Esc back.
      const int step = RowWith(lines, 1, "整月俸點變更");
      const int retired = RowWith(lines, 1, "整月繳費人員減少：退離（退休）");
      EXPECT_GE(step, 0);
      EXPECT_GE(retired, 0);
      if (step < 0 || retired < 0) return int(QDialog::Rejected);
      ClickRow(lines, 0);
      lines->setFocus();
      for (int i = 0; i < step; ++i) Key(lines, Qt::Key_Down);
      EXPECT_EQ(frm->CurrentLine(), step);
      EXPECT_EQ(Cell(persons, 0, 0), f.Id(1));
      // The joining's default grade 0190 moves to the 0200 given to AddSalaryChange in SetUp.
      EXPECT_EQ(Cell(persons, 0, 2), "類1 俸點0190 → 類1 俸點0200");
      // Enter moves the focus to the persons grid on its first row without closing the window;
      // Escape returns the focus to the lines, again leaving the window open.
      Key(lines, Qt::Key_Return);
      EXPECT_TRUE(w.isVisible());
      EXPECT_EQ(w.focusWidget(), persons);
      EXPECT_EQ(persons->currentIndex().row(), 0);
      Key(persons, Qt::Key_Escape);
      EXPECT_TRUE(w.isVisible());
      EXPECT_EQ(w.focusWidget(), lines);
      // The mouse on the retirement: 李美麗 leaves the whole-month list.
      ClickRow(lines, retired);
      EXPECT_EQ(Cell(persons, 0, 0), f.Id(2));
      EXPECT_EQ(Cell(persons, 0, 1), "李美麗");
      // The person leaves the whole-month list, so the person's amount counts against the month
      // and is negative.
      EXPECT_LT(Amount(persons, 0, 5), 0);

      // The other kinds: nothing changed there.
      auto* kinds = Child<QComboBox>(w, "cboKind");
      kinds->setFocus();
      // Down in the combo box moves the kind from 1 to 2. Nothing changed for kind 2, so only the
      // total row remains and the note says there is no difference.
      Key(kinds, Qt::Key_Down);
      EXPECT_EQ(frm->CurrentKind(), "2");
      EXPECT_EQ(lines->model()->rowCount(), 1);  // the total alone
      EXPECT_EQ(Text(w, "lblNote"), "本月與上月金額相同，無差異原因");

      printed = frm->lines();
      // The queued file name answers BitBtn2's save, which opens no dialog, so the preview handler
      // is queued after it. That handler is ready for BitBtn1's print preview and rejects it.
      prompter->files.push_back(pdf.string());
      MouseClick(w, "BitBtn2");
      prompter->OnDialog([&](QDialog& preview) {
        previewed = dynamic_cast<QPrintPreviewDialog*>(&preview) != nullptr;
        return int(QDialog::Rejected);
      });
      MouseClick(w, "BitBtn1");
      // BitBtn3 closes the window as Accepted, and the handler passes that result on.
      MouseClick(w, "BitBtn3");
      EXPECT_EQ(w.result(), QDialog::Accepted);
      return w.result();
    });
    MouseClick(list, "BitBtn5");
    return int(QDialog::Accepted);
  });
  Click(menu, "BitBtn1");
  EXPECT_TRUE(prompter->dialogs.empty());
  EXPECT_TRUE(opened);
  EXPECT_TRUE(previewed);
  // The last message names the PDF path, which shows the save went through.
  EXPECT_EQ(prompter->LastMessage(), "檔案已轉出：" + pdf.string());

  // The PDF read back: the title, the lines and their persons, every kind.
  ASSERT_FALSE(printed.empty());
  const std::string text = reportui::Squeeze(reportui::PdfText(pdf));
  // The PDF must hold more than the grid showed: persons of the step and joining lines, and the
  // heading of another kind.
  for (const std::string& want : {std::string("與上月比較"), std::string("整月俸點變更：類1 俸點0190 → 類1 俸點0200"),
                                  std::string("整月繳費人員減少：退離（退休）"), f.Id(1) + " 王小明", f.Id(3) + " 張三",
                                  std::string("【教育人員】"), std::string("第1頁 共1頁")})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

// SetUp never computed May, so June's previous month has nothing to compare with. The window
// explains this, shows no lines, and disables printing (BitBtn1) and saving (BitBtn2).
TEST_F(ReconcileScreen, AMonthWhoseLastMonthWasNeverComputedSaysSo) {
  f.session().workMonth = "11306";
  f.AddSalaryChange(f.Id(3), "1130601", "0200");
  ScriptedPrompter quiet;
  NullProgress progress;
  ASSERT_TRUE(calc.MakeMonthCurrent("11306", quiet, progress));  // May never was
  // Built directly for month 11306 and kind 1, without the menu or the change list.
  TReconcileFrm w(f.dm(), calc, "11306", "1");
  EXPECT_EQ(Text(w, "lblNote"), "上月(113年05月)尚未計算，無法與上月比較；請先預覽113年05月之報表，再重新比較。");
  EXPECT_EQ(Child<QTableView>(w, "grdLines")->model()->rowCount(), 0);
  EXPECT_FALSE(Child<QPushButton>(w, "BitBtn1")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(w, "BitBtn2")->isEnabled());
}

}  // namespace
