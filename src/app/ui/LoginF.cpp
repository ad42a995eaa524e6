/*
 * Builds the login dialog and runs its checks. The constructor lays out the three fields and opens
 * the system database. When that fails with one of two known messages, it records which one in
 * sysMissing_ or refused_. showEvent then runs FormActivate once, later, from the event loop.
 * FormActivate either locks the dialog or, when there is no ordinary account yet, runs the
 * account-creation dialog. btnOKClick counts an attempt only when a password is given and sends
 * the reserved account through the agency-code and reset-code checks to the account-change dialog.
 * It then checks the login, and Fail ends the dialog on the third wrong attempt.
 */
#include "app/ui/LoginF.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/DialogPrompter.h"
#include "ui/Enterfrm.h"
#include "ui/QtText.h"
#include "ui/SystemMessage.h"
#include "ui/uAddUser.h"
#include "common/Crypto.h"
#include "store/Accounts.h"
#include "store/TDM1.h"

namespace wm {

TfrmLogin::TfrmLogin(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("frmLogin"));
  setWindowTitle(QStringLiteral("公務人員Tarvane管理系統"));
  setFont(MingFont(11));

  edtUserId_ = new QLineEdit(this);
  edtUserId_->setObjectName(QStringLiteral("edtUserId"));
  edtPasswd_ = new QLineEdit(this);
  edtPasswd_->setObjectName(QStringLiteral("edtPasswd"));
  edtPasswd_->setEchoMode(QLineEdit::Password);
  edtDcode_ = new QLineEdit(this);
  edtDcode_->setObjectName(QStringLiteral("edtDcode"));
  // The agency code is ten characters: this limit and the length check in edtDcodeExit together
  // accept exactly ten.
  edtDcode_->setMaxLength(10);
  for (QLineEdit* e : {edtUserId_, edtPasswd_, edtDcode_}) e->setMinimumWidth(200);

  auto* title = new QLabel(QStringLiteral("公務人員Tarvane管理系統"), this);
  title->setObjectName(QStringLiteral("lblTitle"));
  title->setFont(MingFont(16, true));
  title->setStyleSheet(QStringLiteral("color: navy;"));
  title->setAlignment(Qt::AlignCenter);

  auto* grid = new QGridLayout;
  auto* lblUser = new QLabel(QStringLiteral("使用者帳號："), this);
  lblUser->setObjectName(QStringLiteral("Label1"));
  auto* lblPsw = new QLabel(QStringLiteral("使用者密碼："), this);
  lblPsw->setObjectName(QStringLiteral("Label2"));
  lblDcode_ = new QLabel(QStringLiteral("機關代碼："), this);
  lblDcode_->setObjectName(QStringLiteral("lblDcode"));
  grid->addWidget(lblUser, 0, 0, Qt::AlignRight);
  grid->addWidget(edtUserId_, 0, 1);
  grid->addWidget(lblPsw, 1, 0, Qt::AlignRight);
  grid->addWidget(edtPasswd_, 1, 1);
  grid->addWidget(lblDcode_, 2, 0, Qt::AlignRight);
  grid->addWidget(edtDcode_, 2, 1);
  // The agency-code row stays hidden until the reserved account is typed, so ordinary users never
  // see it.
  lblDcode_->hide();
  edtDcode_->hide();

  lbl1_ = new QLabel(this);
  lbl1_->setObjectName(QStringLiteral("lbl1"));
  lbl1_->setStyleSheet(QStringLiteral("color: red;"));
  lbl1_->setAlignment(Qt::AlignCenter);
  lbl1_->setMinimumHeight(lbl1_->fontMetrics().height() + 4);

  btnOK_ = new QPushButton(QStringLiteral("登入"), this);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnOK_->setDefault(true);
  btnCancel_ = new QPushButton(QStringLiteral("離開"), this);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  btnCancel_->setAutoDefault(false);
  connect(btnOK_, &QPushButton::clicked, this, &TfrmLogin::btnOKClick);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(edtUserId_, &QLineEdit::editingFinished, this, &TfrmLogin::edtUserIdExit);
  connect(edtDcode_, &QLineEdit::editingFinished, this, &TfrmLogin::edtDcodeExit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK_);
  buttons->addWidget(btnCancel_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addSpacing(10);
  layout->addLayout(grid);
  layout->addWidget(lbl1_);
  layout->addLayout(buttons);
  setTabOrder(edtUserId_, edtPasswd_);
  setTabOrder(edtPasswd_, btnOK_);
  setTabOrder(btnOK_, btnCancel_);
  // The agency code comes last in Tab order, after the buttons, since it shows only for the
  // reserved account.
  setTabOrder(btnCancel_, edtDcode_);
  // Enter in the account field moves on to the password (it is no attempt);
  // Enter in the password logs in.
  EnterMovesThrough(this, {edtUserId_, edtPasswd_});

  // ---- creation step ----
  SystemDbResult result = dm_.OpenSystemDatabase();
  // A failure without a message sets no flag, and only an exact match with one of the two known
  // messages sets sysMissing_ or refused_.
  if (!result.ok && !result.message.empty()) {
    ActivePrompter().ShowMessage(result.message);
    if (result.message == msg::kSysMissing) sysMissing_ = true;
    if (result.message == msg::kSysBroken) refused_ = true;
  }
  attempts_ = 0;
}

void TfrmLogin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // activated_ lets only the first show run FormActivate. The zero timer runs it after the dialog
  // is on screen, so an account dialog it opens appears over a visible login.
  if (!activated_) {
    activated_ = true;
    QTimer::singleShot(0, this, &TfrmLogin::FormActivate);
  }
}

