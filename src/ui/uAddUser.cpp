/*
 * A dialog for creating a user account or changing one, with edits for the id, password,
 * confirmation, name and telephone. The edits are laid out from one table of captions, and the
 * dialog's event filter shows the (英數) hints only while the id or password edit has focus. On 確定
 * the typed values go to CheckAccountInput; a refusal is shown and focus moves to the field it
 * names. Otherwise SaveAccount writes the account through dm_, using the hash given to Prefill and
 * the mode, and the dialog is accepted only when that succeeds.
 */
#include "ui/uAddUser.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/DialogPrompter.h"
#include "ui/Enterfrm.h"
#include "ui/SystemMessage.h"
#include "store/Accounts.h"

namespace wm {

namespace {
// Password edits hide what is typed; each edit gets the same minimum width so the edit column
// stays even.
QLineEdit* MakeEdit(QWidget* parent, const char* name, bool masked) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromUtf8(name));
  if (masked) e->setEchoMode(QLineEdit::Password);
  e->setMinimumWidth(180);
  return e;
}
}  // namespace

TfrmAddUser::TfrmAddUser(TDM1& dm, Mode mode, QWidget* parent) : QDialog(parent), dm_(dm), mode_(mode) {
  setObjectName(QStringLiteral("frmAddUser"));
  setWindowTitle(mode == Mode::Create ? QStringLiteral("新增使用者") : QStringLiteral("使用者資料變更"));
  setFont(MingFont(11));

  edtUserId_ = MakeEdit(this, "edtUserId", false);
  edtPasswd_ = MakeEdit(this, "edtPasswd", true);
  edtPswConfirm_ = MakeEdit(this, "edtPswConfirm", true);
  edtUserName_ = MakeEdit(this, "edtUserName", false);
  edtUserTel_ = MakeEdit(this, "edtUserTel", false);
  lblHintId_ = new QLabel(QStringLiteral("(英數)"), this);
  lblHintId_->setObjectName(QStringLiteral("lblHint1"));
  lblHintPsw_ = new QLabel(QStringLiteral("(英數)"), this);
  lblHintPsw_->setObjectName(QStringLiteral("lblHint2"));
  for (QLabel* l : {lblHintId_, lblHintPsw_}) {
    // The minimum width is taken from the hint before hiding it; together with the retained size,
    // this keeps column 2 at its width while both hints are hidden.
    l->setMinimumWidth(l->sizeHint().width());
    l->setVisible(false);
  }
  // keep the room of the hints so the dialog does not jump
  for (QLabel* l : {lblHintId_, lblHintPsw_}) {
    QSizePolicy sp = l->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    l->setSizePolicy(sp);
  }

  auto* grid = new QGridLayout;
  const struct {
    const char* caption;
    QLineEdit* edit;
    QLabel* hint;
  } rows[] = {{"使用者帳號：", edtUserId_, lblHintId_},
              {"使用者密碼：", edtPasswd_, lblHintPsw_},
              {"密碼再確認：", edtPswConfirm_, nullptr},
              {"使用者姓名：", edtUserName_, nullptr},
              {"聯絡電話：", edtUserTel_, nullptr}};
  int r = 0;
  for (const auto& row : rows) {
    auto* caption = new QLabel(QString::fromUtf8(row.caption), this);
    caption->setBuddy(row.edit);
    grid->addWidget(caption, r, 0, Qt::AlignRight);
    grid->addWidget(row.edit, r, 1);
    if (row.hint) grid->addWidget(row.hint, r, 2);
    // Every edit is watched, but eventFilter acts only on the id and password edits.
    row.edit->installEventFilter(this);
    ++r;
  }

  btnOK_ = new QPushButton(QStringLiteral("確定"), this);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnOK_->setDefault(true);
  btnCancel_ = new QPushButton(QStringLiteral("取消"), this);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  connect(btnOK_, &QPushButton::clicked, this, &TfrmAddUser::btnOKClick);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK_);
  buttons->addWidget(btnCancel_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setTabOrder(edtUserId_, edtPasswd_);
  setTabOrder(edtPasswd_, edtPswConfirm_);
  setTabOrder(edtPswConfirm_, edtUserName_);
  setTabOrder(edtUserName_, edtUserTel_);
  // Tab order follows the rows, then 確定, then 取消.
  setTabOrder(edtUserTel_, btnOK_);
  setTabOrder(btnOK_, btnCancel_);
  // Enter moves to the next field; in the last one it presses 確定.
  EnterMovesThrough(this, {edtUserId_, edtPasswd_, edtPswConfirm_, edtUserName_, edtUserTel_});
}

void TfrmAddUser::Prefill(const std::string& userId, const std::string& password, const std::string& confirm,
                          const std::string& userName, const std::string& userTel, const std::string& storedHash) {
  edtUserId_->setText(QString::fromStdString(userId));
  edtPasswd_->setText(QString::fromStdString(password));
  edtPswConfirm_->setText(QString::fromStdString(confirm));
  edtUserName_->setText(QString::fromStdString(userName));
  edtUserTel_->setText(QString::fromStdString(userTel));
  // Kept only to be passed to SaveAccount on 確定.
  storedHash_ = storedHash;
}

std::string TfrmAddUser::UserId() const {
  return edtUserId_->text().toStdString();
}
std::string TfrmAddUser::Password() const {
  return edtPasswd_->text().toStdString();
}

bool TfrmAddUser::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    const bool in = event->type() == QEvent::FocusIn;
    if (watched == edtUserId_) lblHintId_->setVisible(in);
    if (watched == edtPasswd_) lblHintPsw_->setVisible(in);
  }
  // Focus events are only observed here; the result comes from the base filter.
  return QDialog::eventFilter(watched, event);
}

void TfrmAddUser::btnOKClick() {
  AccountInput in;
  in.userId = edtUserId_->text().toStdString();
  in.password = edtPasswd_->text().toStdString();
  in.confirm = edtPswConfirm_->text().toStdString();
  in.userName = edtUserName_->text().toStdString();
  in.userTel = edtUserTel_->text().toStdString();
  // Validation comes first; nothing is saved while any field is refused.
  if (std::optional<AccountRefusal> refusal = CheckAccountInput(in)) {
    ActivePrompter().ShowMessage(refusal->message);
    // When the refusal asks for it, both password edits are emptied so they are retyped together.
    if (refusal->clearPasswords) {
      edtPasswd_->clear();
      edtPswConfirm_->clear();
    }
    // Starts at the id edit, so focus lands somewhere even for a field value the switch does not
    // list.
    QLineEdit* field = edtUserId_;
    switch (refusal->field) {
      case AccountField::UserId:
        field = edtUserId_;
        break;
      case AccountField::Password:
        field = edtPasswd_;
        break;
      case AccountField::Confirm:
        field = edtPswConfirm_;
        break;
      case AccountField::UserName:
        field = edtUserName_;
        break;
      case AccountField::UserTel:
        field = edtUserTel_;
        break;
    }
    field->setFocus();
    // Selecting all lets the clerk type the corrected value straight over the refused one.
    field->selectAll();
    return;
  }
  std::string failure;
  // Mode::Change is passed as a flag; on failure the failure text is shown and the dialog stays
  // open for another try.
  if (SaveAccount(dm_, in, storedHash_, mode_ == Mode::Change, &failure))
    accept();
  else
    ActivePrompter().ShowMessage(failure);
}

}  // namespace wm

// Its meta-object code in its own object file, so that a program takes only
// the parts of the kit it uses.
#include "moc_uAddUser.cpp"
