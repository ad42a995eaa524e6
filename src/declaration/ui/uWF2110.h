#pragma once
// WF2110Frm: writes and checks the month's declaration file and mails it to
// the bureau's declaration mailbox with the account of the mail settings
// (TWF2111Frm), or the bureau's default account.
#include <QDialog>
#include <string>

class QLineEdit;
class QToolButton;

namespace wm {

class TDM1;

class TWF2110Frm : public QDialog {
  Q_OBJECT
 public:
  TWF2110Frm(TDM1& dm, QWidget* parent = nullptr);

  void SpeedButton1Click();  // 傳輸
  void SpeedButton3Click();  // 電子郵件設定
  const std::string& LastFileName() const { return fileName_; }

 private:
  TDM1& dm_;
  QLineEdit* MaskEdit1_ = nullptr;
  QToolButton* SpeedButton1_ = nullptr;
  std::string fileName_;
};

}  // namespace wm
