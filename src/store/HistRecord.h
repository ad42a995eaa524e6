#pragma once
// One HIST row (a change record) and its column binding, written once for
// every reader and writer of the table: the posting rules, the screens, the
// monthly computation and the back pay.
//
//   Stmt st = db.Prepare("select * from hist where hidno = :hidno order by hno desc");
//   const HistColumns cols(st);                 // positions looked up once
//   while (st.Step()) rows.push_back(cols.Read(st));
//
//   Stmt ins = db.Prepare(kInsertHist);
//   BindChangeRecord(ins, r);                   // empty text stored as NULL
//   ins.Run();
#include <string>

#include "store/Db.h"

namespace wm {

// One HIST row. Empty text is stored as NULL.
struct ChangeRecord {
  std::string HIDNO;  // identity number
  std::string HPRDT;  // work month of entry
  std::string HLEVE;  // salary point after the change
  std::string HDATE;  // effective date
  std::string HVDAT;  // derived at posting
  std::string HUPDK;  // change kind (C3, store/Codes.h)
  std::string HDEPM;  // agency code
  std::string HKIND;  // category (C1)
  std::string HORGA;  // government level (C2)
  std::string HADDK;  // reason
  std::string HLEVK;  // salary-point kind (C8)
  std::string HCOPK;  // police-sergeant treatment "Y"/"N"
  std::string HNOTE;  // remark
  std::string Hodep;  // value before an other change; former agency
  std::string Holek;  // salary-point kind before / at the former agency
  std::string HFLAG;  // selection mark
  std::string Holev;  // salary point before / at the former agency
  std::string Hodat;  // category at the former agency (transfer in)
  int Hno = 0;        // sequence within the person's history, derived at posting
  bool operator==(const ChangeRecord&) const = default;
};

// The positions of the HIST columns in a statement's result ("select *" or
// any list that names every column). A missing column is a DbError.
// The columns the month's computation reads: every column but HVDAT, HDEPM,
// HORGA, HCOPK and HFLAG, for the history pass that lists them in place of
// "*" (a fifth fewer columns to take out of every row).
inline constexpr const char* kHistComputedColumns =
    "HIDNO, HPRDT, HLEVE, HDATE, HUPDK, HKIND, HADDK, HLEVK, HNOTE, Hodep, Holek, Holev, Hodat, Hno";

class HistColumns {
 public:
  // All: every column must be in the result. Computed: those of
  // kHistComputedColumns must be; the others are read as empty.
  enum class Set { All, Computed };
  explicit HistColumns(const Stmt& st, Set set = Set::All);
  void Read(const Stmt& st, ChangeRecord& r) const;
  ChangeRecord Read(const Stmt& st) const {
    ChangeRecord r;
    Read(st, r);
    return r;
  }

 private:
  int HIDNO, HPRDT, HLEVE, HDATE, HVDAT, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, HCOPK, HNOTE, Hodep, Holek, HFLAG,
      Holev, Hodat, Hno;
};

// The current row of a statement over HIST.
ChangeRecord ReadChangeRecord(const Stmt& st);

// Inserts one row; kInsertHist's parameters are the column names.
inline constexpr const char* kInsertHist =
    "insert into hist (HIDNO, HPRDT, HLEVE, HDATE, HVDAT, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, HCOPK, HNOTE, "
    "Hodep, Holek, HFLAG, Holev, Hodat, Hno) values (:HIDNO, :HPRDT, :HLEVE, :HDATE, :HVDAT, :HUPDK, :HDEPM, :HKIND, "
    ":HORGA, :HADDK, :HLEVK, :HCOPK, :HNOTE, :Hodep, :Holek, :HFLAG, :Holev, :Hodat, :Hno)";
void BindChangeRecord(Stmt& st, const ChangeRecord& r);

}  // namespace wm
