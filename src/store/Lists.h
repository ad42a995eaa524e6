#pragma once
// The lists the screens show over the agency's tables, as statements a grid
// runs: the roster lists the batch screens show and tick (the current staff
// of a person kind for a batch salary-point change, the staff a transfer
// moves) with the tick (PFLAG "T") a clerk sets on a person or on the whole
// list; a person's history; the parental-leave cases and a case's events.
//
//   model.SetQuery(db, RosterListQuery(RosterList::Movable, kind, RosterOrder::ByIdno));
//   TickRoster(db, RosterList::Movable, kind, true);   // the whole list
//   TickPerson(db, idno, false);                       // one person
//   const int64_t n = CountTicked(db);
#include <cstdint>
#include <string>

#include "store/Db.h"
#include "store/Query.h"

namespace wm {

enum class RosterList {
  Current,  // current staff (sql::kPercCurrent)
  Movable,  // the staff a transfer or a restructuring moves (sql::kPercMovable)
};
enum class RosterOrder { ByIdno, ByName, ByPointDescending };

// Every PERC column of the list's persons of the kind (PKIND), in the order.
Query RosterListQuery(RosterList list, const std::string& kind, RosterOrder order);
// Ticks (on) or unticks every person of the list of the kind.
void TickRoster(Db& db, RosterList list, const std::string& kind, bool on);
// Ticks or unticks one person.
void TickPerson(Db& db, const std::string& idno, bool on);
// The ticked persons who have not left by a leaving (PUPDK "3").
int64_t CountTicked(Db& db);

// Every HIST record of the person, oldest (lowest Hno) first.
Query PersonHistoryQuery(const std::string& idno);
// Every case (NUR_MAIN) of the category (KIND), by identity number and case.
Query CasesOfKindQuery(const std::string& kind);
// Every event (NUR_HIST) of the person's case, oldest first.
Query CaseEventsQuery(const std::string& idno, const std::string& sn);

}  // namespace wm
