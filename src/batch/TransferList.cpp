/*
 * Reads and marks the TRHIST transfer records. It lists the distinct receiving agencies, builds a
 * month's list query joined to PERC for the person's name, and sets HFLAG to "T" for on or "F" for
 * off.
 */
#include "batch/TransferList.h"

namespace wm {

std::vector<std::string> TransferTargets(Db& db) {
  std::vector<std::string> targets;
  Stmt st = db.Prepare("SELECT distinct trdep FROM trhist");
  while (st.Step()) targets.push_back(st.Text(0));
  return targets;
}

Query TransferListQuery(const WorkMonth& month, const std::string& target) {
  const std::string base =
      "select t.*, p.pname as PNAME from trhist t left join perc p on p.pidno = t.hidno where t.hprdt = :hprdt ";
  // With an empty target every agency is listed, so the agency column leads the order. With a
  // target the agency is fixed, so the order starts at HLEVE.
  if (target.empty()) return {base + "order by t.trdep, t.hleve, t.hidno", {{":hprdt", month}}};
  return {base + "and t.trdep = :trdep order by t.hleve, t.hidno", {{":hprdt", month}, {":trdep", target}}};
}

void TickTransfers(Db& db, const std::string& target, bool on) {
  if (target.empty())
    db.Exec("UPDATE TRHIST SET HFLAG = :f", {{":f", on ? "T" : "F"}});
  else
    db.Exec("UPDATE TRHIST SET HFLAG = :f WHERE TRDEP = :DEPM", {{":f", on ? "T" : "F"}, {":DEPM", target}});
}

void TickTransfer(Db& db, const std::string& idno, const std::string& hprdt, bool on) {
  db.Exec("UPDATE TRHIST SET HFLAG = :f WHERE HIDNO = :id AND HPRDT = :m",
          {{":f", on ? "T" : "F"}, {":id", idno}, {":m", hprdt}});
}

}  // namespace wm
