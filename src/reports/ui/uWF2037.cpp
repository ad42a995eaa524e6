/*
 * Asks for the back-pay period in two month fields, seeded with the first and last month of the
 * given bounds. Each field is checked against the bounds as it is left. 確定 checks both fields
 * again and then the pair as a period before accepting, and Choose reads the period only on
 * acceptance.
 */
#include "reports/ui/uWF2037.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DialogPrompter.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"

namespace wm {

TWF2037frm::TWF2037frm(const BackPayPeriod& bounds, QWidget* parent) : QDialog(parent), bounds_(bounds) {
  setObjectName(QStringLiteral("WF2037frm"));
  setWindowTitle(QStringLiteral("選擇補繳調薪差額區間<<WF2037frm>>"));
  setFont(MingFont(12));
  auto* prompt = new QLabel(QStringLiteral("請選擇補繳調薪差額區間"), this);
  prompt->setObjectName(QStringLiteral("Label1"));
  medt1_ = new RocDateEdit(RocDateEdit::Format::Month, this);
  medt1_->setObjectName(QStringLiteral("medt1"));
  medt1_->SetValue(bounds.first.text());
  medt2_ = new RocDateEdit(RocDateEdit::Format::Month, this);
  medt2_->setObjectName(QStringLiteral("medt2"));
  medt2_->SetValue(bounds.last.text());
  auto* BitBtn1 = new QPushButton(QStringLiteral("確定"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral("自"), this), 0, 0);
  form->addWidget(medt1_, 0, 1);
  form->addWidget(new QLabel(QStringLiteral("迄"), this), 0, 2);
  form->addWidget(medt2_, 0, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addLayout(form);
  layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);

  // editingFinished fires on Enter or on loss of focus, so a month outside the bounds is reported
  // as soon as the user leaves the field.
  connect(medt1_, &QLineEdit::editingFinished, this, [this] { CheckField(medt1_); });
  connect(medt2_, &QLineEdit::editingFinished, this, [this] { CheckField(medt2_); });
  connect(BitBtn1, &QPushButton::clicked, this, &TWF2037frm::BitBtn1Click);
}

BackPayPeriod TWF2037frm::Period() const {
  // Both fields passed BackPayMonthError before the dialog was accepted.
  return {WorkMonth::Of(medt1_->Value()), WorkMonth::Of(medt2_->Value())};
}

bool TWF2037frm::CheckField(RocDateEdit* field) {
  const std::string error = BackPayMonthError(bounds_, field->Value());
  if (error.empty()) return true;
  ActivePrompter().ShowMessage(error);
  // Focus goes back to the failing field so the user corrects it in place.
  field->setFocus();
  return false;
}

void TWF2037frm::BitBtn1Click() {
  // This check short-circuits: when 自 fails, 迄 is not checked, so only one message is shown.
  if (!CheckField(medt1_) || !CheckField(medt2_)) return;
  // Fields that each pass alone are then judged together as a period by BackPayPeriodError.
  const std::string error = BackPayPeriodError(bounds_, Period());
  if (!error.empty()) {
    ActivePrompter().ShowMessage(error);
    medt1_->setFocus();
    return;
  }
  accept();
}

std::optional<BackPayPeriod> TWF2037frm::Choose(const BackPayPeriod& bounds, QWidget* parent) {
  TWF2037frm dialog(bounds, parent);
  // The dialog lives on the stack, so its period is read before it is destroyed; any result but
  // Accepted gives nullopt.
  if (ActivePrompter().RunDialog(dialog) != QDialog::Accepted) return std::nullopt;
  return dialog.Period();
}

}  // namespace wm
