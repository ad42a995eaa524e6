#pragma once
// The account dialog: creates the machine's one ordinary account ("新增使用者")
// or changes it ("使用者資料變更"), under the password policy.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wm {

class TDM1;

class TfrmAddUser : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Create, Change };
  TfrmAddUser(TDM1& dm, Mode mode, QWidget* parent = nullptr);

  // Pre-fills the fields; storedHash is the stored password hash of the
  // account being changed (a password field still holding it is kept as is).
  void Prefill(const std::string& userId, const std::string& password, const std::string& confirm,
               const std::string& userName, const std::string& userTel, const std::string& storedHash);

  // What the caller reads back after OK.
  std::string UserId() const;
  std::string Password() const;
  Mode mode() const { return mode_; }

  void btnOKClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDM1& dm_;
  Mode mode_;
  std::string storedHash_;
  QLineEdit* edtUserId_;
  QLineEdit* edtPasswd_;
  QLineEdit* edtPswConfirm_;
  QLineEdit* edtUserName_;
  QLineEdit* edtUserTel_;
  QLabel* lblHintId_;
  QLabel* lblHintPsw_;
  QPushButton* btnOK_;
  QPushButton* btnCancel_;
};

}  // namespace wm
