#pragma once
// The rows of the parental-leave self-payment cases of the new scheme: a
// NUR_MAIN row (the case) and a NUR_HIST row (one of its events), each with
// its column binding, written once for every reader and writer: the case
// rules and screens, the monthly case list, the declaration and the `cases`
// command.
//
//   Stmt st = db.Prepare("select * from nur_hist where sn = :sn order by hno desc");
//   const NurHistColumns cols(st);              // positions looked up once
//   while (st.Step()) events.push_back(cols.Read(st));
//
//   Stmt ins = db.Prepare(kInsertNurHist);
//   BindCaseEvent(ins, e);                      // empty text stored as NULL
//   ins.Run();
#include <array>
#include <string>

#include "store/Db.h"

namespace wm {

// One NUR_MAIN row. Empty text is stored as NULL.
struct CaseRecord {
  std::string SN, IDNO, NAME, DEPM, KIND, LEVK, LEVE, STDT, EDDT, RTNDT, ALLPAY, POST, POST_STYM, EARLIER, EARLIER_YM,
      FINISHED, FINISHED_FLAG, FINISHED_YM, SN_PRE, HUPDK, HADDK, HADK1, HDATE, HPRDT, PNOTE;
  bool Deferred() const { return POST == "Y"; }
  bool operator==(const CaseRecord&) const = default;
};

// One NUR_HIST row (an event of a case). Empty text is stored as NULL.
struct CaseEvent {
  std::string SN;
  int HNO = 0;  // sequence within the case; stored as REAL
  std::string HIDNO, HDEPM, HKIND, HLEVK, HLEVE, HUPDK, HADDK, HADK1, HDATE, HPRDT, Holek, Holev, DIFF, HNOTE;
  // An event that shortens the case (a return, a transfer, an early payment):
  // the case's end date before it, given back when the event is deleted.
  std::string PEDDT;
  bool operator==(const CaseEvent&) const = default;
};

// The NUR_MAIN columns in table order.
inline constexpr int kNurMainColumnCount = 25;

// The positions of the NUR_MAIN columns in a statement's result ("select *"
// or any list that names every column). A missing column is a DbError.
class NurMainColumns {
 public:
  explicit NurMainColumns(const Stmt& st);
  void Read(const Stmt& st, CaseRecord& c) const;
  CaseRecord Read(const Stmt& st) const {
    CaseRecord c;
    Read(st, c);
    return c;
  }

 private:
  std::array<int, kNurMainColumnCount> at_{};
};

// The positions of the NUR_HIST columns in a statement's result. A missing
// column is a DbError, but for PEDDT, which a file made before it existed
// lacks (read as empty).
class NurHistColumns {
 public:
  explicit NurHistColumns(const Stmt& st);
  void Read(const Stmt& st, CaseEvent& e) const;
  CaseEvent Read(const Stmt& st) const {
    CaseEvent e;
    Read(st, e);
    return e;
  }

 private:
  int SN, HNO, HIDNO, HDEPM, HKIND, HLEVK, HLEVE, HUPDK, HADDK, HADK1, HDATE, HPRDT, Holek, Holev, DIFF, HNOTE;
  int PEDDT = -1;
};

// The current row of a statement over NUR_MAIN / NUR_HIST.
CaseRecord ReadCaseRecord(const Stmt& st);
CaseEvent ReadCaseEvent(const Stmt& st);

// Inserts one case; the parameters are the column names.
inline constexpr const char* kInsertNurMain =
    "insert into NUR_MAIN (SN, IDNO, NAME, DEPM, KIND, LEVK, LEVE, STDT, EDDT, RTNDT, ALLPAY, POST, POST_STYM, "
    "EARLIER, EARLIER_YM, FINISHED, FINISHED_FLAG, FINISHED_YM, SN_PRE, HUPDK, HADDK, HADK1, HDATE, HPRDT, PNOTE) "
    "values (:SN, :IDNO, :NAME, :DEPM, :KIND, :LEVK, :LEVE, :STDT, :EDDT, :RTNDT, :ALLPAY, :POST, :POST_STYM, "
    ":EARLIER, :EARLIER_YM, :FINISHED, :FINISHED_FLAG, :FINISHED_YM, :SN_PRE, :HUPDK, :HADDK, :HADK1, :HDATE, "
    ":HPRDT, :PNOTE)";
void BindCaseRecord(Stmt& st, const CaseRecord& c);

// Inserts one event without its PEDDT (a column older files lack); the
// parameters are the column names.
inline constexpr const char* kInsertNurHist =
    "insert into NUR_HIST (SN, HNO, HIDNO, HDEPM, HKIND, HLEVK, HLEVE, HUPDK, HADDK, HADK1, HDATE, HPRDT, Holek, "
    "Holev, DIFF, HNOTE) values (:SN, :HNO, :HIDNO, :HDEPM, :HKIND, :HLEVK, :HLEVE, :HUPDK, :HADDK, :HADK1, "
    ":HDATE, :HPRDT, :Holek, :Holev, :DIFF, :HNOTE)";
void BindCaseEvent(Stmt& st, const CaseEvent& e);

}  // namespace wm
