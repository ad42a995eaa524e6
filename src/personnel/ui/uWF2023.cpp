/*
 * Builds the leaving dialog for a copy of the roster person, with a record from NewLeaving and a
 * reason list without the after-leaving point change. Choosing the transfer-out reason opens the
 * agency picker, and the receiving code it returns is kept apart from the record and passed to
 * CheckLeaving and PostLeaving. Confirm checks the date, runs CheckLeaving, may ask about full
 * self-payment, posts and closes. The request fields keep the answer for the roster window to read
 * afterwards.
 */
#include "personnel/ui/uWF2023.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "store/Codes.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/RocDateEdit.h"
#include "ui/uWF2065.h"

namespace wm {

using namespace code;

TWF2023Frm::TWF2023Frm(TDM1& dm, const PersonRow& person, QWidget* parent)
    : TChangeDialog(dm, parent), person_(person) {
  setObjectName(QStringLiteral("WF2023Frm"));
  setWindowTitle(QStringLiteral("人員退離<<WF2023Frm>>"));

  QGroupBox* GroupBox1 = MakePersonGroup(this, QStringLiteral("退離人員資料"), dm_, person_);

  auto* GroupBox2 = new QGroupBox(QStringLiteral("人員退離"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  DBEdit3_ = new RocDateEdit(RocDateEdit::Format::Date, GroupBox2);
  DBEdit3_->setObjectName(QStringLiteral("DBEdit3"));
  DBLookupComboBox1_ = MakeList(GroupBox2, "DBLookupComboBox1");
  MaskEdit1_ = MakeMonthDisplay(GroupBox2, "MaskEdit1");
  Label9_ = new QLabel(QStringLiteral("轉調機關"), GroupBox2);
  Label9_->setObjectName(QStringLiteral("Label9"));
  edt1_ = MakeDisplay(GroupBox2, "edt1", 220);
  // Shown only after the picker has returned an agency.
  edt1_->setEnabled(false);

  auto* grid = new QGridLayout(GroupBox2);
  grid->addWidget(new QLabel(QStringLiteral("生效日期"), GroupBox2), 0, 0, Qt::AlignRight);
  grid->addWidget(DBEdit3_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("退離原因"), GroupBox2), 1, 0, Qt::AlignRight);
  grid->addWidget(DBLookupComboBox1_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("作業月份"), GroupBox2), 2, 0, Qt::AlignRight);
  grid->addWidget(MaskEdit1_, 2, 1);
  grid->addWidget(Label9_, 3, 0, Qt::AlignRight);
  grid->addWidget(edt1_, 3, 1);
  grid->setRowStretch(4, 1);

  QHBoxLayout* buttons = MakeButtonRow([this] { SpeedButton2Click(); }, [this] { SpeedButton3Click(); });
  LayOutPersonChange(buttons, GroupBox1, GroupBox2);

  // Every leaving reason but "Z" (a salary-point change after leaving).
  FillCodeList(DBLookupComboBox1_, dm_, ReasonTable(change::kLeave), {leave::kPointAfterLeft});

  connect(DBLookupComboBox1_, &QComboBox::currentIndexChanged, this, &TWF2023Frm::DBLookupComboBox1Change);
  OnExit(DBEdit3_, [this] { return DBEdit3Exit(); });

  NewRecord();
  DBEdit3_->setFocus();
}

// Defined here, where TWF2065Frm is a complete type, as std::unique_ptr requires for destroying a
// forward-declared type.
TWF2023Frm::~TWF2023Frm() = default;

void TWF2023Frm::NewRecord() {
  record_ = NewLeaving(dm_.session());
  DBEdit3_->clear();
  SelectCode(DBLookupComboBox1_, "");
  MaskEdit1_->SetValue(record_.HPRDT);
  // A previous pick is cleared with the record, so it never carries into a new leaving.
  receivingCode_.clear();
  HideReceivingAgency();
}

void TWF2023Frm::HideReceivingAgency() {
  Label9_->setVisible(false);
  edt1_->setVisible(false);
}

void TWF2023Frm::ClearRequest() {
  requested_ = false;
  requestIdno_.clear();
  requestDate_.clear();
}

bool TWF2023Frm::DBEdit3Exit() {
  return AcceptHDATE(DBEdit3_, record_, record_.HDATE);
}

void TWF2023Frm::DBLookupComboBox1Change() {
  record_.HADDK = CurrentCode(DBLookupComboBox1_);
  // Any reason other than transfer out drops the receiving agency completely.
  if (record_.HADDK != leave::kTransferOut) {
    HideReceivingAgency();
    edt1_->clear();
    receivingCode_.clear();
    return;
  }
  // Transfer out: the receiving agency from the picker.
  if (!picker_) picker_ = std::make_unique<TWF2065Frm>(dm_, this);
  // Only an accepted picker with a selection sets the code. Otherwise the reason stays transfer
  // out with an empty code, and CheckLeaving receives that empty code.
  if (ActivePrompter().RunDialog(*picker_) == QDialog::Accepted && picker_->Selected()) {
    receivingCode_ = picker_->Code();
    edt1_->setText(Q(picker_->Name()));
    Label9_->setVisible(true);
    edt1_->setVisible(true);
  } else {
    receivingCode_.clear();
    edt1_->clear();
    HideReceivingAgency();
  }
}

void TWF2023Frm::SpeedButton2Click() {
  if (!DBEdit3Exit()) return;
  const WorkMonth& workMonth = dm_.session().Month();
  try {
    CheckLeaving(record_, person_, receivingCode_, workMonth);
  } catch (const FieldRefusal& e) {
    // A refusal of HDATE focuses the date; refusals of other fields are shown without a focus
    // target.
    Refuse(e.what(), e.field() == "HDATE" ? DBEdit3_ : nullptr);
    return;
  }
  // The request is cleared before asking, so an earlier save's answer never carries over.
  ClearRequest();
  if (LeavingOffersSelfPayment(record_, person_)) {
    // No is the default. Yes records the person and the effective date, No saves without a
    // request, and Cancel or closing the box returns to the date with nothing saved.
    switch (AskInBox(QString::fromUtf8(personnel_msg::kSelfPaymentTitle),
                     QString::fromUtf8(personnel_msg::kSelfPaymentQuestion),
                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No)) {
      case QMessageBox::Yes:
        requested_ = true;
        requestIdno_ = person_.Pidno;
        requestDate_ = record_.HDATE;
        break;
      case QMessageBox::No:
        break;
      default:
        FocusLater(DBEdit3_);
        return;
    }
  }
  try {
    record_ = PostLeaving(dm_, record_, person_, receivingCode_);
  } catch (const std::exception& e) {
    // After a failed post the screen stays open and the request is cleared, but the receiving code
    // is kept.
    HideReceivingAgency();
    ClearRequest();
    Refuse(e.what());
    return;
  }
  HideReceivingAgency();
  CloseSaved();
}

void TWF2023Frm::SpeedButton3Click() {
  // Cancel clears the request as well as the record, so the request getters start empty.
  ClearRequest();
  NewRecord();
  FocusLater(DBEdit3_);
}

}  // namespace wm
