/*
 * Builds the salary-point change dialog for a copy of the roster person passed in, with that
 * person's group on the left and the change fields on the right. NewRecord takes the starting
 * record from NewSalaryChange; the kind list then drives the point list, which is rebuilt from the
 * salary table in force on the first day of the record's work month. Confirm re-checks the
 * effective date, posts the record and closes, while Cancel reloads the starting record.
 */
#include "personnel/ui/uWF2022.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/RocDateEdit.h"
#include "common/RocDate.h"
#include "store/Codes.h"
#include "store/TDM1.h"

namespace wm {

using namespace code;

TWF2022Frm::TWF2022Frm(TDM1& dm, const PersonRow& person, QWidget* parent)
    : TChangeDialog(dm, parent), person_(person) {
  setObjectName(QStringLiteral("WF2022Frm"));
  setWindowTitle(QStringLiteral("俸點變更<<WF2022>>"));

  QGroupBox* GroupBox1 = MakePersonGroup(this, QStringLiteral("俸點資料"), dm_, person_);

  auto* GroupBox2 = new QGroupBox(QStringLiteral("俸點變更"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  DBEdit3_ = new RocDateEdit(RocDateEdit::Format::Date, GroupBox2);
  DBEdit3_->setObjectName(QStringLiteral("DBEdit3"));
  HLEVKDBL_ = MakeList(GroupBox2, "HLEVKDBL");
  HLEVEDBL_ = MakeList(GroupBox2, "HLEVEDBL");
  HaddkDBL_ = MakeList(GroupBox2, "HaddkDBL");
  edtaddk_ = MakeDisplay(GroupBox2, "edtaddk");
  // The fixed reason is shown in a disabled field instead of the list for every class except
  // current staff.
  edtaddk_->setEnabled(false);
  HPrdtDB_ = MakeMonthDisplay(GroupBox2, "HPrdtDB");
  HcopkDBC_ = new QComboBox(GroupBox2);
  HcopkDBC_->setObjectName(QStringLiteral("HcopkDBC"));
  HcopkDBC_->addItems({QStringLiteral("N"), QStringLiteral("Y")});
  HcopkDBC_->hide();

  auto* reason = new QHBoxLayout;
  reason->addWidget(HaddkDBL_);
  reason->addWidget(edtaddk_);
  auto* grid = new QGridLayout(GroupBox2);
  grid->addWidget(new QLabel(QStringLiteral("生效日期"), GroupBox2), 0, 0, Qt::AlignRight);
  grid->addWidget(DBEdit3_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("俸點類別"), GroupBox2), 1, 0, Qt::AlignRight);
  grid->addWidget(HLEVKDBL_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("俸(薪)點"), GroupBox2), 2, 0, Qt::AlignRight);
  grid->addWidget(HLEVEDBL_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("變更原因"), GroupBox2), 3, 0, Qt::AlignRight);
  grid->addLayout(reason, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("作業月份"), GroupBox2), 4, 0, Qt::AlignRight);
  grid->addWidget(HPrdtDB_, 4, 1);
  grid->setRowStretch(5, 1);

  QHBoxLayout* buttons = MakeButtonRow([this] { SpeedButton2Click(); }, [this] { SpeedButton3Click(); });
  LayOutPersonChange(buttons, GroupBox1, GroupBox2);

  FillCodeList(HLEVKDBL_, dm_, "C8");
  // The reason: chosen from C4 for current staff, fixed in the other classes.
  const std::string personClass = dm_.session().personClass;
  // Which of the two widgets is hidden also decides whether NewRecord resets the reason list.
  if (personClass == person::kCurrent) {
    FillCodeList(HaddkDBL_, dm_, ReasonTable(change::kSalary));
    edtaddk_->hide();
  } else {
    HaddkDBL_->hide();
    // Staff who have left get "退離後變俸"; every other class except current staff gets "俸點變更".
    edtaddk_->setText(personClass == person::kLeft ? QStringLiteral("退離後變俸") : QStringLiteral("俸點變更"));
  }

  connect(HLEVKDBL_, &QComboBox::currentIndexChanged, this, &TWF2022Frm::HLEVKDBLChange);
  connect(HLEVEDBL_, &QComboBox::currentIndexChanged, this, [this] { record_.HLEVE = CurrentCode(HLEVEDBL_); });
  connect(HaddkDBL_, &QComboBox::currentIndexChanged, this, [this] { record_.HADDK = CurrentCode(HaddkDBL_); });
  OnExit(DBEdit3_, [this] { return DBEdit3Exit(); });
  OnEnter(HLEVEDBL_, [this] { HLEVEDBLEnter(); });

  NewRecord();
  DBEdit3_->setFocus();
}

void TWF2022Frm::NewRecord() {
  // The record's kind starts selected, and the point list is rebuilt for it.
  record_ = NewSalaryChange(dm_, person_);
  DBEdit3_->clear();
  SelectCode(HLEVKDBL_, record_.HLEVK);
  if (!HaddkDBL_->isHidden()) SelectCode(HaddkDBL_, "");
  FillPoints();
  HPrdtDB_->SetValue(record_.HPRDT);
  // Only "Y" selects index 1; any other value selects "N".
  HcopkDBC_->setCurrentIndex(record_.HCOPK == "Y" ? 1 : 0);
}

void TWF2022Frm::FillPoints() {
  std::vector<std::string> points;
  // HKIND is fixed by the starting record and only the kind changes here. With no kind there is no
  // lookup, and a failing lookup gives an empty list.
  try {
    if (!record_.HLEVK.empty())
      points = SalaryPointsInForce(dm_.saladb(), record_.HKIND, record_.HLEVK, FirstOfMonth(record_.HPRDT));
  } catch (const std::exception&) {
    points.clear();
  }
  FillPlainList(HLEVEDBL_, points);
  // The current point is kept when still listed, and the displayed code is written back so the
  // record matches the list.
  SelectCode(HLEVEDBL_, record_.HLEVE);
  record_.HLEVE = CurrentCode(HLEVEDBL_);
}

bool TWF2022Frm::DBEdit3Exit() {
  return AcceptHDATE(DBEdit3_, record_, record_.HDATE);
}

void TWF2022Frm::HLEVKDBLChange() {
  record_.HLEVK = CurrentCode(HLEVKDBL_);
  FillPoints();
}

void TWF2022Frm::HLEVEDBLEnter() {
  // The point list opens only after a kind is chosen, and focus goes to the kind list.
  if (record_.HLEVK.empty()) {
    Refuse(personnel_msg::kEnterLevkFirst, HLEVKDBL_);
    return;
  }
  FillPoints();
}

void TWF2022Frm::SpeedButton2Click() {
  // The date is checked again because confirm can be pressed without leaving the date field.
  if (!DBEdit3Exit()) return;
  try {
    record_ = PostSalaryChange(dm_, record_, person_);
  } catch (const std::exception& e) {
    Refuse(e.what());  // the screen stays open with the record being entered
    return;
  }
  CloseSaved();
}

void TWF2022Frm::SpeedButton3Click() {
  NewRecord();
  FocusLater(DBEdit3_);
}

}  // namespace wm
