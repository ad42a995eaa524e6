/*
 * Reads PERC rows into PersonRow values, binds a PersonRow as the parameters of the insert and
 * update statements, and maps a person class to its roster condition. PercColumns resolves each
 * column position once per statement, throwing on a missing one, and Read then copies every column
 * as text.
 */
#include "store/PercRecord.h"

#include "store/RecordFields.h"

namespace wm {
namespace {

int Need(const Stmt& st, const char* name) {
  return NeedColumn(st, "PERC", name);
}

}  // namespace

// Each name is matched through ColumnIndex; the first missing column throws a DbError naming PERC.
PercColumns::PercColumns(const Stmt& st)
    : Pidno(Need(st, "Pidno")),
      Pname(Need(st, "Pname")),
      Pleve(Need(st, "Pleve")),
      PFLAG(Need(st, "PFLAG")),
      Pkind(Need(st, "Pkind")),
      Pbird(Need(st, "Pbird")),
      Pdepm(Need(st, "Pdepm")),
      Porga(Need(st, "Porga")),
      Plevk(Need(st, "Plevk")),
      Paddd(Need(st, "Paddd")),
      Pupdd(Need(st, "Pupdd")),
      Pupdk(Need(st, "Pupdk")),
      Paddk(Need(st, "Paddk")),
      Pcopk(Need(st, "Pcopk")),
      Pnote(Need(st, "Pnote")) {}

void PercColumns::Read(const Stmt& st, PersonRow& p) const {
  p.Pidno = st.Text(Pidno);
  p.Pname = st.Text(Pname);
  p.Pleve = st.Text(Pleve);
  p.PFLAG = st.Text(PFLAG);
  p.Pkind = st.Text(Pkind);
  p.Pbird = st.Text(Pbird);
  p.Pdepm = st.Text(Pdepm);
  p.Porga = st.Text(Porga);
  p.Plevk = st.Text(Plevk);
  p.Paddd = st.Text(Paddd);
  p.Pupdd = st.Text(Pupdd);
  p.Pupdk = st.Text(Pupdk);
  p.Paddk = st.Text(Paddk);
  p.Pcopk = st.Text(Pcopk);
  p.Pnote = st.Text(Pnote);
}

PersonRow ReadPersonRow(const Stmt& st) {
  // Builds the position lookup for this single row.
  return PercColumns(st).Read(st);
}

void BindPersonRow(Stmt& st, const PersonRow& p) {
  // The same names serve kInsertPerc and kUpdatePerc; in the update, :Pidno is the where key.
  st.Bind(":Pidno", TextField(p.Pidno))
      .Bind(":Pname", TextField(p.Pname))
      .Bind(":Pleve", TextField(p.Pleve))
      .Bind(":PFLAG", TextField(p.PFLAG))
      .Bind(":Pkind", TextField(p.Pkind))
      .Bind(":Pbird", TextField(p.Pbird))
      .Bind(":Pdepm", TextField(p.Pdepm))
      .Bind(":Porga", TextField(p.Porga))
      .Bind(":Plevk", TextField(p.Plevk))
      .Bind(":Paddd", TextField(p.Paddd))
      .Bind(":Pupdd", TextField(p.Pupdd))
      .Bind(":Pupdk", TextField(p.Pupdk))
      .Bind(":Paddk", TextField(p.Paddk))
      .Bind(":Pcopk", TextField(p.Pcopk))
      .Bind(":Pnote", TextField(p.Pnote));
}

// Only the exact kLeft and kSelfPaying codes pick their conditions; anything else, empty text
// included, falls back to current staff.
const char* RosterFilter(std::string_view personClass) {
  if (personClass == code::person::kLeft) return sql::kPercLeft;
  if (personClass == code::person::kSelfPaying) return sql::kPercSelfPaying;
  return sql::kPercCurrent;
}

}  // namespace wm
