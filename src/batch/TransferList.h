#pragma once
// The month's transfer records (TRHIST) as the export page lists and ticks
// them: the receiving agencies, the records of a month with the person's
// name, and the tick (HFLAG "T") that chooses what is exported.
//
//   model.SetQuery(db, TransferListQuery(month, target));   // target "": every agency
//   TickTransfers(db, target, true);
//   TickTransfer(db, idno, hprdt, false);
#include <string>
#include <vector>

#include "common/WorkMonth.h"
#include "store/Db.h"
#include "store/Query.h"

namespace wm {

// Every receiving agency of the recorded transfers, of any month.
std::vector<std::string> TransferTargets(Db& db);
// The transfer records of the month with the person's name (PNAME), to the
// target agency or, target empty, to every agency (ordered by agency).
Query TransferListQuery(const WorkMonth& month, const std::string& target);
// Ticks (on) or unticks the records to the target agency, every record when
// target is empty.
void TickTransfers(Db& db, const std::string& target, bool on);
// Ticks or unticks the person's transfer record of its month (HPRDT).
void TickTransfer(Db& db, const std::string& idno, const std::string& hprdt, bool on);

}  // namespace wm
