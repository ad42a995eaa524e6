#pragma once
// One PERC row (the roster) and its column binding, written once for every
// reader and writer of the table: the posting rules, the transfers, the
// yearly step, the restructuring and the declaration; and the roster's
// conditions, named once for every statement that lists persons.
//
//   Stmt st = db.Prepare(std::string("select * from perc where ") + sql::kPercMovable);
//   const PercColumns cols(st);                  // positions looked up once
//   while (st.Step()) persons.push_back(cols.Read(st));
//
//   Stmt ins = db.Prepare(kInsertPerc);          // or kUpdatePerc, by Pidno
//   BindPersonRow(ins, p);                       // empty text stored as NULL
//   ins.Run();
#include <string>
#include <string_view>

#include "store/Codes.h"
#include "store/Db.h"

namespace wm {

// One PERC row. Empty text is stored as NULL.
struct PersonRow {
  std::string Pidno, Pname, Pleve, PFLAG, Pkind, Pbird, Pdepm, Porga, Plevk, Paddd, Pupdd, Pupdk, Paddk, Pcopk, Pnote;
  bool operator==(const PersonRow&) const = default;
};

// The positions of the PERC columns in a statement's result ("select *" or
// any list that names every column). A missing column is a DbError.
class PercColumns {
 public:
  explicit PercColumns(const Stmt& st);
  void Read(const Stmt& st, PersonRow& p) const;
  PersonRow Read(const Stmt& st) const {
    PersonRow p;
    Read(st, p);
    return p;
  }

 private:
  int Pidno, Pname, Pleve, PFLAG, Pkind, Pbird, Pdepm, Porga, Plevk, Paddd, Pupdd, Pupdk, Paddk, Pcopk, Pnote;
};

// The current row of a statement over PERC.
PersonRow ReadPersonRow(const Stmt& st);

// Inserts one row, or rewrites every column of the row with its Pidno; the
// parameters of both are the column names.
inline constexpr const char* kInsertPerc =
    "insert into perc (Pidno, Pname, Pleve, PFLAG, Pkind, Pbird, Pdepm, Porga, Plevk, Paddd, Pupdd, Pupdk, Paddk, "
    "Pcopk, Pnote) values (:Pidno, :Pname, :Pleve, :PFLAG, :Pkind, :Pbird, :Pdepm, :Porga, :Plevk, :Paddd, :Pupdd, "
    ":Pupdk, :Paddk, :Pcopk, :Pnote)";
inline constexpr const char* kUpdatePerc =
    "update perc set Pname = :Pname, Pleve = :Pleve, PFLAG = :PFLAG, Pkind = :Pkind, Pbird = :Pbird, Pdepm = :Pdepm, "
    "Porga = :Porga, Plevk = :Plevk, Paddd = :Paddd, Pupdd = :Pupdd, Pupdk = :Pupdk, Paddk = :Paddk, Pcopk = :Pcopk, "
    "Pnote = :Pnote where pidno = :Pidno";
void BindPersonRow(Stmt& st, const PersonRow& p);

// The roster's conditions over PERC, fixed texts for the statements that put
// them between their own fixed parts (inside parentheses where an "or"
// follows or precedes).
namespace sql {
// The person classes of code::PersonClassOf (store/Codes.h). A row whose
// Pupdk is NULL, or "A" with a reason other than 1 to 3, is in none of them.
inline constexpr const char* kPercCurrent = "PUPDK <> '3' and PUPDK <> 'A'";
inline constexpr const char* kPercLeft = "((PUPDK = '3') or (PUPDK = 'A' and PADDK = '3'))";
inline constexpr const char* kPercSelfPaying = "PUPDK = 'A' and (PADDK = '1' or PADDK = '2')";
// The staff a transfer or a restructuring moves: the current staff and the
// persons whose old-scheme self-payment has not ended.
inline constexpr const char* kPercMovable = "((pupdk <> '3' and pupdk <> 'A') or (pupdk = 'A' and  paddk <> '3'))";
}  // namespace sql

// The condition of a person class: "0" current staff, "1" staff who have
// left, "2" old-scheme parental-leave self-payers. Any other class: "0".
const char* RosterFilter(std::string_view personClass);

// A roster row of a person who has not left (code::PersonClassOf): the row
// form of sql::kPercMovable. A NULL Pupdk or Paddk, read as empty text,
// counts here as a value other than "3"; the SQL leaves such a row out.
inline bool IsEnrolled(const PersonRow& p) {
  return code::PersonClassOf(p.Pupdk, p.Paddk) != std::string_view(code::person::kLeft);
}

}  // namespace wm
