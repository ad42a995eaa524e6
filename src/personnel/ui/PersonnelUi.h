#pragma once
// Pieces shared by the roster and change screens: the base of the modal
// change dialogs (Enter and arrow navigation, field enter/exit handlers, the
// button row, the effective-date check), code lists, name-width limits,
// titled questions, the scrolling notice, and
// the hand-over to the parental-leave case screens.
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
#include "ui/MenuButtons.h"
#include "ui/QtText.h"
class QPushButton;
class QTimer;

namespace wm {

class RocDateEdit;
class TDM1;
struct ChangeRecord;
struct PersonRow;
struct Session;

// A question box with its own title and buttons, run through the active
// prompter; the button the user pressed (the escape button when the box was
// closed without one).
QMessageBox::StandardButton AskInBox(const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton);

// The box refuses any text wider than maxBytes of UTF-8: the typed or pasted
// text is taken back and the message shown (nothing is cut silently).
void LimitUtf8Bytes(QLineEdit* edit, size_t maxBytes, const QString& message);
// Typed letters become capitals.
void MakeUpperCase(QLineEdit* edit);

// Code lists (KEYN): each item shows the text and carries the code.
void FillCodeList(QComboBox* box, TDM1& dm, const std::string& kind, const std::vector<std::string>& leaveOut = {});
void FillPlainList(QComboBox* box, const std::vector<std::string>& values);
std::string CurrentCode(const QComboBox* box);
// Selects the item of code ("" or a code not in the list: no item).
void SelectCode(QComboBox* box, const std::string& code);

// A read-only, focus-less box for showing a value.
QLineEdit* MakeDisplay(QWidget* parent, const char* name, int minWidth = 0);
// A tool-bar button of a screen: it takes no focus, like the speed buttons of
// the original, so pressing it leaves the field being typed alone.
QPushButton* MakeToolButton(QWidget* parent, const char* name, const char* caption);
QComboBox* MakeList(QWidget* parent, const char* name);
// A read-only, focus-less work-month box (作業月份).
RocDateEdit* MakeMonthDisplay(QWidget* parent, const char* name);
// The group of a screen that shows the person's roster row, read only:
// 身分證號 Pidno, 姓名 Pname, 出生日期 Pbird, 身分別 Pkind, 俸點類別 Plevk,
// 俸(薪)點 Pleve (objectNames as given).
QGroupBox* MakePersonGroup(QWidget* parent, const QString& title, TDM1& dm, const PersonRow& p);

// Scrolling text that runs while its window is active.
class Marquee : public QWidget {
  Q_OBJECT
 public:
  explicit Marquee(const QString& text, QWidget* parent = nullptr);
  QString text() const { return text_; }
  bool Running() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override;

 private:
  void Tick();
  QString text_;
  QTimer* timer_;
  int offset_ = 0;
};

// Base of the modal change screens: Enter and the arrow keys move between
// fields (as TEnterForm), and fields have enter and exit handlers. An exit
// handler that returns false keeps the focus in its field.
class TChangeDialog : public QDialog {
  Q_OBJECT
 public:
  TChangeDialog(TDM1& dm, QWidget* parent);
  ~TChangeDialog() override;
  TDM1& dm() { return dm_; }
  // True after a successful save.
  bool Saved() const { return saved_; }

 protected:
  void OnEnter(QWidget* field, std::function<void()> handler);
  void OnExit(QWidget* field, std::function<bool()> handler);
  // Shows a refusal and puts the focus on the field (when given).
  void Refuse(const std::string& message, QWidget* focus = nullptr);
  void Notify(const std::string& message);
  // Focus on the field once the current event is done.
  void FocusLater(QWidget* field);
  // A successful save: the screen closes with the accepted result.
  void CloseSaved();
  // The tool-bar row, right-aligned: 確定 SpeedButton2 (save), 取消
  // SpeedButton3 (cancel), 離開 SpeedButton1 (closes the screen) and 說明
  // SpeedButton6 (the help page).
  QHBoxLayout* MakeButtonRow(std::function<void()> save, std::function<void()> cancel);
  // The screen of a change of one person: the button row above the person's
  // group and the change group, which takes the spare width.
  void LayOutPersonChange(QHBoxLayout* buttons, QWidget* personGroup, QWidget* changeGroup);
  // Exit check of an effective-date box: a value other than accepted is
  // checked as the HDATE of record; refused, the message shows and the focus
  // goes back to the box, else the value becomes accepted.
  bool AcceptHDATE(RocDateEdit* edit, const ChangeRecord& record, std::string& accepted);
  bool eventFilter(QObject* watched, QEvent* event) override;

  TDM1& dm_;

 private:
  std::map<QWidget*, std::function<void()>> enter_;
  std::map<QWidget*, std::function<bool()>> exit_;
  bool inHandler_ = false;
  bool saved_ = false;
  QPushButton* confirm_ = nullptr;  // 確定: Enter on the last field moves here
};

// The parental-leave case screens (the list window and the joining of a
// case) as the roster and the menu open them (CaseScreens, uWF3020.h).
struct ParentalLeaveScreens {
  // Shows the case list window over the cases of category "1" (or brings it
  // to the front); owner is the data-entry menu.
  std::function<void(TDM1&, QWidget* owner)> showCaseList;
  // Closes the case list window when it is open.
  std::function<void()> closeCaseList;
  // Opens the joining of a case for the person from the leave date; true
  // when a case was saved.
  std::function<bool(TDM1&, QWidget* owner, const std::string& idno, const std::string& date)> joinCase;
};
ParentalLeaveScreens& ParentalLeave();

}  // namespace wm
