#include "store/HistRecord.h"

#include "store/RecordFields.h"

namespace wm {
namespace {

int Need(const Stmt& st, const char* name) {
  return NeedColumn(st, "HIST", name);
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
  st.Bind(":HIDNO", TextField(r.HIDNO))
      .Bind(":HPRDT", TextField(r.HPRDT))
      .Bind(":HLEVE", TextField(r.HLEVE))
      .Bind(":HDATE", TextField(r.HDATE))
      .Bind(":HVDAT", TextField(r.HVDAT))
      .Bind(":HUPDK", TextField(r.HUPDK))
      .Bind(":HDEPM", TextField(r.HDEPM))
      .Bind(":HKIND", TextField(r.HKIND))
      .Bind(":HORGA", TextField(r.HORGA))
      .Bind(":HADDK", TextField(r.HADDK))
      .Bind(":HLEVK", TextField(r.HLEVK))
      .Bind(":HCOPK", TextField(r.HCOPK))
      .Bind(":HNOTE", TextField(r.HNOTE))
      .Bind(":Hodep", TextField(r.Hodep))
      .Bind(":Holek", TextField(r.Holek))
      .Bind(":HFLAG", TextField(r.HFLAG))
      .Bind(":Holev", TextField(r.Holev))
      .Bind(":Hodat", TextField(r.Hodat))
      .Bind(":Hno", static_cast<double>(r.Hno));
}

}  // namespace wm
