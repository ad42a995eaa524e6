#pragma once
// The warning shown before a whole person is deleted from the roster
// ("刪除人員資料"): what the delete button is for and what it is not for.
#include <QDialog>

namespace wm {

class TfrmDeleteConfirm : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDeleteConfirm(QWidget* parent = nullptr);
  // The six lines as read, without colours.
  QString PlainText() const;
};

}  // namespace wm
