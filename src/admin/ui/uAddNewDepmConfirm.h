#pragma once
// The notice shown before an operating agency is added ("新增作業機關").
#include <QDialog>

namespace wm {

class TfrmAddNewDepmConfirm : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAddNewDepmConfirm(QWidget* parent = nullptr);
  // The notice as plain text, line by line.
  static QString NoticeText();
};

}  // namespace wm
