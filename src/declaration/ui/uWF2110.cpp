/*
 * Mails the entered month's declaration file to the bureau. SpeedButton1Click checks the month,
 * then loads the bureau settings, prepares the file and reads the mail settings in one step; a
 * failure there is shown but not logged. Choosing the account and sending make a second step whose
 * every outcome, success or failure, is logged as a mail delivery. SpeedButton3Click opens the
 * mail settings dialog modally on the stack.
 */
#include "declaration/ui/uWF2110.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "common/Errors.h"
#include "common/RocDate.h"
#include "declaration/Delivery.h"
#include "declaration/ui/DeclarationUi.h"
#include "declaration/ui/uWF2111.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/Enterfrm.h"
#include "ui/QtText.h"

namespace wm {

TWF2110Frm::TWF2110Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2110Frm"));
  setWindowTitle(QStringLiteral("WF2110Frm"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("申報年月"), this), 0, 0);
  MaskEdit1_ = MakeMonthEdit(this, QStringLiteral("999/99"));
  grid->addWidget(MaskEdit1_, 0, 1, Qt::AlignLeft);
  int row = 1;
  for (const char* text :
       {"1.如為第一次使用 先請資訊人員在電子郵件設定中設定相關參數", "2.如未設定相關參數 系統將嘗試使用預設值傳送",
        "請確定防火牆允許SMTP通訊協定(TCP PORT25 輸出)"})
    grid->addWidget(new QLabel(QString::fromUtf8(text), this), row++, 0, 1, 3);
  SpeedButton1_ = new QToolButton(this);
  SpeedButton1_->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1_->setText(QStringLiteral("傳輸"));
  auto* SpeedButton2 = new QToolButton(this);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  SpeedButton2->setText(QStringLiteral("結束"));
  auto* SpeedButton3 = new QToolButton(this);
  SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
  SpeedButton3->setText(QStringLiteral("電子郵件設定"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SpeedButton1_);
  buttons->addWidget(SpeedButton2);
  buttons->addWidget(SpeedButton3);
  grid->addLayout(buttons, row, 0, 1, 3);
  connect(SpeedButton1_, &QToolButton::clicked, this, &TWF2110Frm::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &QDialog::reject);
  connect(SpeedButton3, &QToolButton::clicked, this, &TWF2110Frm::SpeedButton3Click);
  EnterMovesThrough(this, {MaskEdit1_, SpeedButton1_});
  MaskEdit1_->setFocus();
}

void TWF2110Frm::SpeedButton3Click() {
  TWF2111Frm settings(dm_, this);
  ActivePrompter().RunDialog(settings);
}

void TWF2110Frm::SpeedButton1Click() {
  const std::optional<WorkMonth> month =
      CheckEnteredMonth(MonthDigits(MaskEdit1_), ActivePrompter(), dm_.session().GetClock());
  if (!month) {
    MaskEdit1_->setFocus();
    return;
  }
  PreparedDeclaration file;
  BureauSettings bureau;
  MailSettings settings;
  try {
    BusyPointer busy;
    bureau = LoadBureauSettings(dm_.session().programFolder);
    file = PrepareDeclaration(dm_.Database1(), *month, dm_.session().programFolder);
    // fileName_ is set as soon as the file exists, so LastFileName reports it even if reading the
    // mail settings or sending fails later.
    fileName_ = file.fileName;
    settings = ReadMailSettings(dm_.Database1());
  } catch (const std::exception& e) {
    ActivePrompter().ShowError("錯誤", e.what());
    return;
  }
  try {
    // Choosing the account happens inside the logged step, so a failure to find a usable account
    // is recorded like a failed send.
    const MailAccount account = ChooseMailAccount(bureau, settings);
    BusyPointer busy;
    SendDeclarationMail(bureau, account, settings.email, file.file);
  } catch (const MailConnectError& e) {
    // A connection error logs its message and its detail joined by a full-width colon. Both are
    // then shown: the message as a notice, followed by the detail as an error.
    LogDelivery(dm_, kHowMail, file, false, std::string(e.what()) + "：" + e.detail());
    ActivePrompter().ShowMessage(e.what());
    ActivePrompter().ShowError("錯誤", e.detail());
    return;
  } catch (const std::exception& e) {
    LogDelivery(dm_, kHowMail, file, false, e.what());
    ActivePrompter().ShowError("錯誤", e.what());
    return;
  }
  LogDelivery(dm_, kHowMail, file, true, "傳送完成");
  ActivePrompter().ShowMessage("傳送完成");
}

}  // namespace wm
