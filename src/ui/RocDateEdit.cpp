#include "ui/RocDateEdit.h"

#include <QFocusEvent>
#include <QTimer>

namespace wm {

namespace {
QString MaskOf(RocDateEdit::Format f) {
  switch (f) {
    case RocDateEdit::Format::Month:
      return QStringLiteral("000年00月;_");
    case RocDateEdit::Format::SlashMonth:
      return QStringLiteral("000/00;_");
    case RocDateEdit::Format::Date:
      break;
  }
  return QStringLiteral("000年00月00日;_");
}
}  // namespace

RocDateEdit::RocDateEdit(Format format, QWidget* parent) : QLineEdit(parent), format_(format) {
  setInputMask(MaskOf(format));
  setText(QString());
}

std::string RocDateEdit::Value() const {
  std::string out;
  for (QChar c : text())
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out += static_cast<char>(c.unicode());
  return out;
}

void RocDateEdit::SetValue(const std::string& value) {
  std::string digits;
  for (char c : value)
    if (c >= '0' && c <= '9') digits += c;
  setText(QString::fromStdString(digits));
}

// Entering the box by keyboard or click puts the cursor at the start with
// everything selected, so the clerk types the whole value over the old one.
void RocDateEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (event->reason() == Qt::PopupFocusReason || isReadOnly()) return;
  QTimer::singleShot(0, this, [this] {
    if (hasFocus()) {
      setCursorPosition(0);
      selectAll();
    }
  });
}

}  // namespace wm

// Its meta-object code in its own object file, so that a program takes only
// the parts of the kit it uses.
#include "moc_RocDateEdit.cpp"
