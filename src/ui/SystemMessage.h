#pragma once
// The system message dialog "系統訊息": one message in the Ming-style font,
// bold and navy, and one "確定" button.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace wm {

// The Ming-style Traditional Chinese font the screens use ("AR PL UMing TW"
// stands in for 新細明體), in the given point size.
QFont MingFont(int pointSize, bool bold = false);

class SystemMessageDialog : public QDialog {
  Q_OBJECT
 public:
  // Room of the title bar besides the title text: the icon, the close
  // button and their margins.
  static constexpr int kTitleBarRoom = 140;
  explicit SystemMessageDialog(const QString& text, int fontSize = 11, QWidget* parent = nullptr);
  QLabel* label() const { return label_; }
  QPushButton* button() const { return button_; }

 private:
  QLabel* label_;
  QPushButton* button_;
};

// Shows the message modally and returns when it is closed.
void ShowSystemMessage(const QString& text, int fontSize = 11);

}  // namespace wm
