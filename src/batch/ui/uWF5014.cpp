/*
 * Restructures the open agency under a new agency code. The form shows the current code and name,
 * takes the new code, effective date and work month, and looks up the new name once ten characters
 * are typed. btn1Click checks the month, builds a RestructureRequest and runs RestructureAgency
 * with a progress window. A FieldRefusal is mapped back to the field it names; on completion the
 * main window is told to refill its agency list, the moved count and backup path are shown, and
 * the dialog closes.
 */
#include "batch/ui/uWF5014.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "batch/Restructure.h"
#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/MainWindowLink.h"
#include "ui/MonthField.h"
#include "ui/QtText.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"
#include "ui/uProgress.h"

namespace wm {

// main may be null, in which case no main window is told about the change.
TWF5014frm::TWF5014frm(TDM1& dm, MainWindowLink* main, QWidget* parent) : QDialog(parent), dm_(dm), main_(main) {
  setObjectName(QStringLiteral("WF5014frm"));
  setWindowTitle(QStringLiteral("機關改制作業<<WF5014frm>>"));
  setFont(MingFont(12));
  auto* edt1 = MakeDisplay(this, "edt1");
  edt1->setText(Q(dm_.session().agencyCode));
  auto* edt2 = MakeDisplay(this, "edt2", 240);
  edt2->setText(Q(dm_.session().agencyName));
  edt3_ = new QLineEdit(this);
  edt3_->setObjectName(QStringLiteral("edt3"));
  // The code is capped at ten characters and forced to upper case, which matches the exact length
  // the name lookup below waits for.
  edt3_->setMaxLength(10);
  MakeUpperCase(edt3_);
  edt4_ = MakeDisplay(this, "edt4", 240);
  connect(edt3_, &QLineEdit::textChanged, this, [this] {
    const std::string code = S(edt3_->text());
    // Only a full ten-character code is looked up; a shorter or unknown code blanks the name.
    std::optional<std::string> name = code.size() == 10 ? dm_.FindAgencyName(code) : std::nullopt;
    edt4_->setText(name ? Q(*name) : QString());
  });
  MaskEdit1_ = new RocDateEdit(RocDateEdit::Format::Date, this);
  MaskEdit1_->setObjectName(QStringLiteral("MaskEdit1"));
  MaskEdit2_ = new RocDateEdit(RocDateEdit::Format::Month, this);
  MaskEdit2_->setObjectName(QStringLiteral("MaskEdit2"));
  MaskEdit2_->SetValue(dm_.session().MonthText());
  auto* btn1 = new QPushButton(QStringLiteral("執行改制"), this);
  btn1->setObjectName(QStringLiteral("btn1"));
  btn1->setAutoDefault(false);
  auto* btn2 = new QPushButton(QStringLiteral("離開"), this);
  btn2->setObjectName(QStringLiteral("btn2"));
  btn2->setAutoDefault(false);
  connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
  connect(btn2, &QPushButton::clicked, this, &QDialog::reject);

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral("改制前")), 0, 1);
  form->addWidget(new QLabel(QStringLiteral("改制後")), 0, 2);
  form->addWidget(new QLabel(QStringLiteral("機關代碼")), 1, 0, Qt::AlignRight);
  form->addWidget(edt1, 1, 1);
  form->addWidget(edt3_, 1, 2);
  form->addWidget(new QLabel(QStringLiteral("機關名稱")), 2, 0, Qt::AlignRight);
  form->addWidget(edt2, 2, 1);
  form->addWidget(edt4_, 2, 2);
  form->addWidget(new QLabel(QStringLiteral("請輸入改制後機關代碼!!")), 3, 2);
  form->addWidget(new QLabel(QStringLiteral("生效日期")), 4, 0, Qt::AlignRight);
  form->addWidget(MaskEdit1_, 4, 1);
  form->addWidget(new QLabel(QStringLiteral("作業月份")), 5, 0, Qt::AlignRight);
  form->addWidget(MaskEdit2_, 5, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn1);
  buttons->addWidget(btn2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

void TWF5014frm::btn1Click() {
  UiPrompter& prompter = ActivePrompter();
  const EnteredMonth month = EnteredMonthOf(*MaskEdit2_, prompter, dm_.session().GetClock());
  // Only a refused month stops here; otherwise month.month goes into the request as it is.
  if (month.refused) return;
  RestructureRequest r{S(edt3_->text()), MaskEdit1_->Value(), month.month};
  RestructureRun run;
  // The progress window lives inside the try, so it is destroyed before any handler runs and
  // before the cursor is restored.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    TProgressFrm progress(this);
    run = RestructureAgency(dm_, r, prompter, progress);
  } catch (const FieldRefusal& e) {
    QApplication::restoreOverrideCursor();
    // The refused field name picks the widget to focus; any other name leaves focus where it was
    // and still shows the message.
    if (e.field() == "HDATE") MaskEdit1_->setFocus();
    if (e.field() == "HPRDT") MaskEdit2_->setFocus();
    if (e.field() == "CODE") edt3_->setFocus();
    prompter.ShowMessage(e.what());
    return;
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    prompter.ShowError("錯誤", e.what());
    return;
  }
  QApplication::restoreOverrideCursor();
  // A run that comes back without done leaves the dialog open and shows nothing.
  if (!run.done) return;
  // The new agency is one of the operating agencies now: the main window's
  // list is filled again when this screen's menu closes.
  if (main_) main_->SetAgencyListFilled(false);
  // For example, 12 moved persons and new code ABCDEFGHIJ give the done text followed by "已移轉 12
  // 人至 ABCDEFGHIJ".
  std::string done = std::string(appraisal_msg::kDone) + "\n已移轉 " + std::to_string(run.moved) + " 人至 " + r.newCode;
  // The backup line is added only when the run reports a backup path.
  if (!run.backup.empty()) done += "\n改制前已備份原機關資料至 " + run.backup.string();
  prompter.ShowMessage(done);
  // Closing with accept lets the caller tell a completed restructuring apart from 離開, which
  // rejects.
  accept();
}

}  // namespace wm
