/*
 * The data-entry menu: the constructor shows the agency, a work-month box seeded from the session
 * and the four person classes. 確定 checks in order the month, the agency record and the
 * salary-point table. It then stores the month and class in the shared session and opens a new
 * roster window as a direct child, or the parental-leave case list for the new scheme. Rosters
 * finds those children. LastRoster goes through a QPointer, so it reads nullptr once that window
 * is gone. Closing the menu also closes the case list.
 */
#include "personnel/ui/uWF2010.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/RocDate.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"
#include "personnel/ui/uWF2020.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/MainWindowLink.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"

namespace wm {

TWF2010Frm::TWF2010Frm(TDM1& dm, QWidget* parent) : TEnterForm(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2010Frm"));
  setWindowTitle(QStringLiteral("[WF2010]資料登錄"));
  setFont(MingFont(12));

  edt1_ = MakeDisplay(this, "edt1", 320);
  edt1_->setText(Q(Utf8ToAnsi(dm_.session().agencyName)));
  MaskEdit1_ = new RocDateEdit(RocDateEdit::Format::SlashMonth, this);
  MaskEdit1_->setObjectName(QStringLiteral("MaskEdit1"));
  // The current work month: the one confirmed last, else this month.
  const Session& session = dm_.session();
  // A month confirmed earlier in this session wins over the clock's month, so reopening the menu
  // keeps the clerk's month.
  MaskEdit1_->SetValue(session.workMonth ? session.MonthText() : CurrentWorkMonth(session.GetClock()));
  auto* note = new QLabel(QStringLiteral("【貴機關擬繳費之月份(薪水扣繳月份)】"), this);
  note->setObjectName(QStringLiteral("Label3"));
  note->setStyleSheet(QStringLiteral("color: red;"));

  auto* RadioGroup1 = new QGroupBox(QStringLiteral("處理人員"), this);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1_ = new QButtonGroup(this);
  auto* radios = new QGridLayout(RadioGroup1);
  const char* const items[] = {"現職", "退離", "育嬰全額自繳(舊案)", "育嬰全額自繳(新案)"};
  for (int i = 0; i < 4; ++i) {
    auto* r = new QRadioButton(QString::fromUtf8(items[i]), RadioGroup1);
    r->setObjectName(QStringLiteral("RadioGroup1_%1").arg(i));
    RadioGroup1_->addButton(r, i);
    // Index 0 to 3 fills row i/2, column i%2: 0 and 1 on the first row, 2 and 3 on the second.
    radios->addWidget(r, i / 2, i % 2);  // two columns
  }
  SetItemIndex(0);

  QHBoxLayout* buttons = MakeMenuButtonRow(this, dm_, "確定", [this] { BitBtn1Click(); });
  SetConfirmButton(findChild<QPushButton*>(QStringLiteral("BitBtn1")));

  Marquee1_ =
      new Marquee(QStringLiteral("作業月份係指貴機關擬繳費之月份﹐作業月份為所有加入、退出及變俸繳費計算之基準，"
                                 "請確實檢核無誤後再行輸入   處理人員可選擇現職人員或退離人員     "),
                  this);
  Marquee1_->setObjectName(QStringLiteral("Marquee1"));
  Marquee2_ = new Marquee(
      QStringLiteral("「103年1月1日以後考試錄取而分配（發）占缺訓練（實習、試辦）期間，不得繳付Tarvane費用」     "),
      this);
  Marquee2_->setObjectName(QStringLiteral("Marquee2"));
  QPalette red = Marquee2_->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Marquee2_->setPalette(red);

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral("作業機關"), this), 0, 0, Qt::AlignRight);
  form->addWidget(edt1_, 0, 1, 1, 2);
  form->addWidget(new QLabel(QStringLiteral("作業月份"), this), 1, 0, Qt::AlignRight);
  form->addWidget(MaskEdit1_, 1, 1);
  form->addWidget(note, 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Marquee1_);
  layout->addLayout(form);
  layout->addWidget(RadioGroup1);
  layout->addLayout(buttons);
  layout->addWidget(Marquee2_);
  // The size is fixed, at least 640 by 320 even when the layout asks for less.
  setFixedSize(sizeHint().expandedTo(QSize(640, 320)));

  MaskEdit1_->setFocus();
}

