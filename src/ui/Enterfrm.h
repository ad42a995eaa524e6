#pragma once
// Base of the data-entry screens: the screen previews every key of its
// controls, so that Enter and the arrow keys move between fields.
//   Enter     next control; in a grid it becomes Tab, in a memo it stays a line break
//   Up/Down   previous/next control; grids and memos keep their usual meaning
// Enter on the last field does not wrap round to the first one (whose exit
// and enter checks would start the entry over): it goes to the screen's
// confirm button, when the screen names one.
#include <QPointer>
#include <QWidget>
#include <vector>

class QKeyEvent;

namespace wm {

class TEnterForm : public QWidget {
  Q_OBJECT
 public:
  explicit TEnterForm(QWidget* parent = nullptr);
  ~TEnterForm() override;

  // The key handling for one key event of a control of this screen; true
  // when the key was consumed. afterLast (may be nullptr) takes the focus
  // when Enter or Down is pressed on the last field. Public so that dialogs
  // can reuse it.
  static bool HandleEntryKey(QWidget* root, QWidget* target, QKeyEvent* event, QWidget* afterLast = nullptr);

  // The button that Enter on the last field moves to.
  void SetConfirmButton(QWidget* button) { confirm_ = button; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> confirm_;
};

// Enter in a dialog's fields moves to the next field of the list; in the last
// one it is left to the dialog (its default button). The dialog owns the
// filter.
void EnterMovesThrough(QWidget* dialog, std::vector<QWidget*> fields);

}  // namespace wm
