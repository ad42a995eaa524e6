/*
 * Runs the salary-point change dialog for one case, copied into case_ when the dialog is built.
 * The date, class and point being entered are held in date_, levk_ and leve_, which the handlers
 * keep in step with the widgets. NewEvent resets them to the case's point class and the next
 * higher point offered. SpeedButton2Click checks the date again, requires both a date and a point,
 * refuses a date before the case's HDATE, and posts the change with PostCaseSalaryChange before
 * closing.
 */
#include "personnel/ui/uWF3022.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "common/RocDate.h"
#include "personnel/PersonnelOps.h"
#include "personnel/ui/uWF3020.h"
#include "store/TDM1.h"
#include "ui/RocDateEdit.h"

namespace wm {

TWF3022Frm::TWF3022Frm(TDM1& dm, const CaseRecord& c, QWidget* parent) : TChangeDialog(dm, parent), case_(c) {
  setObjectName(QStringLiteral("WF3022Frm"));
  setWindowTitle(QStringLiteral("自繳俸點變更<<WF3022>>"));

  QGroupBox* GroupBox1 = MakeCaseGroup(this, dm_, case_);
  auto* GroupBox2 = new QGroupBox(QStringLiteral("俸點變更"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  DBEdit3_ = new RocDateEdit(RocDateEdit::Format::Date, GroupBox2);
  DBEdit3_->setObjectName(QStringLiteral("DBEdit3"));
  HLEVKDBL_ = MakeList(GroupBox2, "HLEVKDBL");
  HLEVEDBL_ = MakeList(GroupBox2, "HLEVEDBL");
  edtaddk_ = MakeDisplay(GroupBox2, "edtaddk");
  edtaddk_->setText(QStringLiteral("俸點變更"));
  edtaddk_->setEnabled(false);
  HPrdtDB_ = MakeMonthDisplay(GroupBox2, "HPrdtDB");
  auto* grid = new QGridLayout(GroupBox2);
  grid->addWidget(new QLabel(QStringLiteral("生效日期"), GroupBox2), 0, 0, Qt::AlignRight);
  grid->addWidget(DBEdit3_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("俸點類別"), GroupBox2), 1, 0, Qt::AlignRight);
  grid->addWidget(HLEVKDBL_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("俸(薪)點"), GroupBox2), 2, 0, Qt::AlignRight);
  grid->addWidget(HLEVEDBL_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("變更原因"), GroupBox2), 3, 0, Qt::AlignRight);
  grid->addWidget(edtaddk_, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("作業月份"), GroupBox2), 4, 0, Qt::AlignRight);
  grid->addWidget(HPrdtDB_, 4, 1);
  grid->setRowStretch(5, 1);

  QHBoxLayout* buttons = MakeButtonRow([this] { SpeedButton2Click(); }, [this] { SpeedButton3Click(); });
  LayOutPersonChange(buttons, GroupBox1, GroupBox2);
  // The list is filled before its handler is connected, so filling calls no HLEVKDBLChange.
  FillCodeList(HLEVKDBL_, dm_, "C8");

  connect(HLEVKDBL_, &QComboBox::currentIndexChanged, this, &TWF3022Frm::HLEVKDBLChange);
  connect(HLEVEDBL_, &QComboBox::currentIndexChanged, this, [this] { leve_ = CurrentCode(HLEVEDBL_); });
  OnExit(DBEdit3_, [this] { return DBEdit3Exit(); });
  OnEnter(HLEVEDBL_, [this] { HLEVEDBLEnter(); });

  NewEvent();
  DBEdit3_->setFocus();
}

void TWF3022Frm::NewEvent() {
  date_.clear();
  DBEdit3_->clear();
  levk_ = case_.LEVK;
  {
    // Blocked so HLEVKDBLChange does not refill the points while leve_ still holds the previous
    // event's point.
    QSignalBlocker block(HLEVKDBL_);
    SelectCode(HLEVKDBL_, levk_);
  }
  // The next higher point than the case's, as a salary-point change offers.
  leve_.clear();
  FillPoints();
  std::vector<std::string> points;
  // The candidates are read from the list's item data, that is the points FillPoints just offered.
  for (int i = 0; i < HLEVEDBL_->count(); ++i) points.push_back(HLEVEDBL_->itemData(i).toString().toStdString());
  leve_ = NextHigherPoint(points, case_.LEVE);
  SelectCode(HLEVEDBL_, leve_);
  // The work month shown is always the session's.
  HPrdtDB_->SetValue(dm_.session().MonthText());
}

void TWF3022Frm::FillPoints() {
  std::vector<std::string> points;
  try {
    // The kind stays the case's own; only the point class can change. Points are those in force on
    // the first day of the session month.
    if (!levk_.empty()) points = SalaryPointsInForce(dm_.saladb(), case_.KIND, levk_, dm_.session().Month().FirstDay());
  } catch (const std::exception&) {
    points.clear();
  }
  QSignalBlocker block(HLEVEDBL_);
  FillPlainList(HLEVEDBL_, points);
  SelectCode(HLEVEDBL_, leve_);
  // leve_ is read back from the list, so it never keeps a point the new class does not offer.
  leve_ = CurrentCode(HLEVEDBL_);
}

bool TWF3022Frm::DBEdit3Exit() {
  ChangeRecord r;
  // The record carries only the session month, against which AcceptHDATE judges the typed date; it
  // keeps the result in date_.
  r.HPRDT = dm_.session().MonthText();
  return AcceptHDATE(DBEdit3_, r, date_);
}

void TWF3022Frm::HLEVKDBLChange() {
  levk_ = CurrentCode(HLEVKDBL_);
  FillPoints();
}

void TWF3022Frm::HLEVEDBLEnter() {
  // This only refuses and sends the focus to the class; it does not fill the list.
  if (levk_.empty()) Refuse(personnel_msg::kEnterLevkFirst, HLEVKDBL_);
}

void TWF3022Frm::SpeedButton2Click() {
  if (!DBEdit3Exit()) return;
  if (date_.empty() || leve_.empty()) {
    // The focus goes to the first missing value: the date, otherwise the point.
    Refuse(posting_msg::kIncomplete, date_.empty() ? static_cast<QWidget*>(DBEdit3_) : HLEVEDBL_);
    return;
  }
  // The dates are compared as strings, so both must be in the same fixed-width form.
  if (date_ < case_.HDATE) {
    Refuse(case_msg::SalaryChangeBefore(case_.HDATE), DBEdit3_);
    return;
  }
  try {
    PostCaseSalaryChange(dm_, case_.SN, date_, levk_, leve_);
  } catch (const std::exception& e) {
    Refuse(e.what());
    return;
  }
  CloseSaved();
}

void TWF3022Frm::SpeedButton3Click() {
  // 取消 resets the entry to its starting values rather than closing.
  NewEvent();
  FocusLater(DBEdit3_);
}

}  // namespace wm