TWF2010Frm::~TWF2010Frm() {
  // Checked because the case screens may never have been set up; the case list window must not
  // outlive its menu.
  if (ParentalLeave().closeCaseList) ParentalLeave().closeCaseList();
}

TWF2020Frm* TWF2010Frm::LastRoster() const {
  return lastRoster_.data();
}

int TWF2010Frm::ItemIndex() const {
  return RadioGroup1_->checkedId();
}

void TWF2010Frm::SetItemIndex(int index) {
  if (QAbstractButton* b = RadioGroup1_->button(index)) b->setChecked(true);
}

std::vector<TWF2020Frm*> TWF2010Frm::Rosters() const {
  std::vector<TWF2020Frm*> out;
  // Only direct children are taken: each roster window is created with this menu as parent.
  for (TWF2020Frm* w : findChildren<TWF2020Frm*>(QString(), Qt::FindDirectChildrenOnly)) out.push_back(w);
  return out;
}

void TWF2010Frm::BitBtn1Click() {
  Session& session = dm_.session();
  UiPrompter& prompter = ActivePrompter();
  const std::string month = MaskEdit1_->Value();
  // An empty box: say what is missing instead of doing nothing.
  if (month.empty()) {
    prompter.ShowError("錯誤", personnel_msg::kWholeWorkMonth);
    MaskEdit1_->setFocus();
    return;
  }
  // 1. The work month (its own message).
  const std::optional<WorkMonth> checked = CheckEnteredMonth(month, prompter, session.GetClock());
  if (!checked) {
    MaskEdit1_->setFocus();
    return;
  }
  // 2. The agency's own record.
  std::optional<AgencyRecord> agency;
  try {
    // A read that throws counts the same as a missing record.
    agency = ReadAgencyRecord(dm_.Database1(), session.agencyCode);
  } catch (const std::exception&) {
    agency.reset();
  }
  if (!agency || !agency->Complete()) {
    prompter.ShowMessage(personnel_msg::kAgencyRecordBroken);
    return;
  }
  // 3. A whole month.
  if (month.size() != 5) {
    prompter.ShowError("錯誤", personnel_msg::kWholeWorkMonth);
    return;
  }
  // 4. The session takes the month and the class.
  session.workMonth = checked;
  const int choice = ItemIndex();
  const bool newScheme = choice == 3;
  // checkedId gives -1 when no button is checked, which becomes class "0". The new scheme leaves
  // the class already in the session untouched.
  if (!newScheme) session.personClass = std::to_string(std::max(choice, 0));
  // 5. The salary-point table must cover the month.
  bool covered = false;
  try {
    // The first day of the month is asked for, for example "11303" becomes "1130301". The month is
    // already stored in the session, so a refused table still leaves it set.
    covered = dm_.SalaryTableCovers(month + "01");
  } catch (const std::exception& e) {
    prompter.ShowMessage(e.what());  // a damaged table is not a missing year
    return;
  }
  if (!covered) {
    // Which of the two messages shows depends on whether the session knows a salary table at all.
    prompter.ShowMessage(session.salaryTableKnown ? personnel_msg::kNoSalaryTableOnline
                                                  : personnel_msg::kNoSalaryTableOffline);
    return;
  }
  // 6. New scheme: the parental-leave case list.
  if (newScheme) {
    // No roster window is opened for the new scheme.
    ParentalLeave().showCaseList(dm_, this);
    return;
  }
  // 7. A new roster window over the chosen class.
  auto* roster = new TWF2020Frm(dm_, this);
  // Each confirmation makes another window; earlier ones stay open, and only the latest is
  // remembered.
  lastRoster_ = roster;
  roster->showMaximized();
}

void RegisterDataEntryScreen(MainWindowLink& main) {
  main.AddScreen(QString::fromLatin1(toolbar::kDataEntry), [](TDM1& dm) -> QWidget* { return new TWF2010Frm(dm); });
}

}  // namespace wm
