/*
 * Builds the report menu and turns a Preview click into one report screen. The constructor fills
 * the month and filing date from the session clock and offers one radio per ReportOption, showing
 * the back-pay option only when GetBackPayOffer offers it. BitBtn1Click checks the entered month,
 * then either runs the back-pay computation or prepares the month, and only when those succeed
 * opens the chosen screen modally. offer_ is read once at construction and reused by the back-pay
 * run, so showing the option and running it use the same offer.
 */
#include "reports/ui/uWF2030.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "calc/CalcDM1.h"
#include "common/Errors.h"
#include "common/RocDate.h"
#include "reports/ReportMenu.h"
#include "reports/ui/uWF2032.h"
#include "reports/ui/uWF2034.h"
#include "reports/ui/uWF2035.h"
#include "reports/ui/uWF2037.h"
#include "reports/ui/uWF2039.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/MainWindowLink.h"
#include "ui/MenuButtons.h"
#include "ui/QtText.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"
#include "ui/uProgress.h"

namespace wm {

TWF2030Frm::TWF2030Frm(TDM1& dm, TCalcDM1& calc, QWidget* parent) : QWidget(parent), dm_(dm), calc_(calc) {
  setObjectName(QStringLiteral("WF2030Frm"));
  setWindowTitle(QStringLiteral("報表列印<<WF2030Frm>>"));
  setFont(MingFont(12));
  const Session& session = dm_.session();

  MaskEdit1_ = new RocDateEdit(RocDateEdit::Format::Month, this);
  MaskEdit1_->setObjectName(QStringLiteral("MaskEdit1"));
  // The session's work month when one is set, otherwise the month derived from the clock.
  MaskEdit1_->SetValue(session.workMonth ? session.MonthText() : CurrentWorkMonth(session.GetClock()));
  MaskEdit2_ = new RocDateEdit(RocDateEdit::Format::Date, this);
  MaskEdit2_->setObjectName(QStringLiteral("MaskEdit2"));
  MaskEdit2_->SetValue(RocToday(session.GetClock()));

  auto* RadioGroup1 = new QGroupBox(QStringLiteral("報表選項"), this);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1_ = new QButtonGroup(this);
  auto* radios = new QVBoxLayout(RadioGroup1);
  offer_ = GetBackPayOffer(calc_, session.GetClock());
  const BackPayOffer& offer = offer_;
  for (int i = 0; i < kReportOptionCount; ++i) {
    auto* r = new QRadioButton(ToQ(ReportOptionText(static_cast<ReportOption>(i), offer.adjustmentDate)), RadioGroup1);
    r->setObjectName(QStringLiteral("RadioGroup1_%1").arg(i));
    RadioGroup1_->addButton(r, i);
    radios->addWidget(r);
    if (i == static_cast<int>(ReportOption::BackPay)) {
      backPayOption_ = r;
      r->setStyleSheet(QStringLiteral("color: red;"));
      // Hidden and disabled together, so SetItemIndex cannot check it and BackPayShown is false.
      r->setVisible(offer.offered);
      r->setEnabled(offer.offered);
    }
  }
  SetItemIndex(0);

  QHBoxLayout* buttons = MakeMenuButtonRow(this, dm_, "預覽", [this] { BitBtn1Click(); });

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral("列印月份"), this), 0, 0, Qt::AlignRight);
  form->addWidget(MaskEdit1_, 0, 1);
  form->addWidget(new QLabel(QStringLiteral("填報日期"), this), 1, 0, Qt::AlignRight);
  form->addWidget(MaskEdit2_, 1, 1);
  form->setColumnStretch(2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(RadioGroup1);
  layout->addLayout(buttons);
  // Fixed at the layout's size hint but never smaller than 720×360.
  setFixedSize(sizeHint().expandedTo(QSize(720, 360)));

  MaskEdit1_->setFocus();
}

int TWF2030Frm::ItemIndex() const {
  // -1 when no option is checked.
  return RadioGroup1_->checkedId();
}

void TWF2030Frm::SetItemIndex(int index) {
  // Does nothing for an index with no button or a disabled one, e.g. 5 while back pay is not
  // offered.
  if (QAbstractButton* b = RadioGroup1_->button(index); b && b->isEnabled()) b->setChecked(true);
}

bool TWF2030Frm::BackPayShown() const {
  return backPayOption_ && backPayOption_->isEnabled();
}

void TWF2030Frm::BitBtn1Click() {
  const std::string entered = MaskEdit1_->Value();
  const auto option = static_cast<ReportOption>(ItemIndex());
  UiPrompter& prompter = ActivePrompter();
  // A back-pay choice that is not on offer opens nothing and shows nothing.
  if (option == ReportOption::BackPay && !BackPayShown()) return;
  if (!IsCompleteReportMonth(entered)) {
    prompter.ShowMessage(ReportMonthMessage(dm_.session().GetClock()));
    MaskEdit1_->setFocus();
    return;
  }
  std::optional<WorkMonth> checked;
  try {
    // The progress window is scoped to the try, so it closes before the report screen opens; a
    // UserError from the month check or the computation stops here with its message.
    TProgressFrm progress(this);
    checked = CheckReportMonth(dm_, entered);
    if (option == ReportOption::BackPay) {
      const BackPayOutcome outcome =
          RunBackPay(calc_, offer_, *checked, prompter, progress,
                     [this](const BackPayPeriod& bounds) { return TWF2037frm::Choose(bounds, this); });
      // A cancelled back-pay run opens no screen.
      if (outcome == BackPayOutcome::Cancelled) return;
    } else {
      PrepareReportMonth(dm_, calc_, *checked, prompter, progress);
    }
  } catch (const UserError& e) {
    prompter.ShowMessage(e.what());
    return;
  }

  const WorkMonth& month = *checked;
  std::unique_ptr<QDialog> screen;
  switch (option) {
    case ReportOption::ChangeListOneCopy:
      // The one-copy and three-copy change lists differ only in copies; with 3 the screen also
      // prints copies 2 and 3 and shows the filing reminder on close.
      screen = std::make_unique<TWF2032Frm>(dm_, calc_, month, 1, false, this);
      break;
    case ReportOption::ChangeListThreeCopies:
      screen = std::make_unique<TWF2032Frm>(dm_, calc_, month, 3, false, this);
      break;
    case ReportOption::DetailLists:
      screen = std::make_unique<TWF2035Frm>(dm_, month, this);
      break;
    case ReportOption::Roster:
      screen = std::make_unique<TWF2034Frm>(dm_, month, this);
      break;
    case ReportOption::SelfPayment:
      screen = std::make_unique<TWF2039Frm>(dm_, month, this);
      break;
    case ReportOption::BackPay:
      screen = std::make_unique<TWF2032Frm>(dm_, calc_, month, 1, true, this);
      break;
  }
  // screen stays null for an index matching no option, e.g. -1 with nothing checked.
  if (screen) prompter.RunDialog(*screen);
}

void RegisterReportScreens(MainWindowLink& main, TCalcDM1& calc) {
  // calc is captured by reference, so it has to outlive every menu the factory creates.
  main.AddScreen(QString::fromLatin1(toolbar::kReports),
                 [&calc](TDM1& dm) -> QWidget* { return new TWF2030Frm(dm, calc); });
}

}  // namespace wm
