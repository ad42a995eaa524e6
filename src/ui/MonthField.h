#pragma once
// The work month a screen's month field holds, checked where it is typed by
// the clerk's entry rule (CheckEnteredMonth: the form, and no more than three
// months ahead).
#include <optional>

#include "common/Clock.h"
#include "common/WorkMonth.h"

namespace wm {

class Prompter;
class RocDateEdit;

struct EnteredMonth {
  std::optional<WorkMonth> month;  // empty: the field is empty, or refused
  bool refused = false;            // said through the prompter; the field has the focus
};

// The field's month. A refused month is said through the prompter and the
// field takes the focus, so the clerk mends it there; an empty field is no
// refusal (the screen's own check says what is missing).
EnteredMonth EnteredMonthOf(RocDateEdit& field, Prompter& prompter, const Clock& clock);

}  // namespace wm
