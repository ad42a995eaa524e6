#pragma once
// 異動資料網路傳輸<<WF2100Frm>>: writes and checks the month's declaration
// file and uploads it to the bureau's FTP server (protected first when
// 安全通道傳輸 is ticked, once more in plain FTP when the protected transfer
// breaks; a failed login is never retried).
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace wm {

class TDM1;

class TWF2100Frm : public QDialog {
  Q_OBJECT
 public:
  TWF2100Frm(TDM1& dm, QWidget* parent = nullptr);

  void SpeedButton1Click();  // 傳輸
  QString StatusText() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetStatus(const std::string& text);

  TDM1& dm_;
  QLineEdit* MaskEdit1_ = nullptr;
  QCheckBox* chk1_ = nullptr;
  QToolButton* SpeedButton1_ = nullptr;
  QProgressBar* Animate1_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace wm
