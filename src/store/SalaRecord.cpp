/*
 * Binds the twelve salary-point columns by name once per statement and copies a row's values into
 * a SalaRow. NewestSalaRow uses both to fetch the row with the latest validity.
 */
#include "store/SalaRecord.h"

namespace wm {

SalaColumns::SalaColumns(const Stmt& st, const std::string& table)
    : ssdat(st.ColumnIndex("Ssdat")),
      sedat(st.ColumnIndex("Sedat")),
      skind(st.ColumnIndex("Skind")),
      slevk(st.ColumnIndex("Slevk")),
      sleve(st.ColumnIndex("Sleve")),
      slevm(st.ColumnIndex("Slevm")),
      srate(st.ColumnIndex("Srate")),
      ssrat(st.ColumnIndex("Ssrat")),
      sorat(st.ColumnIndex("Sorat")),
      ssmon(st.ColumnIndex("Ssmon")),
      somon(st.ColumnIndex("Somon")),
      sreal(st.ColumnIndex("Sreal")) {
  // A negative position marks a missing column; any such column makes construction throw, so no
  // SalaColumns exists with a bad position for Read.
  for (int i : {ssdat, sedat, skind, slevk, sleve, slevm, srate, ssrat, sorat, ssmon, somon, sreal})
    if (i < 0) throw DbError("salary-point table " + table + " lacks a column", 1);
}

void SalaColumns::Read(const Stmt& st, SalaRow& r) const {
  r.ssdat = st.Text(ssdat);
  r.sedat = st.Text(sedat);
  r.skind = st.Text(skind);
  r.slevk = st.Text(slevk);
  r.sleve = st.Text(sleve);
  r.slevm = st.Int(slevm);
  r.srate = st.Real(srate);
  r.ssrat = st.Int(ssrat);
  r.sorat = st.Int(sorat);
  r.ssmon = st.Int(ssmon);
  r.somon = st.Int(somon);
  r.sreal = st.Int(sreal);
}

std::optional<SalaRow> NewestSalaRow(Db& sala) {
  // Sorting by SSDAT, then SEDAT, descending with LIMIT 1 picks, among the rows with the newest
  // start, the one ending last.
  Stmt st = sala.Prepare("SELECT * FROM SALA ORDER BY SSDAT DESC,SEDAT DESC LIMIT 1");
  if (!st.Step()) return std::nullopt;
  return SalaColumns(st, "SALA").Read(st);
}

}  // namespace wm
