/*
 * Reads a month field through CheckEnteredMonth: an empty field gives neither a month nor a
 * refusal, and a rejected month sets refused and refocuses the field.
 */
#include "ui/MonthField.h"

#include "common/Prompter.h"
#include "ui/RocDateEdit.h"

namespace wm {

EnteredMonth EnteredMonthOf(RocDateEdit& field, Prompter& prompter, const Clock& clock) {
  const std::string text = field.Value();
  if (text.empty()) return {};
  EnteredMonth entered{CheckEnteredMonth(text, prompter, clock), false};
  if (!entered.month) {
    entered.refused = true;
    field.setFocus();
  }
  return entered;
}

}  // namespace wm
