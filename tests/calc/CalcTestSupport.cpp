/*
 * Builds throwaway agency databases for calculation tests. Agency makes a temporary folder holding
 * a main database (with its schema and template rows) and a sala database with the salary table,
 * then points a TCalcDM1 at both. Join, ChangePoint and Leave fill a Change and pass it to Post,
 * which numbers the person's HIST rows and writes them. Make runs the month calculation, and
 * Clist, Monthly, MonthlyRows, Flags and Count read the results back. StandardSalaryRows supplies
 * the salary points for two periods, 1120101–1121231 and 1130101–1131231.
 */
#include "CalcTestSupport.h"

#include <unistd.h>

#include "common/RocDate.h"
#include "store/Schema.h"

namespace fs = std::filesystem;

namespace wm::calctest {
namespace {

// An empty string becomes a NULL parameter, so unused optional columns are stored as NULL rather
// than as empty text.
Param TextOrNull(const char* name, const std::string& s) {
  return s.empty() ? Param(name, nullptr) : Param(name, s);
}

// Columns are read by name, so the column order of "select *" does not matter.
ClistRow ReadClist(const Stmt& st) {
  ClistRow r;
  r.CPRDT = st.Text("CPRDT");
  r.CIDNO = st.Text("CIDNO");
  r.CNAME = st.Text("CNAME");
  r.CUPDK = st.Text("CUPDK");
  r.CADDK = st.Text("CADDK");
  r.CBIRD = st.Text("CBIRD");
  r.CLEVK1 = st.Text("CLEVK1");
  r.CLEVE1 = st.Text("CLEVE1");
  r.CLEVK2 = st.Text("CLEVK2");
  r.CLEVE2 = st.Text("CLEVE2");
  r.CLEVM = st.Int("CLEVM");
  r.CDAYS = st.Int("CDAYS");
  r.CREAL = st.Int("CREAL");
  r.CSMON = st.Int("CSMON");
  r.CDMON = st.Int("CDMON");
  r.CDATE = st.Text("CDATE");
  r.CNOTE1 = st.Text("CNOTE1");
  r.CNOTE2 = st.Text("CNOTE2");
  r.CNOTE3 = st.Text("CNOTE3");
  r.CKIND = st.Text("CKIND");
  return r;
}

MonthlyRow ReadMonthly(const Stmt& st) {
  MonthlyRow r;
  r.MKIND = st.Text("MKIND");
  r.MPRDT = st.Text("MPRDT");
  r.MLEK1 = st.Text("MLEK1");
  r.MLEV1 = st.Text("MLEV1");
  r.MLEK2 = st.Text("MLEK2");
  r.MLEV2 = st.Text("MLEV2");
  r.MLEVM = st.Int("MLEVM");
  r.MREAL = st.Int("MREAL");
  r.MSMON = st.Int("MSMON");
  r.MDMON = st.Int("MDMON");
  r.MLAST = st.Int("MLAST");
  r.MADDS = st.Int("MADDS");
  r.MQUIT = st.Int("MQUIT");
  r.MNOWS = st.Int("MNOWS");
  return r;
}

}  // namespace

// The rate is fixed at 15.0, and sorat is the complement of ssrat, so the two shares add up to
// 100; for example, an ssrat of 35 gives 65. StandardSalaryRows leaves ssrat to its declared
// default.
SalaRow Row(const std::string& ssdat, const std::string& sedat, const std::string& skind, const std::string& slevk,
            const std::string& sleve, int64_t slevm, int64_t sreal, int64_t ssmon, int64_t somon, int64_t ssrat) {
  SalaRow r;
  r.ssdat = ssdat;
  r.sedat = sedat;
  r.skind = skind;
  r.slevk = slevk;
  r.sleve = sleve;
  r.slevm = slevm;
  r.srate = 15.0;
  r.ssrat = ssrat;
  r.sorat = 100 - ssrat;
  r.ssmon = ssmon;
  r.somon = somon;
  r.sreal = sreal;
  return r;
}

// Each point yields two rows, one per period. Kinds 1 and 2 each get the three levk "1" points and
// the two levk "2" points (20 rows), and kind 3 gets only 0200 and 0220 under levk "3" (4 rows),
// 24 in all. In every amount, ssmon plus somon equals sreal; for example, 1015 + 1885 = 2900.
std::vector<SalaRow> StandardSalaryRows() {
  struct Amount {
    int64_t sreal, ssmon, somon;
  };
  struct Point {
    const char* leve;
    int64_t slevm;
    Amount v112, v113;
  };
  const Point kind1[] = {{"0190", 19000, {2900, 1015, 1885}, {3000, 1050, 1950}},
                         {"0200", 20000, {3000, 1050, 1950}, {3100, 1085, 2015}},
                         {"0220", 22000, {3300, 1155, 2145}, {3410, 1194, 2216}}};
  const Point kind2[] = {{"0150", 19000, {2900, 1015, 1885}, {3000, 1050, 1950}},
                         {"0160", 20000, {3000, 1050, 1950}, {3100, 1085, 2015}}};
  std::vector<SalaRow> rows;
  auto add = [&](const char* skind, const char* slevk, const Point& p) {
    rows.push_back(Row("1120101", "1121231", skind, slevk, p.leve, p.slevm, p.v112.sreal, p.v112.ssmon, p.v112.somon));
    rows.push_back(Row("1130101", "1131231", skind, slevk, p.leve, p.slevm, p.v113.sreal, p.v113.ssmon, p.v113.somon));
  };
  for (const char* skind : {"1", "2"}) {
    for (const Point& p : kind1) add(skind, "1", p);
    for (const Point& p : kind2) add(skind, "2", p);
  }
  add("3", "3", kind1[1]);
  add("3", "3", kind1[2]);
  return rows;
}

// The process id plus a static counter keeps folders apart across instances and across concurrent
// test processes, and remove_all clears any leftover folder with the same name. The main database
// is created inside its own scope so that it is closed before TCalcDM1 opens the same file through
// SwitchMainDatabase. sala_ stays open for AddSala.
Agency::Agency(bool standardTable) {
  static int counter = 0;
  folder_ = fs::temp_directory_path() / ("wmcalc_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  const std::string mainPath = (folder_ / "main").string();
  const std::string salaPath = (folder_ / "sala").string();
  {
    Db main(mainPath, "", Db::Create);
    main.Exec("PRAGMA synchronous = OFF");
    schema::CreateMainTables(main);
    schema::SeedTemplateRows(main);
  }
  sala_.Open(salaPath, Db::Create);
  sala_.Exec("PRAGMA synchronous = OFF");
  schema::CreateSalaTable(sala_, "Sala");
  if (standardTable)
    for (const SalaRow& r : StandardSalaryRows()) AddSala(r);
  calc_ = std::make_unique<TCalcDM1>(salaPath);
  calc_->SwitchMainDatabase(mainPath, "");
  calc_->MainDb().Exec("PRAGMA synchronous = OFF");  // test data need not survive a power cut
}

// The calculation module is released and the sala connection closed before the folder is removed.
// The error_code overload keeps a failed removal from throwing out of the destructor.
Agency::~Agency() {
  calc_.reset();
  sala_.Close();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

void InsertSala(Db& db, const std::string& table, const SalaRow& r) {
  // The table name is pasted into the SQL text, so only two fixed names can reach it; any value
  // other than "salaORI" writes to Sala.
  const std::string name = table == "salaORI" ? "salaORI" : "Sala";  // fixed names only
  db.Exec("insert into " + name +
              " (Ssdat, Sedat, Slevk, Sleve, Slevm, Srate, Ssrat, Sorat, Ssmon, Somon, Sreal, Skind) values "
              "(:a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k, :l)",
          {{":a", r.ssdat},
           {":b", r.sedat},
           {":c", r.slevk},
           {":d", r.sleve},
           {":e", r.slevm},
           {":f", r.srate},
           {":g", r.ssrat},
           {":h", r.sorat},
           {":i", r.ssmon},
           {":j", r.somon},
           {":k", r.sreal},
           {":l", r.skind}});
}

void Agency::AddSala(const SalaRow& r) {
  InsertSala(sala_, "Sala", r);
}

void Agency::Person(const std::string& idno, const std::string& name, const std::string& bird) {
  db().Exec("insert into PERC (Pidno, Pname, Pbird, PFLAG) values (:id, :name, :bird, 'F')",
            {{":id", idno}, {":name", name}, {":bird", bird}});
}

// For a leaving (updk "3") whose addk is not "D", and for updk "A" with addk "3", the effective
// date is one day before the posting date; for example, 1130501 gives the day before. Hno is the
// person's current row count plus one, so the first record is 1. HDEPM, HORGA and HCOPK are fixed,
// and HFLAG is always NULL.
int Agency::Post(const std::string& idno, const Change& c) {
  std::string vdat = c.date;
  if ((c.updk == "3" && c.addk != "D") || (c.updk == "A" && c.addk == "3")) vdat = RocAddDays(c.date, -1);
  if (vdat.empty()) vdat = c.date;  // a malformed date stays as it is
  const int hno =
      static_cast<int>(db().QueryInt("select count(*) from hist where hidno = :id", {{":id", idno}}).value_or(0)) + 1;
  db().Exec(
      "insert into HIST (HIDNO, HPRDT, HLEVE, HDATE, HVDAT, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, HCOPK, HNOTE, "
      "Hodep, Holek, HFLAG, Holev, Hodat, Hno) values (:HIDNO, :HPRDT, :HLEVE, :HDATE, :HVDAT, :HUPDK, '3760000000', "
      ":HKIND, 'A', :HADDK, :HLEVK, 'N', :HNOTE, :Hodep, :Holek, NULL, :Holev, :Hodat, :Hno)",
      {{":HIDNO", idno},
       {":HPRDT", c.prdt},
       {":HLEVE", c.leve},
       {":HDATE", c.date},
       {":HVDAT", vdat},
       {":HUPDK", c.updk},
       {":HKIND", c.kind},
       TextOrNull(":HADDK", c.addk),
       {":HLEVK", c.levk},
       TextOrNull(":HNOTE", c.note),
       TextOrNull(":Hodep", c.odep),
       TextOrNull(":Holek", c.olek),
       TextOrNull(":Holev", c.olev),
       TextOrNull(":Hodat", c.odat),
       {":Hno", static_cast<double>(hno)}});
  return hno;
}

int Agency::Join(const std::string& idno, const std::string& prdt, const std::string& date, const std::string& leve,
                 const std::string& addk, const std::string& kind, const std::string& levk) {
  Change c;
  c.prdt = prdt;
  c.updk = "2";
  c.addk = addk;
  c.date = date;
  c.leve = leve;
  c.kind = kind;
  c.levk = levk;
  return Post(idno, c);
}

// The old levk and leve come from the person's highest-numbered record. With no history they stay
// empty and are stored as NULL.
int Agency::ChangePoint(const std::string& idno, const std::string& prdt, const std::string& date,
                        const std::string& leve, const std::string& addk, const std::string& kind,
                        const std::string& levk) {
  Stmt st = db().Prepare("select hlevk, hleve from hist where hidno = :id order by hno desc");
  st.Bind(":id", idno);
  Change c;
  if (st.Step()) {
    c.olek = st.Text(0);
    c.olev = st.Text(1);
  }
  c.prdt = prdt;
  c.updk = "1";
  c.addk = addk;
  c.date = date;
  c.leve = leve;
  c.kind = kind;
  c.levk = levk;
  return Post(idno, c);
}

// The kind, levk and leve are copied from the latest record, so a leaving repeats the point the
// person last held.
int Agency::Leave(const std::string& idno, const std::string& prdt, const std::string& date, const std::string& addk) {
  Stmt st = db().Prepare("select hkind, hlevk, hleve from hist where hidno = :id order by hno desc");
  st.Bind(":id", idno);
  Change c;
  if (st.Step()) {
    c.kind = st.Text(0);
    c.levk = st.Text(1);
    c.leve = st.Text(2);
  }
  c.prdt = prdt;
  c.updk = "3";
  c.addk = addk;
  c.date = date;
  return Post(idno, c);
}

// Delegates to MakeMonthCurrent with this fixture's prompter and progress.
bool Agency::Make(const WorkMonth& month) {
  return calc_->MakeMonthCurrent(month, prompter, progress);
}

// Ordering by rowid returns the rows in insertion order.
std::vector<ClistRow> Agency::Clist(const std::string& idno) {
  Stmt st = db().Prepare("select * from clist where cidno = :id order by rowid");
  st.Bind(":id", idno);
  std::vector<ClistRow> rows;
  while (st.Step()) rows.push_back(ReadClist(st));
  return rows;
}

std::vector<ClistRow> Agency::Clist() {
  Stmt st = db().Prepare("select * from clist order by rowid");
  std::vector<ClistRow> rows;
  while (st.Step()) rows.push_back(ReadClist(st));
  return rows;
}

// Returns a default-constructed row when the kind and level have no monthly row.
MonthlyRow Agency::Monthly(const std::string& kind, const std::string& lev1) {
  Stmt st = db().Prepare("select * from monthly where mkind = :k and mlev1 = :v");
  st.Bind(":k", kind).Bind(":v", lev1);
  if (!st.Step()) return {};
  return ReadMonthly(st);
}

std::vector<MonthlyRow> Agency::MonthlyRows(const std::string& kind) {
  Stmt st = db().Prepare("select * from monthly where mkind = :k order by rowid");
  st.Bind(":k", kind);
  std::vector<MonthlyRow> rows;
  while (st.Step()) rows.push_back(ReadMonthly(st));
  return rows;
}

// Adds one letter, in the fixed order L, A, Q, N, for each column that holds "Y"; for example,
// MLAST and MQUIT set give "LQ". The result is also empty when no row matches.
std::string Agency::Flags(const std::string& idno, int64_t levm) {
  Stmt st = db().Prepare("select * from monthlyd where midno = :id and mlevm = :m");
  st.Bind(":id", idno).Bind(":m", levm);
  if (!st.Step()) return "";
  std::string f;
  if (st.Text("MLAST") == "Y") f += "L";
  if (st.Text("MADDS") == "Y") f += "A";
  if (st.Text("MQUIT") == "Y") f += "Q";
  if (st.Text("MNOWS") == "Y") f += "N";
  return f;
}

// A query with no value counts as 0.
int64_t Agency::Count(const std::string& sql) {
  return db().QueryInt(sql).value_or(0);
}

// A second connection opens the sala file next to sala_. Only the rows for the first period are
// copied, each written twice: once as is and once with the second period's dates. Both periods in
// salaORI therefore carry the first period's amounts, 24 rows in all, committed together.
void AddSalaOri(Agency& a) {
  Db sala((a.folder() / "sala").string(), "", Db::ReadWrite);
  schema::CreateSalaTable(sala, "salaORI");
  Transaction tx(sala);
  for (SalaRow r : StandardSalaryRows()) {
    if (r.ssdat != "1120101") continue;
    InsertSala(sala, "salaORI", r);
    r.ssdat = "1130101";
    r.sedat = "1131231";
    InsertSala(sala, "salaORI", r);
  }
  tx.Commit();
}

}  // namespace wm::calctest
