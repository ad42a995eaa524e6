/*
 * Builds small agency databases in memory for the declaration tests and lays out the lines those
 * tests expect. MakeAgencyDb creates the main tables with one agency row. Each Add helper then
 * inserts one row of money, history, person, case or case history into that Db, taking defaults
 * from its row struct. The history rows are always tied to kAgency and, unless overridden, to
 * kMonth. Columns builds expected fixed-width lines, and TempDir gives a test its own folder that
 * is deleted when the test ends.
 */
#pragma once
// Small agency databases for the declaration tests, built in memory.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "store/Db.h"
#include "store/Schema.h"

namespace wm::decltest {

// Every agency column written by the helpers uses this code, and the month fields default to
// kMonth, so most tests pass neither.
inline constexpr const char* kAgency = "3750000000";
inline constexpr const char* kMonth = "11305";

struct MoneyAmounts {
  std::string kind;
  // Three amounts per group, indexed 0 to 2. An empty optional is stored as NULL, not as zero.
  std::optional<int64_t> m[3], c[3], l[3];
  std::string note;
  std::optional<int64_t> n;
};

inline Db MakeAgencyDb(const std::string& code = kAgency) {
  Db db(":memory:", "", Db::Create);
  schema::CreateMainTables(db);
  db.Exec("insert into Ccode (Code1, Code2, Code3, Code4) values (:c, '測試機關', '', '1')", {{":c", code}});
  return db;
}

// Maps an empty optional to a NULL binding so the column is left empty.
inline Value Opt(const std::optional<int64_t>& v) {
  return v ? Value(*v) : Value(nullptr);
}

// Passing a month other than kMonth adds a row that a declaration for kMonth must not read.
inline void AddMoney(Db& db, const MoneyAmounts& a, const std::string& month = kMonth) {
  db.Prepare(
        "insert into MONEY (MPRDT, MKIND, MMRMONY, MMSMONY, MMDMONY, MCRMONY, MCSMONY, MCDMONY, MLRMONY, MLSMONY, "
        "MLDMONY, MLNOTE, MNSMONY) values (:p, :k, :mr, :ms, :md, :cr, :cs, :cd, :lr, :ls, :ld, :note, :n)")
      .Bind(":p", month)
      .Bind(":k", a.kind)
      .Bind(":mr", Opt(a.m[0]))
      .Bind(":ms", Opt(a.m[1]))
      .Bind(":md", Opt(a.m[2]))
      .Bind(":cr", Opt(a.c[0]))
      .Bind(":cs", Opt(a.c[1]))
      .Bind(":cd", Opt(a.c[2]))
      .Bind(":lr", Opt(a.l[0]))
      .Bind(":ls", Opt(a.l[1]))
      .Bind(":ld", Opt(a.l[2]))
      .Bind(":note", a.note)
      .Bind(":n", Opt(a.n))
      .Run();
}

// The defaults describe one change of kind 1 on the first day of kMonth. Tests override single
// fields with designated initializers.
struct HistRow {
  std::string idno;
  std::string kind = "1";
  std::string updk = "2";
  std::string addk = "1";
  std::string leve = "0190";
  std::string levk = "1";
  std::string date = "1130501";
  std::string vdat = "1130501";
  std::string odep;
  std::string olek;
  std::string olev;
  // Orders a person's changes within a month. It is a double, so a value such as 0.5 falls between
  // whole numbers.
  double hno = 1;
  std::string prdt = kMonth;
};

// HORGA is always '1' and HDEPM is always kAgency.
inline void AddHist(Db& db, const HistRow& h) {
  db.Exec(
      "insert into HIST (HIDNO, HPRDT, HLEVE, HDATE, HVDAT, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, Hodep, Holek, "
      "Holev, Hno) values (:id, :p, :leve, :date, :vdat, :updk, :depm, :kind, '1', :addk, :levk, :odep, :olek, :olev, "
      ":hno)",
      {{":id", h.idno},
       {":p", h.prdt},
       {":leve", h.leve},
       {":date", h.date},
       {":vdat", h.vdat},
       {":updk", h.updk},
       {":depm", kAgency},
       {":kind", h.kind},
       {":addk", h.addk},
       {":levk", h.levk},
       {":odep", h.odep},
       {":olek", h.olek},
       {":olev", h.olev},
       {":hno", h.hno}});
}

inline void AddPerson(Db& db, const std::string& idno, const std::string& name, const std::string& birth) {
  db.Exec("insert into PERC (Pidno, Pname, Pbird, Pkind, Pleve) values (:id, :n, :b, '1', '0190')",
          {{":id", idno}, {":n", name}, {":b", birth}});
}

inline void AddCase(Db& db, const std::string& sn, const std::string& idno, const std::string& name,
                    const std::string& snPre, const std::string& eddt) {
  db.Exec("insert into NUR_MAIN (SN, IDNO, NAME, SN_PRE, EDDT) values (:sn, :id, :n, :pre, :e)",
          {{":sn", sn}, {":id", idno}, {":n", name}, {":pre", snPre}, {":e", eddt}});
}

// AddNurHist always writes HUPDK 'C' and HPRDT kMonth, whatever the row holds.
struct NurRow {
  std::string sn;
  std::string idno;
  std::string kind = "1";
  std::string addk = "2";
  std::string adk1 = "1";
  std::string leve = "0190";
  std::string levk = "1";
  std::string date = "1130510";
  std::string olek;
  std::string olev;
  double hno = 1;
};

inline void AddNurHist(Db& db, const NurRow& r) {
  db.Exec(
      "insert into NUR_HIST (SN, HNO, HIDNO, HDEPM, HKIND, HLEVK, HLEVE, HUPDK, HADDK, HADK1, HDATE, HPRDT, Holek, "
      "Holev) values (:sn, :hno, :id, :depm, :kind, :levk, :leve, 'C', :addk, :adk1, :date, :p, :olek, :olev)",
      {{":sn", r.sn},
       {":hno", r.hno},
       {":id", r.idno},
       {":depm", kAgency},
       {":kind", r.kind},
       {":levk", r.levk},
       {":leve", r.leve},
       {":addk", r.addk},
       {":adk1", r.adk1},
       {":date", r.date},
       {":p", kMonth},
       {":olek", r.olek},
       {":olev", r.olev}});
}

// A line of width spaces with texts placed at 1-based columns.
class Columns {
 public:
  explicit Columns(size_t width) : text_(width, ' ') {}
  // column is 1-based, so Put(93, x) writes x from index 92. The line grows with spaces when x
  // reaches past its end, which lets a text longer than its field widen the line.
  Columns& Put(size_t column, const std::string& bytes) {
    if (text_.size() < column - 1 + bytes.size()) text_.resize(column - 1 + bytes.size(), ' ');
    text_.replace(column - 1, bytes.size(), bytes);
    return *this;
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

class TempDir {
 public:
  // The process id and a per-process counter keep apart the folders of one run and of runs side by
  // side.
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("wmdecl_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  // remove_all deletes the folder together with every file the test wrote into it.
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  static inline int counter_ = 0;
};

}  // namespace wm::decltest
