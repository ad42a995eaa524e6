/*
 * Converts the entered month's data into the declaration file and uploads it to the bureau over
 * FTP. SpeedButton1Click first checks the month, then loads the bureau settings and prepares the
 * file, then uploads while an indeterminate progress bar is shown. Only outcomes of the upload
 * step are recorded in the delivery log. SetStatus pushes each step's text to the status label and
 * processes pending non-input events, so the label updates during the long steps.
 */
#include "declaration/ui/uWF2100.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>

#include "common/Errors.h"
#include "common/RocDate.h"
#include "declaration/Delivery.h"
#include "declaration/ui/DeclarationUi.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/Enterfrm.h"
#include "ui/QtText.h"

namespace wm {

TWF2100Frm::TWF2100Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2100Frm"));
  setWindowTitle(QStringLiteral("異動資料網路傳輸<<WF2100Frm>>"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("申報年月"), this), 0, 0);
  MaskEdit1_ = MakeMonthEdit(this, QStringLiteral("999/99"));
  grid->addWidget(MaskEdit1_, 0, 1, Qt::AlignLeft);
  chk1_ = new QCheckBox(QStringLiteral("安全通道傳輸"), this);
  chk1_->setObjectName(QStringLiteral("chk1"));
  grid->addWidget(chk1_, 1, 0, 1, 2);
  auto* Label2 = new QLabel(QStringLiteral("(如果傳輸失敗，請取消勾選，再傳輸一次)"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  grid->addWidget(Label2, 2, 0, 1, 3);
  Animate1_ = new QProgressBar(this);
  Animate1_->setObjectName(QStringLiteral("Animate1"));
  // A range of 0..0 turns the bar into a busy indicator instead of a percentage.
  Animate1_->setRange(0, 0);  // a moving bar while the file travels
  Animate1_->setTextVisible(false);
  Animate1_->hide();
  grid->addWidget(Animate1_, 3, 0, 1, 3);
  SpeedButton1_ = new QToolButton(this);
  SpeedButton1_->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1_->setText(QStringLiteral("傳輸"));
  auto* SpeedButton2 = new QToolButton(this);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  SpeedButton2->setText(QStringLiteral("結束"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SpeedButton1_);
  buttons->addWidget(SpeedButton2);
  grid->addLayout(buttons, 4, 0, 1, 3);
  auto* StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->addWidget(new QLabel(QStringLiteral("執行狀態："), StatusBar1));
  status_ = new QLabel(StatusBar1);
  status_->setObjectName(QStringLiteral("StatusPanel1"));
  StatusBar1->addWidget(status_, 1);
  grid->addWidget(StatusBar1, 5, 0, 1, 3);
  connect(SpeedButton1_, &QToolButton::clicked, this, &TWF2100Frm::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &QDialog::reject);
  EnterMovesThrough(this, {MaskEdit1_, chk1_, SpeedButton1_});
}

void TWF2100Frm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  MaskEdit1_->setFocus();
}

QString TWF2100Frm::StatusText() const {
  return status_->text();
}

// Repaints at once and handles pending events other than user input. The new text becomes visible
// in the middle of a long call, and clicks or keys are not processed here.
void TWF2100Frm::SetStatus(const std::string& text) {
  status_->setText(Q(text));
  status_->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// A failure while loading the settings or preparing the file clears the status and shows an error
// without logging anything. A failure during or after the upload is logged as an FTP delivery.
void TWF2100Frm::SpeedButton1Click() {
  const std::optional<WorkMonth> month =
      CheckEnteredMonth(MonthDigits(MaskEdit1_), ActivePrompter(), dm_.session().GetClock());
  if (!month) {
    MaskEdit1_->setFocus();
    return;
  }
  PreparedDeclaration file;
  BureauSettings bureau;
  try {
    bureau = LoadBureauSettings(dm_.session().programFolder);
    SetStatus("轉檔中請稍後....");
    BusyPointer busy;
    file = PrepareDeclaration(dm_.Database1(), *month, dm_.session().programFolder);
  } catch (const std::exception& e) {
    SetStatus("");
    ActivePrompter().ShowError("錯誤", e.what());
    return;
  }
  Animate1_->show();
  FtpResult result;
  std::string error;
  {
    BusyPointer busy;
    try {
      // The callback sends each progress message from the upload into the status label.
      result = UploadByFtp(bureau, file.file, chk1_->isChecked(), [this](const std::string& s) { SetStatus(s); });
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  Animate1_->hide();
  // A thrown upload is logged as a failure with the exception text. Otherwise result.stored
  // decides success, and result.message becomes both the logged outcome and the message shown.
  if (!error.empty()) {
    SetStatus("傳輸失敗");
    LogDelivery(dm_, kHowFtp, file, false, error);
    ActivePrompter().ShowError("錯誤", error);
    return;
  }
  SetStatus(result.stored ? "傳輸完成" : "傳輸失敗");
  LogDelivery(dm_, kHowFtp, file, result.stored, result.message);
  ActivePrompter().ShowMessage(result.message);
}

}  // namespace wm
