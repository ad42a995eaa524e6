#pragma once
// Base of the data-entry screens: the screen previews every key of its
// controls, so that Enter and the arrow keys move between fields.
//   Enter     next control; in a grid it becomes Tab, in a memo it stays a line break
//   Up/Down   previous/next control; grids and memos keep their usual meaning
#include <QWidget>

namespace wm {

class TEnterForm : public QWidget {
  Q_OBJECT
 public:
  explicit TEnterForm(QWidget* parent = nullptr);
  ~TEnterForm() override;

  // The key handling for one key event of a control of this screen; true
  // when the key was consumed. Public so that dialogs can reuse it.
  static bool HandleEntryKey(QWidget* root, QWidget* target, QKeyEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace wm
