// Qt's own dialogs speak Traditional Chinese, file dialogs start in the
// program folder's EXPDATA, and the program's font is the Traditional
// Chinese Ming face.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "ui/Application.h"
#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"
#include "app/ui/uMain.h"
#include "app_ui/UiTestSupport.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

bool HasChinese(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  return false;
}

class ChineseDialogsTest : public ::testing::Test {
 protected:
  ChineseDialogsTest() { App(); }
};

TEST_F(ChineseDialogsTest, QtTranslationsAreLoadedAtStart) {
  auto* app = qobject_cast<WinmirlApplication*>(&App());
  ASSERT_TRUE(app);
  EXPECT_TRUE(app->QtTranslationsLoaded());
  // the standard buttons of every Qt dialog
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  EXPECT_TRUE(HasChinese(QCoreApplication::translate("QPlatformTheme", "Save")));
}

TEST_F(ChineseDialogsTest, PrintDialogSpeaksChinese) {
  QPrinter printer;
  QPrintDialog dialog(&printer);
  dialog.show();
  EXPECT_TRUE(HasChinese(dialog.windowTitle())) << dialog.windowTitle().toStdString();
  int chinese = 0, english = 0;
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    if (b->text().isEmpty() || !b->isVisible()) continue;
    (HasChinese(b->text()) ? chinese : english)++;
  }
  EXPECT_GT(chinese, 0);
  EXPECT_EQ(english, 0);
  dialog.reject();
}

// Printing to a file offers the program folder's EXPDATA, not the home folder.
TEST_F(ChineseDialogsTest, PrintToFileOffersExpdata) {
  ProgramFolder pf;
  pf.OpenSystem();
  TMainFrm main(pf.session, *pf.dm);
  const fs::path expdata = pf.folder.path() / "EXPDATA";
  QPrinter printer;
  printer.setDocName(QStringLiteral("roster"));
  QPrintDialog dialog(&printer);
  dialog.show();
  QApplication::processEvents();  // the dialog is up
  auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
  ASSERT_TRUE(file);
  EXPECT_EQ(fs::path(file->text().toStdString()).parent_path(), expdata) << file->text().toStdString();
  dialog.reject();
}

// The real file dialog of the program's prompter: where it starts and what
// its buttons say, read while it is open.
TEST_F(ChineseDialogsTest, SaveDialogStartsInExpdataAndSpeaksChinese) {
  ProgramFolder pf;
  pf.OpenSystem();
  TMainFrm main(pf.session, *pf.dm);  // the main window names the program folder's EXPDATA
  const fs::path expdata = pf.folder.path() / "EXPDATA";
  ASSERT_TRUE(fs::is_directory(expdata));
  QString seenFolder, seenTitle;
  QStringList buttons;
  bool opened = false;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    opened = true;
    seenFolder = d->directory().absolutePath();
    seenTitle = d->windowTitle();
    if (auto* box = d->findChild<QDialogButtonBox*>())
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
    d->reject();
  });
  DialogPrompter prompter;
  // the screen names no folder (an empty path box)
  EXPECT_EQ(prompter.ChooseFile(UiPrompter::FileMode::Save, "請輸入檔名及路徑", "", "x.csv"), "");
  ASSERT_TRUE(opened) << "no file dialog";
  EXPECT_EQ(fs::path(seenFolder.toStdString()), expdata);
  EXPECT_EQ(seenTitle, QStringLiteral("請輸入檔名及路徑"));
  ASSERT_FALSE(buttons.isEmpty());
  for (const QString& b : buttons) EXPECT_TRUE(HasChinese(b)) << b.toStdString();
}

TEST_F(ChineseDialogsTest, ProgramFontIsTheTraditionalChineseMingFace) {
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("AR PL UMing TW"));
  EXPECT_EQ(QFontInfo(MingFont(11)).family(), QStringLiteral("AR PL UMing TW"));
}

// A short message keeps the whole title "系統訊息" on show (the toolbar's
// "尚未提供" is the shortest).
TEST_F(ChineseDialogsTest, SystemMessageIsWideEnoughForItsTitle) {
  for (const char* text : {"尚未提供", "!", "請先選擇繳費機關"}) {
    SystemMessageDialog d(QString::fromUtf8(text));
    const int title = QFontMetrics(QApplication::font()).horizontalAdvance(d.windowTitle());
    EXPECT_GE(d.width(), title + SystemMessageDialog::kTitleBarRoom) << text;
    EXPECT_GE(d.width(), d.label()->width() + 40) << text;
  }
}

// The file dialog names a folder's type and its dates in Chinese too: no
// "Folder", no English month.
TEST_F(ChineseDialogsTest, FileDialogListsFoldersAndDatesInChinese) {
  TempFolder folder("wm_dialog");
  fs::create_directories(folder / "BACKUP");
  QFileDialog dialog(nullptr, QStringLiteral("開啟"), QString::fromStdString(folder.path().string()));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.show();
  QTreeView* view = nullptr;
  QModelIndex row;
  for (int i = 0; i < 100 && !row.isValid(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (QTreeView* v : dialog.findChildren<QTreeView*>()) {
      const QModelIndex root = v->rootIndex();
      for (int r = 0; r < v->model()->rowCount(root); ++r)
        if (v->model()->index(r, 0, root).data().toString() == QStringLiteral("BACKUP")) {
          view = v;
          row = v->model()->index(r, 0, root);
        }
    }
  }
  ASSERT_TRUE(row.isValid()) << "the dialog did not list the folder";
  const QString type = view->model()->index(row.row(), 2, row.parent()).data().toString();
  const QString date = view->model()->index(row.row(), 3, row.parent()).data().toString();
  EXPECT_EQ(type, QStringLiteral("資料夾"));
  EXPECT_FALSE(date.isEmpty());
  for (QChar c : date) EXPECT_FALSE((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))) << date.toStdString();
}

// Questions and messages belong to the window the clerk looks at, even when
// no window is active yet (a start without a window manager): parented to
// it and shown above it, never beneath.
TEST_F(ChineseDialogsTest, QuestionsOpenOverTheMainWindow) {
  QMainWindow main;
  main.show();
  QApplication::processEvents();
  DialogPrompter prompter;
  QWidget* parent = nullptr;
  bool visible = false;
  auto answer = [&](const QString& button) {
    QTimer::singleShot(0, [&, button] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      parent = box->parentWidget();
      visible = box->isVisible();
      for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text() == button) {
          b->click();
          return;
        }
    });
  };
  answer(QStringLiteral("是"));
  EXPECT_TRUE(prompter.AskYesNo("要離開系統嗎？"));
  EXPECT_EQ(parent, &main);
  EXPECT_TRUE(visible);

  parent = nullptr;
  answer(QStringLiteral("確定"));
  prompter.ShowMessage("已是最新版本");
  EXPECT_EQ(parent, &main);

  // A question asked from a modal dialog belongs to the dialog.
  QDialog dialog(&main);
  QTimer::singleShot(0, [&] {
    answer(QStringLiteral("否"));
    EXPECT_FALSE(prompter.AskYesNo("確定刪除嗎？"));
    EXPECT_EQ(parent, &dialog);
    dialog.reject();
  });
  dialog.exec();
}

}  // namespace
}  // namespace wm
