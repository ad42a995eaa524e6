/*
 * Shows questions, errors and file choices as Qt dialogs with Chinese button texts, and runs modal
 * dialogs. A process-wide slot holds the prompter that callers use. ActivePrompter returns it, or
 * a static DialogPrompter when none has been set, so callers work either way. The default file
 * folder follows the same pattern: a settable static value, with EXPDATA beside the executable as
 * the fallback.
 */
#include "app/ui/DialogPrompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/ui/QtText.h"
#include "app/ui/SystemMessage.h"

namespace wm {

namespace {

// Function-local statics are created on first use, whatever order the rest of the program starts
// up in.
std::shared_ptr<UiPrompter>& Slot() {
  static std::shared_ptr<UiPrompter> prompter;
  return prompter;
}

std::string& FolderSlot() {
  static std::string folder;
  return folder;
}
}  // namespace

void SetDefaultFileFolder(const std::string& folder) {
  FolderSlot() = folder;
}

std::string DefaultFileFolder() {
  // A folder that was set explicitly wins. Setting an empty folder brings back the fallback.
  if (!FolderSlot().empty()) return FolderSlot();
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("EXPDATA")).toStdString();
}

void DialogPrompter::ShowMessage(const std::string& text) {
  ShowSystemMessage(Q(text), 11);
}

bool DialogPrompter::AskYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), Q(text), QMessageBox::Yes | QMessageBox::No);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

bool DialogPrompter::AskWarningYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("確認"), Q(text), QMessageBox::Yes | QMessageBox::No);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  // Unlike AskYesNo, a warning defaults to No, so pressing Enter does not confirm it.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

Prompter::Answer DialogPrompter::AskYesNoCancel(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), Q(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
  box.button(QMessageBox::No)->setText(QStringLiteral("否"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    // Cancel, and any other way of ending the box, counts as Cancel.
    default:
      return Answer::Cancel;
  }
}

void DialogPrompter::ShowError(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, Q(title), Q(text), QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("確定"));
  box.exec();
}

std::string DialogPrompter::ChooseFile(FileMode mode, const std::string& title, const std::string& folder,
                                       const std::string& defaultName) {
  QString start = Q(folder);
  // An empty or missing folder is replaced by the default folder, which is created if needed. A
  // failure to create it is not checked.
  if (start.isEmpty() || !QDir(start).exists()) {
    start = Q(DefaultFileFolder());
    QDir().mkpath(start);
  }
  QString path;
  if (mode == FileMode::Open) {
    path = QFileDialog::getOpenFileName(nullptr, Q(title), start);
  } else if (mode == FileMode::Folder) {
    // The dialog's own button makes a new folder.
    path = QFileDialog::getExistingDirectory(nullptr, Q(title), Q(folder.empty() ? std::string("/") : folder));
  } else {
    const QString initial = defaultName.empty() ? start : QDir(start).filePath(Q(defaultName));
    // Overwrite confirmation is turned off, so the caller has to decide what to do with an
    // existing file.
    path =
        QFileDialog::getSaveFileName(nullptr, Q(title), initial, QString(), nullptr, QFileDialog::DontConfirmOverwrite);
  }
  // A cancelled dialog returns an empty string.
  return QDir::toNativeSeparators(path).toStdString();
}

int DialogPrompter::RunDialog(QDialog& dialog) {
  return dialog.exec();
}

UiPrompter& ActivePrompter() {
  static DialogPrompter fallback;
  // With no prompter set, the static DialogPrompter is used.
  return Slot() ? *Slot() : fallback;
}

void SetActivePrompter(std::shared_ptr<UiPrompter> prompter) {
  Slot() = std::move(prompter);
}

}  // namespace wm
