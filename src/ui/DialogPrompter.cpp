/*
 * Implements the dialog-based prompter and the program-wide state behind it: the replaceable
 * active prompter and the default file folder, each held in a function-local static. Every box
 * takes QuestionParent as its parent and is shown through ExecOnTop, so it opens over the window
 * in use and blocks until answered. Button texts are replaced after the box is built, which relies
 * on the box having been constructed with those standard buttons.
 */
#include "ui/DialogPrompter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/QtText.h"
#include "ui/SystemMessage.h"

namespace wm {

namespace {

// Empty until SetActivePrompter stores one; while empty, ActivePrompter falls back to its own
// DialogPrompter.
std::shared_ptr<UiPrompter>& Slot() {
  static std::shared_ptr<UiPrompter> prompter;
  return prompter;
}

// An empty string means no folder was set, so DefaultFileFolder derives one from the executable's
// location.
std::string& FolderSlot() {
  static std::string folder;
  return folder;
}
// Shows a question or message over the window the clerk is working in and
// waits for it: on top even where no window manager keeps it there.
int ExecOnTop(QDialog& box) {
  box.show();
  box.raise();
  box.activateWindow();
  return box.exec();
}

}  // namespace

QWidget* QuestionParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  // No window is active (the first click of a start without a window
  // manager): the visible top-level window, the main window first.
  QWidget* any = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Popups and tooltips are top-level widgets too; skipping them keeps a box from belonging to a
    // transient menu or tip.
    if (!w->isVisible() || !w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
    if (w->inherits("QMainWindow")) return w;
    if (!any) any = w;
  }
  return any;
}

void SetDefaultFileFolder(const std::string& folder) {
  FolderSlot() = folder;
}

std::string DefaultFileFolder() {
  if (!FolderSlot().empty()) return FolderSlot();
  // Example: an executable in /opt/wm/bin gives /opt/wm/bin/EXPDATA; nothing is created here, and
  // ChooseFile makes the folder when it needs it.
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("EXPDATA")).toStdString();
}

void DialogPrompter::ShowMessage(const std::string& text) {
  SystemMessageDialog box(Q(text), 11, QuestionParent());
  ExecOnTop(box);
}

bool DialogPrompter::AskYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), Q(text), QMessageBox::Yes | QMessageBox::No,
                  QuestionParent());
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  box.setDefaultButton(QMessageBox::Yes);
  return ExecOnTop(box) == QMessageBox::Yes;
}

bool DialogPrompter::AskWarningYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("確認"), Q(text), QMessageBox::Yes | QMessageBox::No,
                  QuestionParent());
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  // No is the default here, so Enter alone declines a warning, unlike AskYesNo.
  box.setDefaultButton(QMessageBox::No);
  return ExecOnTop(box) == QMessageBox::Yes;
}

Prompter::Answer DialogPrompter::AskYesNoCancel(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), Q(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QuestionParent());
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
  switch (ExecOnTop(box)) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    // Any other result, the Cancel button included, counts as Cancel.
    default:
      return Answer::Cancel;
  }
}

void DialogPrompter::ShowError(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, Q(title), Q(text), QMessageBox::Ok, QuestionParent());
  box.button(QMessageBox::Ok)->setText(QStringLiteral("確定"));
  ExecOnTop(box);
}

std::string DialogPrompter::ChooseFile(FileMode mode, const std::string& title, const std::string& folder,
                                       const std::string& defaultName) {
  QString start = Q(folder);
  // A missing or empty folder falls back to the default folder, which is created so the dialog can
  // start in it.
  if (start.isEmpty() || !QDir(start).exists()) {
    start = Q(DefaultFileFolder());
    QDir().mkpath(start);
  }
  QString path;
  // Open and Save start in start, but Folder starts in the folder as given, or the root when it is
  // empty, without the default-folder fallback.
  if (mode == FileMode::Open) {
    path = QFileDialog::getOpenFileName(QuestionParent(), Q(title), start);
  } else if (mode == FileMode::Folder) {
    // The dialog's own button makes a new folder.
    path = QFileDialog::getExistingDirectory(QuestionParent(), Q(title), Q(folder.empty() ? std::string("/") : folder));
  } else {
    const QString initial = defaultName.empty() ? start : QDir(start).filePath(Q(defaultName));
    // DontConfirmOverwrite leaves overwrite questions to the caller, so picking an existing file
    // returns its path without asking.
    path =
        QFileDialog::getSaveFileName(QuestionParent(), Q(title), initial, QString(), nullptr, QFileDialog::DontConfirmOverwrite);
  }
  // A cancelled dialog gives an empty QString, so the caller receives an empty string.
  return QDir::toNativeSeparators(path).toStdString();
}

int DialogPrompter::RunDialog(QDialog& dialog) {
  return ExecOnTop(dialog);
}

UiPrompter& ActivePrompter() {
  static DialogPrompter fallback;
  // Storing nullptr through SetActivePrompter empties the slot and brings this fallback back.
  return Slot() ? *Slot() : fallback;
}

void SetActivePrompter(std::shared_ptr<UiPrompter> prompter) {
  Slot() = std::move(prompter);
}

}  // namespace wm
