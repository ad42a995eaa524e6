/*
 * Helpers shared by the declaration screens: a masked month field, the help page, a wait cursor
 * held for a scope, and the logging of one delivery attempt.
 */
#include "declaration/ui/DeclarationUi.h"

#include <QApplication>
#include <QLineEdit>

#include "ui/DialogPrompter.h"
#include "ui/Help.h"
#include "ui/QtText.h"
#include "store/TDM1.h"

namespace wm {

QLineEdit* MakeMonthEdit(QWidget* parent, const QString& mask) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QStringLiteral("MaskEdit1"));
  // With ";_" the blanks show as underscores. MonthDigits drops them along with the mask's
  // literals, so "111年05月" reads back as "11105".
  e->setInputMask(mask + QStringLiteral(";_"));
  e->setFixedWidth(110);
  return e;
}

std::string MonthDigits(const QLineEdit* edit) {
  std::string digits;
  for (QChar c : edit->text())
    if (c.isDigit()) digits += static_cast<char>(c.unicode());
  return digits;
}

void OpenDeclarationHelp(TDM1& dm, const QWidget* screen) {
  OpenHelpPage(dm.session(), screen);
}

BusyPointer::BusyPointer() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}
// Restoring undoes exactly one override, so nested BusyPointers unwind in order.
BusyPointer::~BusyPointer() {
  QApplication::restoreOverrideCursor();
}

void LogDelivery(TDM1& dm, const char* how, const PreparedDeclaration& file, bool ok, const std::string& outcome) {
  try {
    RecordDelivery(dm.Database1(), {{}, how, file.workMonth, file.fileName, file.sha512, ok, outcome},
                   dm.session().GetClock());
  } catch (const std::exception& e) {
    // The failure is shown and swallowed, so the caller still goes on to report the delivery
    // itself.
    ActivePrompter().ShowError("錯誤", std::string("申報紀錄寫入失敗：") + e.what());
  }
}

}  // namespace wm
