/*
 * Ends a person's parental-leave self-payment. The user enters an effective date, then chooses
 * whether the person also returns to duty, and PostSelfPaymentExit writes the records. NewRecord
 * seeds record_ from the person and the session's month. DBEdit3Exit checks the date into
 * record_.HDATE, and SpeedButton2Click runs it again before posting, so a date typed without
 * leaving the field is still checked. Cancel resets the form rather than closing it.
 */
#include "personnel/ui/uWF2027.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "store/Codes.h"
#include "store/TDM1.h"
#include "ui/RocDateEdit.h"

namespace wm {

using namespace code;

TWF2027Frm::TWF2027Frm(TDM1& dm, const PersonRow& person, QWidget* parent)
    : TChangeDialog(dm, parent), person_(person) {
  setObjectName(QStringLiteral("WF2027Frm"));
  setWindowTitle(QStringLiteral("育嬰自繳人員退出<<WF2027>>"));

  QGroupBox* GroupBox1 = MakePersonGroup(this, QStringLiteral("人員資料"), dm_, person_);
  auto* GroupBox2 = new QGroupBox(QStringLiteral("育嬰自繳人員退出"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  DBEdit3_ = new RocDateEdit(RocDateEdit::Format::Date, GroupBox2);
  DBEdit3_->setObjectName(QStringLiteral("DBEdit3"));
  HPrdtDB_ = MakeMonthDisplay(GroupBox2, "HPrdtDB");
  auto* grid = new QGridLayout(GroupBox2);
  grid->addWidget(new QLabel(QStringLiteral("生效日期"), GroupBox2), 0, 0, Qt::AlignRight);
  grid->addWidget(DBEdit3_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("作業月份"), GroupBox2), 1, 0, Qt::AlignRight);
  grid->addWidget(HPrdtDB_, 1, 1);
  grid->setRowStretch(2, 1);

  QHBoxLayout* buttons = MakeButtonRow([this] { SpeedButton2Click(); }, [this] { SpeedButton3Click(); });
  LayOutPersonChange(buttons, GroupBox1, GroupBox2);

  OnExit(DBEdit3_, [this] { return DBEdit3Exit(); });

  NewRecord();
  DBEdit3_->setFocus();
}

// Each reset starts from an empty record, so no date or result from an earlier attempt survives.
// HDATE stays empty until a date is accepted.
void TWF2027Frm::NewRecord() {
  record_ = ChangeRecord{};
  record_.HIDNO = person_.Pidno;
  record_.HKIND = person_.Pkind;
  record_.HDEPM = person_.Pdepm;
  record_.HORGA = person_.Porga;
  record_.HCOPK = person_.Pcopk;
  record_.HLEVK = person_.Plevk;
  record_.HLEVE = person_.Pleve;
  record_.HUPDK = change::kSelfPay;
  record_.HADDK = selfpay::kEnd;
  record_.HPRDT = dm_.session().MonthText();
  DBEdit3_->clear();
  HPrdtDB_->SetValue(record_.HPRDT);
}

// AcceptHDATE stores the checked date in record_.HDATE; false blocks the save.
bool TWF2027Frm::DBEdit3Exit() {
  return AcceptHDATE(DBEdit3_, record_, record_.HDATE);
}

void TWF2027Frm::SpeedButton2Click() {
  if (!DBEdit3Exit()) return;
  // An empty date passes the field check but cannot be posted.
  if (record_.HDATE.empty()) {
    Refuse(posting_msg::kEnterDate, DBEdit3_);
    return;
  }
  const QMessageBox::StandardButton answer = AskInBox(
      QString::fromUtf8(personnel_msg::kReturnToDutyTitle), QString::fromUtf8(personnel_msg::kReturnToDutyQuestion),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  // Cancel, or closing the box, returns to the date. Yes and No both post; Yes also records the
  // return to duty.
  if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
    FocusLater(DBEdit3_);
    return;
  }
  try {
    // record_ is replaced by the posted record, so record() reports what was saved. On an
    // exception the dialog stays open with the old record.
    record_ = PostSelfPaymentExit(dm_, person_, record_.HDATE, answer == QMessageBox::Yes);
  } catch (const std::exception& e) {
    Refuse(e.what());
    return;
  }
  CloseSaved();
}

// Cancel clears the entry and keeps the dialog open.
void TWF2027Frm::SpeedButton3Click() {
  NewRecord();
  FocusLater(DBEdit3_);
}

}  // namespace wm
