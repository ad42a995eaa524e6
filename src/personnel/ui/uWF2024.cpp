/*
 * Builds the other-change dialog, which keeps its own effective date in date_, defaulting to the
 * first day of the work month. NewRecord builds the record directly as a change of kind
 * change::kOther. The option list sets HADDK and switches the value field between a date mask and
 * plain text; a name-length guard on that field applies only while option "B" is chosen. Confirm
 * sends the option, the cleaned value and date_ to PostOtherChange and closes on success.
 */
#include "personnel/ui/uWF2024.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/RocDate.h"
#include "common/Text.h"
#include "store/Codes.h"
#include "store/TDM1.h"
#include "ui/RocDateEdit.h"

namespace wm {

using namespace code;

namespace {
// A Qt input mask: three digit places for the year and two each for month and day around literal
// characters, with "_" shown for blank places.
const char* const kDateMask = "000年00月00日;_";
}

TWF2024Frm::TWF2024Frm(TDM1& dm, const PersonRow& person, QWidget* parent)
    : TChangeDialog(dm, parent), person_(person) {
  setObjectName(QStringLiteral("WF2024Frm"));
  setWindowTitle(QStringLiteral("其他異動<<WF2024>>"));

  QGroupBox* GroupBox1 = MakePersonGroup(this, QStringLiteral("異動人員資料"), dm_, person_);

  auto* GroupBox2 = new QGroupBox(QStringLiteral("其他異動"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  DBEdit3_ = new RocDateEdit(RocDateEdit::Format::Date, GroupBox2);
  DBEdit3_->setObjectName(QStringLiteral("DBEdit3"));
  DBLookupComboBox1_ = MakeList(GroupBox2, "DBLookupComboBox1");
  MaskEdit2_ = new QLineEdit(GroupBox2);
  MaskEdit2_->setObjectName(QStringLiteral("MaskEdit2"));
  MakeUpperCase(MaskEdit2_);
  DBEdit5_ = MakeMonthDisplay(GroupBox2, "DBEdit5");

  auto* grid = new QGridLayout(GroupBox2);
  const std::pair<const char*, QWidget*> rows[] = {
      {"生效日期", DBEdit3_}, {"異動選項", DBLookupComboBox1_}, {"異動資料", MaskEdit2_}, {"作業月份", DBEdit5_}};
  int row = 0;
  for (const auto& [caption, w] : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(caption), GroupBox2), row, 0, Qt::AlignRight);
    grid->addWidget(w, row++, 1);
  }
  grid->setRowStretch(row, 1);

  QHBoxLayout* buttons = MakeButtonRow([this] { SpeedButton2Click(); }, [this] { SpeedButton3Click(); });
  LayOutPersonChange(buttons, GroupBox1, GroupBox2);

  FillCodeList(DBLookupComboBox1_, dm_, ReasonTable(change::kOther));

  // A new name may not be wider than the roster's name column.
  auto accepted = std::make_shared<QString>();
  connect(MaskEdit2_, &QLineEdit::textChanged, this, [this, accepted](const QString& text) {
    // Text is accepted whenever the option is not "B", or when its UTF-8 size fits kNameBytes. An
    // overlong edit is replaced by the last accepted text with signals blocked, so the revert does
    // not call this handler again.
    if (CurrentCode(DBLookupComboBox1_) != "B" || static_cast<size_t>(text.toUtf8().size()) <= kNameBytes) {
      *accepted = text;
      return;
    }
    QSignalBlocker block(MaskEdit2_);
    MaskEdit2_->setText(*accepted);
    Notify(personnel_msg::kNameTooLong);
  });
  connect(DBLookupComboBox1_, &QComboBox::currentIndexChanged, this, &TWF2024Frm::DBLookupComboBox1Change);
  OnExit(DBEdit3_, [this] { return DBEdit3Exit(); });
  OnEnter(MaskEdit2_, [this] { MaskEdit2Enter(); });

  NewRecord();
  DBEdit3_->setFocus();
}

void TWF2024Frm::NewRecord() {
  ChangeRecord r;
  r.HUPDK = change::kOther;
  r.HPRDT = dm_.session().MonthText();
  record_ = std::move(r);
  // The date is held in date_ rather than record_.HDATE, and DBEdit3Exit writes into date_.
  date_ = FirstOfMonth(record_.HPRDT);
  DBEdit3_->SetValue(date_);
  SelectCode(DBLookupComboBox1_, "");
  // The mask is removed, so every new record starts with a plain-text value field.
  MaskEdit2_->setInputMask(QString());
  MaskEdit2_->clear();
  DBEdit5_->SetValue(record_.HPRDT);
}

bool TWF2024Frm::DBEdit3Exit() {
  return AcceptHDATE(DBEdit3_, record_, date_);
}

void TWF2024Frm::DBLookupComboBox1Change() {
  record_.HADDK = CurrentCode(DBLookupComboBox1_);
  // The mask is switched as soon as the option changes, without waiting for the field to be
  // entered.
  MaskEdit2Enter();
}

// A birth date is typed in the date mask, anything else as plain text.
void TWF2024Frm::MaskEdit2Enter() {
  const QString mask = record_.HADDK == other::kBirth ? QString::fromUtf8(kDateMask) : QString();
  // An unchanged mask keeps the typed text. A switch clears the field with signals blocked, so the
  // name guard does not see the clearing.
  if (MaskEdit2_->inputMask() == mask) return;
  QSignalBlocker block(MaskEdit2_);
  MaskEdit2_->setInputMask(mask);
  MaskEdit2_->clear();
}

std::string TWF2024Frm::NewValue() const {
  const std::string text = AnsiToUtf8(S(MaskEdit2_->text()));
  // Values other than a birth date are only trimmed.
  if (record_.HADDK != other::kBirth) return Trim(text);
  std::string digits;
  // A birth date keeps only its digits, so literal characters and "_" blanks drop out. Example: a
  // fully typed date gives seven digits, and a half-typed one gives fewer.
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

void TWF2024Frm::SpeedButton2Click() {
  if (!DBEdit3Exit()) return;
  try {
    record_ = PostOtherChange(dm_, person_, {record_.HADDK, NewValue(), date_});
  } catch (const FieldRefusal& e) {
    // A refusal of "VALUE" focuses the value field, and a refusal of any other field focuses the
    // option list.
    Refuse(e.what(), e.field() == "VALUE" ? static_cast<QWidget*>(MaskEdit2_) : DBLookupComboBox1_);
    return;
  } catch (const std::exception& e) {
    Refuse(e.what());
    return;
  }
  CloseSaved();
}

void TWF2024Frm::SpeedButton3Click() {
  NewRecord();
  FocusLater(DBEdit3_);
}

}  // namespace wm
