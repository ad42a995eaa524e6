/*
 * Reads MONEY rows into MoneyRow values, a whole month at a time, in category order.
 */
#include "store/MoneyRecord.h"

namespace wm {

MoneyRow ReadMoneyRow(const Stmt& st) {
  MoneyRow m;
  // A column the result lacks reads as empty text or 0 rather than failing, so a file without
  // MNSMONY still reads.
  auto text = [&](const char* c) { return st.HasColumn(c) ? st.Text(c) : std::string(); };
  auto num = [&](const char* c) { return st.HasColumn(c) ? st.Int(c) : int64_t{0}; };
  m.MPRDT = text("MPRDT");
  m.MKIND = text("MKIND");
  m.MMRMONY = num("MMRMONY");
  m.MMSMONY = num("MMSMONY");
  m.MMDMONY = num("MMDMONY");
  m.MCRMONY = num("MCRMONY");
  m.MCSMONY = num("MCSMONY");
  m.MCDMONY = num("MCDMONY");
  m.MLRMONY = num("MLRMONY");
  m.MLSMONY = num("MLSMONY");
  m.MLDMONY = num("MLDMONY");
  m.MNSMONY = num("MNSMONY");
  m.MSRMONY = num("MSRMONY");
  m.MSSMONY = num("MSSMONY");
  m.MSDMONY = num("MSDMONY");
  m.MLNOTE = text("MLNOTE");
  m.MDATE = text("MDATE");
  return m;
}

std::vector<MoneyRow> ReadMoneyRows(Db& db, const WorkMonth& month) {
  // Every row whose MPRDT equals the bound month, ordered by MKIND; no rows gives an empty vector.
  Stmt st = db.Prepare("SELECT * FROM MONEY\nWHERE  MPRDT = :PRDT\nORDER BY MKIND");
  st.Bind(":PRDT", month);
  std::vector<MoneyRow> rows;
  while (st.Step()) rows.push_back(ReadMoneyRow(st));
  return rows;
}

}  // namespace wm
