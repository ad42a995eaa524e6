/*
 * Edits the agency's mail settings: server, user, password, address and a permission for
 * unencrypted login. The constructor loads the stored values into the fields. It disables the
 * permission when the bureau settings require TLS. Save writes the fields exactly as entered. The
 * connection test builds an account from the current, unsaved fields and tries it, so values can
 * be tested before they are saved.
 */
#include "declaration/ui/uWF2111.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "declaration/Delivery.h"
#include "declaration/ui/DeclarationUi.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/Enterfrm.h"
#include "ui/QtText.h"

namespace wm {

namespace {

// Builds the settings by aggregate initialisation, so the fields map to MailSettings' members in
// declaration order: server, user, password, email, allowPlainLogin. The constructor reads them
// back in the same order. Any change to the member order must be matched here.
MailSettings Entered(QLineEdit* a, QLineEdit* b, QLineEdit* c, QLineEdit* d, QCheckBox* plain) {
  return {S(a->text()), S(b->text()), S(c->text()), S(d->text()), plain->isChecked()};
}

}  // namespace

TWF2111Frm::TWF2111Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2111Frm"));
  setWindowTitle(QStringLiteral("WF2111Frm"));
  auto* grid = new QGridLayout(this);
  const auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setMinimumWidth(260);
    return e;
  };
  DBEdit1_ = edit("DBEdit1");
  DBEdit2_ = edit("DBEdit2");
  DBEdit3_ = edit("DBEdit3");
  // Masks the password as it is typed. The stored password is still loaded into this field.
  DBEdit3_->setEchoMode(QLineEdit::Password);
  DBEdit4_ = edit("DBEdit4");
  grid->addWidget(new QLabel(QStringLiteral("機關電子郵件伺服器 例如 mail.agency.gov.tw"), this), 0, 0);
  grid->addWidget(DBEdit1_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("使用者帳號"), this), 1, 0);
  grid->addWidget(DBEdit2_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("密碼"), this), 2, 0);
  grid->addWidget(DBEdit3_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("電子郵件位址   例如 clerk@agency.gov.tw"), this), 3, 0);
  grid->addWidget(DBEdit4_, 3, 1);
  DBCheckBox1_ =
      new QCheckBox(QStringLiteral("允許未加密登入（郵件伺服器未提供加密連線時，密碼以明文傳送，未受保護）"), this);
  DBCheckBox1_->setObjectName(QStringLiteral("DBCheckBox1"));
  grid->addWidget(DBCheckBox1_, 4, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("如未設定相關參數 系統將嘗試使用上述預設值傳送"), this), 5, 0, 1, 2);
  auto* SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("儲存"));
  auto* SpeedButton2 = new QToolButton(this);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  SpeedButton2->setText(QStringLiteral("結束"));
  auto* SpeedButton3 = new QToolButton(this);
  SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
  SpeedButton3->setText(QStringLiteral("連線測試"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SpeedButton1);
  buttons->addWidget(SpeedButton2);
  buttons->addWidget(SpeedButton3);
  grid->addLayout(buttons, 6, 0, 1, 2);
  connect(SpeedButton1, &QToolButton::clicked, this, &TWF2111Frm::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &QDialog::reject);
  connect(SpeedButton3, &QToolButton::clicked, this, &TWF2111Frm::SpeedButton3Click);
  EnterMovesThrough(this, {DBEdit1_, DBEdit2_, DBEdit3_, DBEdit4_, SpeedButton1});

  // FormCreate: the row as it is.
  try {
    const MailSettings s = ReadMailSettings(dm_.Database1());
    DBEdit1_->setText(Q(s.server));
    DBEdit2_->setText(Q(s.user));
    DBEdit3_->setText(Q(s.password));
    DBEdit4_->setText(Q(s.email));
    DBCheckBox1_->setChecked(s.allowPlainLogin);
    // The other fields are filled even when the stored password cannot be read. The clerk is
    // warned, so the password can be entered again before saving.
    if (s.passwordUnreadable) ActivePrompter().ShowMessage(kMailPasswordUnreadable);
  } catch (const std::exception& e) {
    ActivePrompter().ShowError("錯誤", e.what());
  }
  // The deployment requires TLS for mail: the permission has no effect.
  try {
    // Only a readable setting that requires TLS disables the checkbox. If the settings cannot be
    // loaded, the checkbox stays enabled.
    if (LoadBureauSettings(dm_.session().programFolder).mailRequireTls) {
      DBCheckBox1_->setEnabled(false);
      DBCheckBox1_->setToolTip(QStringLiteral("依本局設定，郵件一律以加密連線傳送，此選項不適用"));
    }
  } catch (const std::exception&) {
    // Cli.ini unreadable: the connection test and the delivery report it.
  }
  DBEdit1_->setFocus();
}

void TWF2111Frm::SpeedButton1Click() {
  try {
    // Saves the fields exactly as they stand, including empty ones. A failure keeps the dialog
    // open and adds a request to try again.
    SaveMailSettings(dm_.Database1(), Entered(DBEdit1_, DBEdit2_, DBEdit3_, DBEdit4_, DBCheckBox1_));
  } catch (const std::exception& e) {
    ActivePrompter().ShowError("錯誤", std::string(e.what()) + "，資料寫入失敗，請重新處理");
    return;
  }
  ActivePrompter().ShowMessage("儲存完成");
}

void TWF2111Frm::SpeedButton3Click() {
  try {
    BusyPointer busy;
    const BureauSettings bureau = LoadBureauSettings(dm_.session().programFolder);
    // Tests the values as entered, not the saved row. ChooseMailAccount decides whether the
    // entered account or the bureau's default is used.
    TestMailConnection(bureau,
                       ChooseMailAccount(bureau, Entered(DBEdit1_, DBEdit2_, DBEdit3_, DBEdit4_, DBCheckBox1_)));
  } catch (const MailConnectError& e) {
    ActivePrompter().ShowMessage(e.what());
    ActivePrompter().ShowError("錯誤", e.detail());
    return;
  } catch (const std::exception& e) {
    ActivePrompter().ShowError("錯誤", e.what());
    return;
  }
  ActivePrompter().ShowMessage("連線成功");
}

}  // namespace wm
