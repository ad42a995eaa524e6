// The explanation window of the change-list preview: a double-click or Enter
// on a change row opens it with how that row was reached; it is saved as a
// PDF file and previewed for printing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTableView>

#include "ui/RocDateEdit.h"
#include "app_ui/UiTestSupport.h"
#include "calc/CalcDM1.h"
#include "reports/ui/uExplainFrm.h"
#include "reports/ui/uWF2030.h"
#include "reports/ui/uWF2032.h"
#include "reports_ui/ReportUiSupport.h"

using namespace wm;
using namespace wm::test;
namespace fs = std::filesystem;

namespace {

void SendMouse(QWidget* w, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A clerk's click on a button: press and release over it.
void MouseClick(QWidget& parent, const char* name) {
  auto* b = Child<QPushButton>(parent, name);
  const QPoint at = b->rect().center();
  SendMouse(b, QEvent::MouseButtonPress, at);
  SendMouse(b, QEvent::MouseButtonRelease, at);
}

// A double-click on the row's name cell.
void DoubleClickRow(QTableView* grid, int row) {
  QWidget* vp = grid->viewport();
  const QPoint at = grid->visualRect(grid->model()->index(row, 3)).center();
  SendMouse(vp, QEvent::MouseButtonPress, at);
  SendMouse(vp, QEvent::MouseButtonRelease, at);
  SendMouse(vp, QEvent::MouseButtonDblClick, at);
  SendMouse(vp, QEvent::MouseButtonRelease, at);
}

int RowOf(QTableView* grid, const std::string& idno) {
  for (int r = 0; r < grid->model()->rowCount(); ++r)
    if (grid->model()->index(r, 2).data().toString().toStdString() == idno) return r;
  return -1;
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class ExplainScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    f.dm().AddFollower(&calc);
    ASSERT_TRUE(f.MakeAgency().WorkAllowed());
    f.AddJoining(f.Id(1), "1130416");  // joined in the month: 16 of 31 days
    AgencyFixture::Joining j;
    j.leve = "0220";
    j.name = "李美麗";
    f.AddJoining(f.Id(2), "1130501", j);  // joined on the 1st: a zero row
  }
  void TearDown() override {
    TWF2032Frm::SetUploadReminder(nullptr);
    f.dm().RemoveFollower(&calc);
  }

  AgencyFixture f;
  TCalcDM1 calc{f.session().Resolve(std::string_view("sala")).string()};
  PrompterScope prompter;
  TempFolder out{"wm_explain"};
};

TEST_F(ExplainScreen, DoubleClickAndEnterOnAChangeRowExplainItAndItIsSavedAsPdf) {
  if (!reportui::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const fs::path pdf = out.path() / "explain.pdf";
  std::vector<std::string> first, second;
  bool previewed = false, stillOpen = false;
  TWF2030Frm menu(f.dm(), calc);
  Child<RocDateEdit>(menu, "MaskEdit1")->SetValue("11305");
  menu.SetItemIndex(0);
  prompter->OnDialog([&](QDialog& d) {
    auto* grid = Child<QTableView>(d, "grdChange1");
    const int joiner = RowOf(grid, f.Id(1)), onTheFirst = RowOf(grid, f.Id(2));
    EXPECT_GE(joiner, 0);
    EXPECT_GE(onTheFirst, 0);
    if (joiner < 0 || onTheFirst < 0) return int(QDialog::Rejected);

    // Double-click: the window explains the joiner's row; it is saved as a PDF and previewed.
    prompter->OnDialog([&](QDialog& w) {
      EXPECT_EQ(w.windowTitle().toStdString(), "異動金額說明");
      EXPECT_TRUE(Child<QPlainTextEdit>(w, "memExplain")->isReadOnly());
      auto* explain = dynamic_cast<TExplainFrm*>(&w);
      EXPECT_NE(explain, nullptr) << w.windowTitle().toStdString();
      if (!explain) return int(QDialog::Rejected);
      first = explain->lines();
      EXPECT_LE(w.frameGeometry().width(), 1366);
      EXPECT_LE(w.frameGeometry().height(), 768);
      prompter->files.push_back(pdf.string());
      MouseClick(w, "BitBtn2");
      prompter->OnDialog([&](QDialog& preview) {
        previewed = dynamic_cast<QPrintPreviewDialog*>(&preview) != nullptr;
        return int(QDialog::Rejected);
      });
      MouseClick(w, "BitBtn1");
      return int(QDialog::Accepted);
    });
    DoubleClickRow(grid, joiner);

    // Enter on the other row: its explanation, and the change list stays open.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(joiner, 0));
    Key(grid, onTheFirst > joiner ? Qt::Key_Down : Qt::Key_Up);
    prompter->OnDialog([&](QDialog& w) {
      auto* explain = dynamic_cast<TExplainFrm*>(&w);
      EXPECT_NE(explain, nullptr) << w.windowTitle().toStdString();  // not the change list's print preview
      if (explain) second = explain->lines();
      return int(QDialog::Accepted);
    });
    Key(grid, Qt::Key_Return);
    stillOpen = d.isVisible() && d.result() == QDialog::Rejected;
    return int(QDialog::Accepted);
  });
  Click(menu, "BitBtn1");
  EXPECT_TRUE(prompter->dialogs.empty());

  // The joining of 1130416 is entered in May: the row charges 1130416-1130430, 15 of April's 30 days.
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first.front().find(f.Id(1)), std::string::npos);
  EXPECT_TRUE(Has(first, "處理方式：加入")) << ::testing::PrintToString(first);
  EXPECT_TRUE(Has(first, "113年04月16日–113年04月30日 共15日 / 30日 × 俸點"));
  EXPECT_TRUE(Has(first, "結果：日數 15"));
  EXPECT_TRUE(previewed);
  EXPECT_EQ(prompter->LastMessage(), "檔案已轉出：" + pdf.string());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second.front().find(f.Id(2)), std::string::npos);
  EXPECT_TRUE(Has(second, "本筆不計金額")) << ::testing::PrintToString(second);
  EXPECT_TRUE(Has(second, "整月清單：本月加入 +1"));
  EXPECT_TRUE(stillOpen);

