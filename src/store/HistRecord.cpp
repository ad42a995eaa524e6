#include "store/HistRecord.h"

#include <sqlite3.h>

#include "store/RecordFields.h"

namespace wm {
namespace {

int Need(const Stmt& st, const char* name) {
  return NeedColumn(st, "HIST", name);
}

// A column the month's computation does not read: -1 when left out.
int Kept(const Stmt& st, const char* name, HistColumns::Set set) {
  return set == HistColumns::Set::All ? Need(st, name) : -1;
}

// The text of a column into a field ("" for NULL or a column left out),
// reusing the field's storage: the history pass reads every row this way.
// The value is taken once and read by the value calls, which do not take the
// connection's lock again (the column calls take it each time).
void ReadText(const Stmt& st, int column, std::string& out) {
  sqlite3_value* v = column >= 0 ? sqlite3_column_value(st.handle(), column) : nullptr;
  const unsigned char* t = v ? sqlite3_value_text(v) : nullptr;
  if (t)
    out.assign(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v)));
  else
    out.clear();
}

}  // namespace

HistColumns::HistColumns(const Stmt& st, Set set)
    : HIDNO(Need(st, "HIDNO")),
      HPRDT(Need(st, "HPRDT")),
      HLEVE(Need(st, "HLEVE")),
      HDATE(Need(st, "HDATE")),
      HVDAT(Kept(st, "HVDAT", set)),
      HUPDK(Need(st, "HUPDK")),
      HDEPM(Kept(st, "HDEPM", set)),
      HKIND(Need(st, "HKIND")),
      HORGA(Kept(st, "HORGA", set)),
      HADDK(Need(st, "HADDK")),
      HLEVK(Need(st, "HLEVK")),
      HCOPK(Kept(st, "HCOPK", set)),
      HNOTE(Need(st, "HNOTE")),
      Hodep(Need(st, "Hodep")),
      Holek(Need(st, "Holek")),
      HFLAG(Kept(st, "HFLAG", set)),
      Holev(Need(st, "Holev")),
      Hodat(Need(st, "Hodat")),
      Hno(Need(st, "Hno")) {}

void HistColumns::Read(const Stmt& st, ChangeRecord& r) const {
  ReadText(st, HIDNO, r.HIDNO);
  ReadText(st, HPRDT, r.HPRDT);
  ReadText(st, HLEVE, r.HLEVE);
  ReadText(st, HDATE, r.HDATE);
  ReadText(st, HVDAT, r.HVDAT);
  ReadText(st, HUPDK, r.HUPDK);
  ReadText(st, HDEPM, r.HDEPM);
  ReadText(st, HKIND, r.HKIND);
  ReadText(st, HORGA, r.HORGA);
  ReadText(st, HADDK, r.HADDK);
  ReadText(st, HLEVK, r.HLEVK);
  ReadText(st, HCOPK, r.HCOPK);
  ReadText(st, HNOTE, r.HNOTE);
  ReadText(st, Hodep, r.Hodep);
  ReadText(st, Holek, r.Holek);
  ReadText(st, HFLAG, r.HFLAG);
  ReadText(st, Holev, r.Holev);
  ReadText(st, Hodat, r.Hodat);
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
