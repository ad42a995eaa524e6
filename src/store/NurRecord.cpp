/*
 * Maps NUR_MAIN and NUR_HIST result columns to CaseRecord and CaseEvent members, and binds those
 * members back as insert parameters. The column classes look up each position once by name,
 * throwing when a required column is missing, so a loop over many rows pays the lookup only at
 * construction; ReadCaseRecord and ReadCaseEvent build a fresh lookup for each single row.
 * kCaseColumns drives both the reading and the binding of a case, so its names and params must
 * match the table and kInsertNurMain.
 */
#include "store/NurRecord.h"

#include "store/RecordFields.h"

namespace wm {
namespace {

// The NUR_MAIN columns in table order, with their members.
struct CaseColumn {
  const char* name;
  const char* param;
  // A pointer to a CaseRecord member, so one table serves reading (c.*member = ...) and binding
  // alike.
  std::string CaseRecord::*member;
};
// Each param is its name with a leading colon, matching a placeholder of kInsertNurMain.
constexpr CaseColumn kCaseColumns[kNurMainColumnCount] = {
    {"SN", ":SN", &CaseRecord::SN},
    {"IDNO", ":IDNO", &CaseRecord::IDNO},
    {"NAME", ":NAME", &CaseRecord::NAME},
    {"DEPM", ":DEPM", &CaseRecord::DEPM},
    {"KIND", ":KIND", &CaseRecord::KIND},
    {"LEVK", ":LEVK", &CaseRecord::LEVK},
    {"LEVE", ":LEVE", &CaseRecord::LEVE},
    {"STDT", ":STDT", &CaseRecord::STDT},
    {"EDDT", ":EDDT", &CaseRecord::EDDT},
    {"RTNDT", ":RTNDT", &CaseRecord::RTNDT},
    {"ALLPAY", ":ALLPAY", &CaseRecord::ALLPAY},
    {"POST", ":POST", &CaseRecord::POST},
    {"POST_STYM", ":POST_STYM", &CaseRecord::POST_STYM},
    {"EARLIER", ":EARLIER", &CaseRecord::EARLIER},
    {"EARLIER_YM", ":EARLIER_YM", &CaseRecord::EARLIER_YM},
    {"FINISHED", ":FINISHED", &CaseRecord::FINISHED},
    {"FINISHED_FLAG", ":FINISHED_FLAG", &CaseRecord::FINISHED_FLAG},
    {"FINISHED_YM", ":FINISHED_YM", &CaseRecord::FINISHED_YM},
    {"SN_PRE", ":SN_PRE", &CaseRecord::SN_PRE},
    {"HUPDK", ":HUPDK", &CaseRecord::HUPDK},
    {"HADDK", ":HADDK", &CaseRecord::HADDK},
    {"HADK1", ":HADK1", &CaseRecord::HADK1},
    {"HDATE", ":HDATE", &CaseRecord::HDATE},
    {"HPRDT", ":HPRDT", &CaseRecord::HPRDT},
    {"PNOTE", ":PNOTE", &CaseRecord::PNOTE},
};

int NeedHist(const Stmt& st, const char* name) {
  return NeedColumn(st, "NUR_HIST", name);
}

}  // namespace

NurMainColumns::NurMainColumns(const Stmt& st) {
  // Throws DbError at the first column the result lacks, before any row is read.
  for (int i = 0; i < kNurMainColumnCount; ++i) at_[i] = NeedColumn(st, "NUR_MAIN", kCaseColumns[i].name);
}

void NurMainColumns::Read(const Stmt& st, CaseRecord& c) const {
  // The positions belong to the statement this object was built from; reading another statement's
  // rows with them mixes columns.
  for (int i = 0; i < kNurMainColumnCount; ++i) c.*kCaseColumns[i].member = st.Text(at_[i]);
}

// Every column but PEDDT goes through NeedHist and throws when missing; PEDDT keeps ColumnIndex's
// negative result, which Read treats as absent.
NurHistColumns::NurHistColumns(const Stmt& st)
    : SN(NeedHist(st, "SN")),
      HNO(NeedHist(st, "HNO")),
      HIDNO(NeedHist(st, "HIDNO")),
      HDEPM(NeedHist(st, "HDEPM")),
      HKIND(NeedHist(st, "HKIND")),
      HLEVK(NeedHist(st, "HLEVK")),
      HLEVE(NeedHist(st, "HLEVE")),
      HUPDK(NeedHist(st, "HUPDK")),
      HADDK(NeedHist(st, "HADDK")),
      HADK1(NeedHist(st, "HADK1")),
      HDATE(NeedHist(st, "HDATE")),
      HPRDT(NeedHist(st, "HPRDT")),
      Holek(NeedHist(st, "Holek")),
      Holev(NeedHist(st, "Holev")),
      DIFF(NeedHist(st, "DIFF")),
      HNOTE(NeedHist(st, "HNOTE")),
      PEDDT(st.ColumnIndex("PEDDT")) {}

void NurHistColumns::Read(const Stmt& st, CaseEvent& e) const {
  e.SN = st.Text(SN);
  // HNO is REAL: read as a number, never as its text ("3.0").
  e.HNO = static_cast<int>(st.Real(HNO));
  e.HIDNO = st.Text(HIDNO);
  e.HDEPM = st.Text(HDEPM);
  e.HKIND = st.Text(HKIND);
  e.HLEVK = st.Text(HLEVK);
  e.HLEVE = st.Text(HLEVE);
  e.HUPDK = st.Text(HUPDK);
  e.HADDK = st.Text(HADDK);
  e.HADK1 = st.Text(HADK1);
  e.HDATE = st.Text(HDATE);
  e.HPRDT = st.Text(HPRDT);
  e.Holek = st.Text(Holek);
  e.Holev = st.Text(Holev);
  e.DIFF = st.Text(DIFF);
  e.HNOTE = st.Text(HNOTE);
  // A negative position means the result had no PEDDT column, so the member stays empty.
  e.PEDDT = PEDDT >= 0 ? st.Text(PEDDT) : std::string();
}

CaseRecord ReadCaseRecord(const Stmt& st) {
  // Looks every position up again for this one row; a loop over rows holds a NurMainColumns
  // instead.
  return NurMainColumns(st).Read(st);
}

CaseEvent ReadCaseEvent(const Stmt& st) {
  return NurHistColumns(st).Read(st);
}

void BindCaseRecord(Stmt& st, const CaseRecord& c) {
  // Binds by parameter name, so each placeholder of kInsertNurMain gets a value; empty members go
  // in as NULL through TextField.
  for (const CaseColumn& col : kCaseColumns) st.Bind(col.param, TextField(c.*col.member));
}

void BindCaseEvent(Stmt& st, const CaseEvent& e) {
  // PEDDT is not bound, as kInsertNurHist has no placeholder for it; HNO goes back as a double for
  // its REAL column.
  st.Bind(":SN", TextField(e.SN))
      .Bind(":HNO", static_cast<double>(e.HNO))
      .Bind(":HIDNO", TextField(e.HIDNO))
      .Bind(":HDEPM", TextField(e.HDEPM))
      .Bind(":HKIND", TextField(e.HKIND))
      .Bind(":HLEVK", TextField(e.HLEVK))
      .Bind(":HLEVE", TextField(e.HLEVE))
      .Bind(":HUPDK", TextField(e.HUPDK))
      .Bind(":HADDK", TextField(e.HADDK))
      .Bind(":HADK1", TextField(e.HADK1))
      .Bind(":HDATE", TextField(e.HDATE))
      .Bind(":HPRDT", TextField(e.HPRDT))
      .Bind(":Holek", TextField(e.Holek))
      .Bind(":Holev", TextField(e.Holev))
      .Bind(":DIFF", TextField(e.DIFF))
      .Bind(":HNOTE", TextField(e.HNOTE));
}

}  // namespace wm