void TfrmLogin::FormActivate() {
  activated_ = true;
  // Without a system database the account fields and OK are disabled and OK is hidden, leaving 離開
  // as the only way out.
  if (sysMissing_) {
    edtUserId_->setEnabled(false);
    edtPasswd_->setEnabled(false);
    btnOK_->setEnabled(false);
    btnOK_->hide();
    lbl1_->setText(Q(msg::kSysMissing));
    return;
  }
  bool firstUse = false;
  try {
    firstUse = !dm_.HasOrdinaryUser();
  } catch (const std::exception& e) {
    // A system database that cannot be read is no first use.
    ActivePrompter().ShowMessage(e.what());
    return;
  }
  if (firstUse) {
    lbl1_->setText(QStringLiteral("第一次使用系統,請設定使用者資料!"));
    // Create mode for the first account; when accepted, its id and password fill the fields so the
    // user only has to press 登入.
    TfrmAddUser add(dm_, TfrmAddUser::Mode::Create, this);
    if (ActivePrompter().RunDialog(add) == QDialog::Accepted) {
      edtUserId_->setText(Q(add.UserId()));
      edtPasswd_->setText(Q(add.Password()));
      lbl1_->setText(QStringLiteral("新增使用者完成,請直接登入!"));
    }
  }
}

void TfrmLogin::edtUserIdExit() {
  if (edtUserId_->text() == QLatin1String(kAdminUser)) {
    lblDcode_->show();
    edtDcode_->show();
  }
}

void TfrmLogin::edtDcodeExit() {
  // ShowMessage and setFocus move the focus, which can raise editingFinished again while this call
  // is still running; the flag makes that nested call return at once. A hidden field, as with an
  // ordinary account, is never checked.
  if (checkingDcode_ || !edtDcode_->isVisible()) return;
  if (edtDcode_->text().size() != 10) {
    checkingDcode_ = true;
    ActivePrompter().ShowMessage("機關代碼必須10位!");
    edtDcode_->setFocus();
    checkingDcode_ = false;
  }
}

void TfrmLogin::btnOKClick() {
  // Without a password nothing is submitted: on to the password field, and
  // no attempt is counted.
  if (edtPasswd_->text().isEmpty()) {
    // Shows the agency-code row for the reserved account even if the account field never lost
    // focus.
    if (edtUserId_->text() == QLatin1String(kAdminUser)) edtUserIdExit();
    edtPasswd_->setFocus();
    return;
  }
  // Counted before any check, so every submitted password counts, the reserved account's included.
  ++attempts_;
  if (edtUserId_->text() == QLatin1String(kAdminUser)) {
    const std::string dcode = edtDcode_->text().toStdString();
    if (dcode.empty()) {
      ActivePrompter().ShowMessage("請輸入機關代碼!");
      edtDcode_->show();
      lblDcode_->show();
      edtDcode_->setFocus();
      return;
    }
    if (!dm_.FindAgencyName(dcode)) {
      ActivePrompter().ShowMessage(msg::kBadAgencyCode);
      edtDcode_->setFocus();
      return;
    }
    // A reset code that does not pass returns with no message, the attempt still counted and Fail
    // not called.
    if (!IsSupportResetCode(dcode, edtPasswd_->text().toStdString(), dm_.session().GetClock())) return;
    ActivePrompter().ShowMessage("請重新設定使用者資料!");
    TfrmAddUser add(dm_, TfrmAddUser::Mode::Change, this);
    // Accepted or not, the login check below runs with whatever the fields now hold; after
    // acceptance that is the new account.
    if (ActivePrompter().RunDialog(add) == QDialog::Accepted) {
      edtUserId_->setText(Q(add.UserId()));
      edtPasswd_->setText(Q(add.Password()));
      lbl1_->setText(QStringLiteral("重新設定使用者資料完成,請直接登入!"));
      lblDcode_->hide();
      edtDcode_->hide();
    }
  }
  bool loggedIn = false;
  try {
    loggedIn = dm_.CheckLogin(edtUserId_->text().toStdString(), edtPasswd_->text().toStdString());
  } catch (const std::exception& e) {
    // The account could not be checked: no wrong password, no attempt used.
    --attempts_;
    ActivePrompter().ShowMessage(e.what());
    return;
  }
  if (loggedIn) {
    try {
      // A failure here is only reported: the login has already succeeded and the dialog is
      // accepted anyway.
      RenewAdminPassword(dm_, dm_.session().GetClock());
    } catch (const std::exception& e) {
      ActivePrompter().ShowMessage(e.what());
    }
    accept();
    return;
  }
  Fail();
}

void TfrmLogin::Fail() {
  // attempts_ is raised before Fail, so wrong passwords 1 and 2 give a retry and the third rejects
  // the dialog.
  if (attempts_ < 3) {
    ActivePrompter().ShowError("錯誤", "使用者代碼或密碼錯誤,請重新輸入!");
    edtUserId_->setFocus();
    edtUserId_->selectAll();
  } else {
    ActivePrompter().ShowError("錯誤", "你已經嘗試登錄3次!");
    reject();
  }
}

}  // namespace wm
