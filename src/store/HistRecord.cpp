#include "store/HistRecord.h"

namespace wm {
namespace {

int Need(const Stmt& st, const char* name) {
  const int i = st.ColumnIndex(name);
  if (i < 0) throw DbError(std::string("HIST has no column ") + name, 1);
  return i;
}

// A text as a dataset field stores it: empty text is NULL.
Value Field(const std::string& s) {
  return s.empty() ? Value(nullptr) : Value(s);
}

}  // namespace

HistColumns::HistColumns(const Stmt& st)
    : HIDNO(Need(st, "HIDNO")),
      HPRDT(Need(st, "HPRDT")),
      HLEVE(Need(st, "HLEVE")),
      HDATE(Need(st, "HDATE")),
      HVDAT(Need(st, "HVDAT")),
      HUPDK(Need(st, "HUPDK")),
      HDEPM(Need(st, "HDEPM")),
      HKIND(Need(st, "HKIND")),
      HORGA(Need(st, "HORGA")),
      HADDK(Need(st, "HADDK")),
      HLEVK(Need(st, "HLEVK")),
      HCOPK(Need(st, "HCOPK")),
      HNOTE(Need(st, "HNOTE")),
      Hodep(Need(st, "Hodep")),
      Holek(Need(st, "Holek")),
      HFLAG(Need(st, "HFLAG")),
      Holev(Need(st, "Holev")),
      Hodat(Need(st, "Hodat")),
      Hno(Need(st, "Hno")) {}

void HistColumns::Read(const Stmt& st, ChangeRecord& r) const {
  r.HIDNO = st.Text(HIDNO);
  r.HPRDT = st.Text(HPRDT);
  r.HLEVE = st.Text(HLEVE);
  r.HDATE = st.Text(HDATE);
  r.HVDAT = st.Text(HVDAT);
  r.HUPDK = st.Text(HUPDK);
  r.HDEPM = st.Text(HDEPM);
  r.HKIND = st.Text(HKIND);
  r.HORGA = st.Text(HORGA);
  r.HADDK = st.Text(HADDK);
  r.HLEVK = st.Text(HLEVK);
  r.HCOPK = st.Text(HCOPK);
  r.HNOTE = st.Text(HNOTE);
  r.Hodep = st.Text(Hodep);
  r.Holek = st.Text(Holek);
  r.HFLAG = st.Text(HFLAG);
  r.Holev = st.Text(Holev);
  r.Hodat = st.Text(Hodat);
  r.Hno = static_cast<int>(st.Int(Hno));
}

ChangeRecord ReadChangeRecord(const Stmt& st) {
  return HistColumns(st).Read(st);
}

void BindChangeRecord(Stmt& st, const ChangeRecord& r) {
  st.Bind(":HIDNO", Field(r.HIDNO))
      .Bind(":HPRDT", Field(r.HPRDT))
      .Bind(":HLEVE", Field(r.HLEVE))
      .Bind(":HDATE", Field(r.HDATE))
      .Bind(":HVDAT", Field(r.HVDAT))
      .Bind(":HUPDK", Field(r.HUPDK))
      .Bind(":HDEPM", Field(r.HDEPM))
      .Bind(":HKIND", Field(r.HKIND))
      .Bind(":HORGA", Field(r.HORGA))
      .Bind(":HADDK", Field(r.HADDK))
      .Bind(":HLEVK", Field(r.HLEVK))
      .Bind(":HCOPK", Field(r.HCOPK))
      .Bind(":HNOTE", Field(r.HNOTE))
      .Bind(":Hodep", Field(r.Hodep))
      .Bind(":Holek", Field(r.Holek))
      .Bind(":HFLAG", Field(r.HFLAG))
      .Bind(":Holev", Field(r.Holev))
      .Bind(":Hodat", Field(r.Hodat))
      .Bind(":Hno", static_cast<double>(r.Hno));
}

}  // namespace wm