  // The PDF read back holds the window's text.
  const std::string text = reportui::Squeeze(reportui::PdfText(pdf));
  EXPECT_NE(text.find("異動金額說明"), std::string::npos) << text;
  EXPECT_NE(text.find("處理方式：加入"), std::string::npos) << text;
  EXPECT_NE(text.find("結果：日數 15"), std::string::npos) << text;
  EXPECT_NE(text.find("第1頁 共1頁"), std::string::npos) << text;
}

}  // namespace

// The printed explanation breaks its long lines between words and Chinese
// characters, never inside an amount.
TEST(ExplainDocumentTest, LongLinesNeverBreakInsideAnAmount) {
  App();
  std::string line = "  ";
  for (int i = 0; i < 6; ++i)
    line += "113年04月15日–113年04月30日 共16日 / 30日 × 俸點0200 月繳 3,100(俸額表113年01月01日起) = "
            "1,653.3333，加0.001取整 → 1,653；自繳 1,653 × 35% = 578.5500 ";
  const ExplainDocument doc(QStringLiteral("說明"), {line});
  QStringList printed;
  for (const QStringList& page : doc.Pages()) printed += page;
  ASSERT_GT(printed.size(), 2);
  const auto inAmount = [](QChar c) { return c.isDigit() || c == QLatin1Char(',') || c == QLatin1Char('.'); };
  for (int i = 0; i + 1 < printed.size(); ++i) {
    const QString next = printed[i + 1].trimmed();
    ASSERT_FALSE(printed[i].isEmpty());
    EXPECT_FALSE(inAmount(printed[i].back()) && !next.isEmpty() && inAmount(next.front()))
        << printed[i].toStdString() << " | " << next.toStdString();
  }
  // Nothing is lost: the lines put together are the text.
  QString joined;
  for (int i = 0; i < printed.size(); ++i) joined += i == 0 ? printed[i] : printed[i].mid(6);
  EXPECT_EQ(joined.toStdString(), line);
}
