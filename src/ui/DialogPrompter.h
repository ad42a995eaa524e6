#pragma once
// How screens ask and tell the user. Screens never open a message box or a
// modal sub-dialog directly: they go through the active UiPrompter, which the
// program implements with dialogs (DialogPrompter) and the GUI tests with a
// script.
#include <QDialog>
#include <memory>
#include <string>

#include "common/Prompter.h"

namespace wm {

class UiPrompter : public Prompter {
 public:
  enum class FileMode { Open, Save, Folder };
  // An error box with its own title (the login's "錯誤").
  virtual void ShowError(const std::string& title, const std::string& text) = 0;
  // A file dialog (a folder chooser for Folder) starting in folder
  // (defaultName preselected when saving);
  // the chosen path, or "" when cancelled.
  virtual std::string ChooseFile(FileMode mode, const std::string& title, const std::string& folder,
                                 const std::string& defaultName) = 0;
  // Runs a modal sub-dialog (an account dialog, a picker, a notice) and
  // returns its result, QDialog::Accepted or QDialog::Rejected.
  virtual int RunDialog(QDialog& dialog) = 0;
  // A warning box "確認" with Yes and No, No the default; true for yes.
  virtual bool AskWarningYesNo(const std::string& text) { return AskYesNo(text); }
};

// Messages through ShowSystemMessage (size 11), questions through standard
// confirmation boxes, files through the platform's file dialog.
class DialogPrompter : public UiPrompter {
 public:
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  Answer AskYesNoCancel(const std::string& text) override;
  void ShowError(const std::string& title, const std::string& text) override;
  std::string ChooseFile(FileMode mode, const std::string& title, const std::string& folder,
                         const std::string& defaultName) override;
  int RunDialog(QDialog& dialog) override;
  bool AskWarningYesNo(const std::string& text) override;
};

// The window a question, message or file dialog belongs to: the active modal
// dialog, else the active window, else the visible main window (nothing is
// active yet). Boxes are made its children and raised, so that none opens
// beneath the window the clerk is looking at.
QWidget* QuestionParent();

// The folder a file dialog starts in when the screen names none (or one
// that does not exist): the program folder's EXPDATA, never the home folder.
// The main window sets it; until then the folder of the executable's EXPDATA.
void SetDefaultFileFolder(const std::string& folder);
std::string DefaultFileFolder();

// The prompter every screen uses: a DialogPrompter unless replaced (nullptr
// restores it).
UiPrompter& ActivePrompter();
void SetActivePrompter(std::shared_ptr<UiPrompter> prompter);

}  // namespace wm
