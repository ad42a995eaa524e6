#pragma once
// The login dialog: opens the system database, leads the first user through
// creating the account, checks the account (three attempts), and lets the
// support desk reset a forgotten account with the reserved account and the
// day's reset code of an agency.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wm {

class TDM1;

class TfrmLogin : public QDialog {
  Q_OBJECT
 public:
  // Runs the creation step: opens the system database and shows its message.
  explicit TfrmLogin(TDM1& dm, QWidget* parent = nullptr);

  // The system database is broken beyond repair: the login ends refused at
  // once (the program ends).
  bool Refused() const { return refused_; }
  int Attempts() const { return attempts_; }

  // Activation: without a system database only "離開" remains; without an
  // ordinary account the account dialog opens.
  void FormActivate();
  void edtUserIdExit();
  void edtDcodeExit();
  void btnOKClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Fail();
  TDM1& dm_;
  bool sysMissing_ = false;
  bool refused_ = false;
  bool activated_ = false;
  bool checkingDcode_ = false;
  int attempts_ = 0;
  QLineEdit* edtUserId_;
  QLineEdit* edtPasswd_;
  QLineEdit* edtDcode_;
  QLabel* lblDcode_;
  QLabel* lbl1_;
  QPushButton* btnOK_;
  QPushButton* btnCancel_;
};

}  // namespace wm
