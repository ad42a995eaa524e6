#pragma once
// One row of the salary-point table (Sala, salaORI during back pay) and its
// column binding, written once for the computation's table in memory, the
// table query and the newest validity period; and the condition of the rows
// in force on a date, named once for every statement that asks for them.
//
//   Stmt st = sala.Prepare("select * from Sala");
//   const SalaColumns cols(st, "Sala");         // positions looked up once
//   while (st.Step()) rows.push_back(cols.Read(st));
#include <cstdint>
#include <optional>
#include <string>

#include "store/Db.h"

namespace wm {

// One row of Sala / salaORI.
struct SalaRow {
  std::string ssdat, sedat;  // first and last day of validity
  std::string skind, slevk, sleve;
  int64_t slevm = 0;  // monthly base salary
  double srate = 0;   // contribution rate (display only)
  int64_t ssrat = 0;  // employee share in percent
  int64_t sorat = 0;  // government share in percent (display only)
  int64_t ssmon = 0;  // monthly employee amount
  int64_t somon = 0;  // monthly government amount
  int64_t sreal = 0;  // monthly total
  bool operator==(const SalaRow&) const = default;
};

// The positions of the salary-point columns in a statement's result ("select
// *" or any list that names every column). A missing column is a DbError
// naming the table.
class SalaColumns {
 public:
  SalaColumns(const Stmt& st, const std::string& table);
  void Read(const Stmt& st, SalaRow& r) const;
  SalaRow Read(const Stmt& st) const {
    SalaRow r;
    Read(st, r);
    return r;
  }

 private:
  int ssdat, sedat, skind, slevk, sleve, slevm, srate, ssrat, sorat, ssmon, somon, sreal;
};

namespace sql {
// The rows in force on the date bound to :sdate (YYYMMDD).
inline constexpr const char* kSalaInForce = "ssdat <= :sdate and sedat >= :sdate";
}  // namespace sql

// The row of Sala with the latest validity (highest Ssdat, then Sedat): its
// first day is the date of the latest salary adjustment. Nothing when the
// table is empty.
std::optional<SalaRow> NewestSalaRow(Db& sala);

}  // namespace wm
