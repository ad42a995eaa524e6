#pragma once
// WF2111Frm: the mail settings of the agency (SetMail: server, user,
// password, sender address, whether the login may go without STARTTLS), with
// a connection test. The password is shown as "*" and kept protected in the
// database. When the deployment requires TLS for mail the permission is shown
// but cannot be changed.
#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace wm {

class TDM1;

class TWF2111Frm : public QDialog {
  Q_OBJECT
 public:
  TWF2111Frm(TDM1& dm, QWidget* parent = nullptr);

  void SpeedButton1Click();  // 儲存
  void SpeedButton3Click();  // 連線測試

 private:
  TDM1& dm_;
  QLineEdit* DBEdit1_ = nullptr;      // MAILSRV
  QLineEdit* DBEdit2_ = nullptr;      // USER
  QLineEdit* DBEdit3_ = nullptr;      // PASSWORD
  QLineEdit* DBEdit4_ = nullptr;      // EMAIL
  QCheckBox* DBCheckBox1_ = nullptr;  // PLAINAUTH
};

}  // namespace wm
