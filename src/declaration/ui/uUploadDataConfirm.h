#pragma once
// 貼心小叮嚀: after the three-copy contribution list, a reminder to make the
// month's media declaration.
#include <QDialog>

namespace wm {

class TfrmUploadDataConfirm : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUploadDataConfirm(QWidget* parent = nullptr);
};

}  // namespace wm
