#pragma once
// What the declaration screens share: the month field, the help page, the
// busy pointer and the delivery record of one attempt.
#include <QString>
#include <string>

#include "declaration/Delivery.h"

class QLineEdit;
class QWidget;

namespace wm {

class TDM1;

// A month field: mask "999年99月" or "999/99"; only the digits are kept.
QLineEdit* MakeMonthEdit(QWidget* parent, const QString& mask);
std::string MonthDigits(const QLineEdit* edit);

// The help at the section of the declaration screen.
void OpenDeclarationHelp(TDM1& dm, const QWidget* screen);

// The busy pointer while it lives.
class BusyPointer {
 public:
  BusyPointer();
  ~BusyPointer();
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

// Records one delivery of the file in the agency's log (a failure to record
// is shown, never hides the delivery's own outcome).
void LogDelivery(TDM1& dm, const char* how, const PreparedDeclaration& file, bool ok, const std::string& outcome);

}  // namespace wm
