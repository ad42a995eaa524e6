#pragma once
// One MONEY row (the month's totals of one category) and its reading,
// written once for the computation, the reports and the declaration.
#include <cstdint>
#include <string>
#include <vector>

#include "store/Db.h"

namespace wm {

// One MONEY row. A NULL amount reads as 0; MNSMONY reads as 0 in a file made
// before the column existed.
struct MoneyRow {
  std::string MPRDT, MKIND;
  int64_t MMRMONY = 0, MMSMONY = 0, MMDMONY = 0;  // (A) whole-month list
  int64_t MCRMONY = 0, MCSMONY = 0, MCDMONY = 0;  // (B) change list
  int64_t MLRMONY = 0, MLSMONY = 0, MLDMONY = 0;  // (C) carried over from last month
  int64_t MNSMONY = 0;                            // (D) parental-leave self payment
  int64_t MSRMONY = 0, MSSMONY = 0, MSDMONY = 0;  // (E) actually payable
  std::string MLNOTE;                             // reason of (C)
  std::string MDATE;                              // filing date
};

// The current row of a statement over MONEY ("select *").
MoneyRow ReadMoneyRow(const Stmt& st);
// The month's rows, lowest category first.
std::vector<MoneyRow> ReadMoneyRows(Db& db, const WorkMonth& month);

}  // namespace wm
