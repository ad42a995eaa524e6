/*
 * Builds the roster, history and case statements as Query values for a grid to run later, and runs
 * the tick updates straight on the Db. Condition and OrderBy turn the enums into fixed SQL text,
 * so a list and a whole-list tick of the same kind share one WHERE condition and cover the same
 * rows.
 */
#include "store/Lists.h"

#include "store/PercRecord.h"

namespace wm {

namespace {

// Any value but Movable, Current included, picks the current-staff condition.
const char* Condition(RosterList list) {
  return list == RosterList::Movable ? sql::kPercMovable : sql::kPercCurrent;
}

const char* OrderBy(RosterOrder order) {
  switch (order) {
    case RosterOrder::ByName:
      return "PNAME";
    case RosterOrder::ByPointDescending:
      // PIDNO breaks ties, so persons with an equal point keep a stable order.
      return "PLEVE DESC,PIDNO";
    case RosterOrder::ByIdno:
      // ByIdno, and any value outside the enum, falls to the default below.
      break;
  }
  return "PIDNO";
}

}  // namespace

Query RosterListQuery(RosterList list, const std::string& kind, RosterOrder order) {
  // Only kind is a parameter; the condition and order are fixed texts chosen by the enums.
  return {std::string("SELECT * FROM PERC WHERE ") + Condition(list) + " AND PKIND = :kind ORDER BY " + OrderBy(order),
          {{":kind", kind}}};
}

void TickRoster(Db& db, RosterList list, const std::string& kind, bool on) {
  db.Exec(std::string("UPDATE PERC SET PFLAG = :f WHERE ") + Condition(list) + " AND PKIND = :kind",
          {{":f", on ? "T" : "F"}, {":kind", kind}});
}

void TickPerson(Db& db, const std::string& idno, bool on) {
  db.Exec("UPDATE PERC SET PFLAG = :f WHERE PIDNO = :id", {{":f", on ? "T" : "F"}, {":id", idno}});
}

int64_t CountTicked(Db& db) {
  // A NULL PUPDK fails the <> test in SQL, so such rows are not counted either; an empty result
  // reads as 0.
  return db.QueryInt("SELECT COUNT(*) FROM PERC WHERE PFLAG = 'T' AND PUPDK <> '3'").value_or(0);
}

Query PersonHistoryQuery(const std::string& idno) {
  return {"select * from hist where hidno = :hidno order by hno", {{":hidno", idno}}};
}

Query CasesOfKindQuery(const std::string& kind) {
  return {"select * from NUR_MAIN where KIND = :kind order by idno,sn", {{":kind", kind}}};
}

Query CaseEventsQuery(const std::string& idno, const std::string& sn) {
  return {"select * from nur_hist where hidno = :hidno and sn = :sn order by hno", {{":hidno", idno}, {":sn", sn}}};
}

}  // namespace wm
