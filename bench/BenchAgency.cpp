// The generated agency of the benchmarks: see BenchAgency.h.
#include "BenchAgency.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/RocDate.h"
#include "store/Schema.h"

namespace fs = std::filesystem;

namespace wm::bench {
namespace {

// A splitmix64 generator: the seed is spread over the state first, so seeds 0, 1, 2 … start far
// apart, and each Next() advances the state by the same constant and mixes it. All draws of one
// run come from one instance, so the output depends on the seed and on the order of the draws.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 12345) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must be positive: zero divides by zero. The result is in 0..n-1, with a modulo bias too
  // small to matter for small n.
  int Uniform(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // The top 53 bits scaled by 2^-53 give a double in [0, 1), so p = 0 is never true and p = 1 is
  // always true.
  bool Chance(double p) { return (Next() >> 11) * (1.0 / 9007199254740992.0) < p; }
  double Real() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }
};

// The printed salary points, highest first.
const std::vector<int> kCivil = {800, 790, 780, 750, 730, 710, 690, 670, 650, 630, 610, 590, 550, 535, 520, 505, 490,
                                 475, 460, 445, 430, 415, 400, 385, 370, 360, 350, 340, 330, 320, 310, 300, 290, 280,
                                 270, 260, 250, 240, 230, 220, 210, 200, 190, 180, 170, 160, 155, 150, 145, 140};
const std::vector<int> kCivilKind2 = {770, 740, 710, 680, 650, 625, 600, 575, 550, 525, 500, 475, 450,
                                      430, 410, 390, 370, 350, 330, 310, 290, 275, 260, 245, 230, 220,
                                      210, 200, 190, 180, 170, 160, 150, 140, 130, 120, 110, 100, 90};
const std::vector<int> kMilitary = {900, 800, 790, 780, 770, 760, 750, 740, 730, 720, 710, 700, 690, 670, 655, 650,
                                    640, 630, 625, 610, 595, 590, 580, 570, 565, 560, 550, 545, 540, 535, 530, 520,
                                    515, 510, 505, 500, 490, 485, 480, 475, 470, 460, 455, 450, 445, 440, 430, 425,
                                    420, 410, 400, 395, 390, 380, 370, 360, 350, 340, 330, 320, 310, 300, 290, 280,
                                    270, 260, 250, 240, 230, 220, 210, 200, 190, 180, 170, 160, 150, 140, 130};

// Four digits with leading zeros: 800 gives "0800", 90 gives "0090".
std::string Point(int p) {
  char b[8];
  snprintf(b, sizeof b, "%04d", p);
  return b;
}

// ym is a five-digit year-month such as 11306; Date(11306, 1) gives "1130601".
std::string Date(int ym, int day) {
  char b[16];
  snprintf(b, sizeof b, "%05d%02d", ym, day);
  return b;
}

// Counts months from year 0, adds n and splits again. AddMonths(11311, 3): 113*12 + 10 + 3 = 1369,
// then 1369 / 12 = 114 and 1369 % 12 = 1, giving 11402. A negative n works as long as the count
// stays non-negative.
int AddMonths(int ym, int n) {
  int idx = (ym / 100) * 12 + (ym % 100 - 1) + n;
  return (idx / 12) * 100 + idx % 12 + 1;
}

// The year is in the ROC calendar, so adding 1911 gives the Gregorian year: 113 is 2024.
int DaysIn(int ym) {
  return DaysInMonth(ym / 100 + 1911, ym % 100);
}

}  // namespace

std::vector<SalaRow> GeneratedSalaRows() {
  std::vector<SalaRow> rows;
  for (int year = 103; year <= 113; ++year) {
    const double factor = 1 + 0.015 * (year - 103);
    auto add = [&](const char* skind, const char* slevk, int point, int64_t slevm) {
      SalaRow r;
      r.ssdat = Date(year * 100 + 1, 1);
      r.sedat = Date(year * 100 + 12, 31);
      r.skind = skind;
      r.slevk = slevk;
      r.sleve = Point(point);
      r.slevm = slevm;
      r.srate = 15;
      r.ssrat = 35;
      r.sorat = 65;
      // Worked through the civil 800 point in 103: slevm = 10000 + 800*50 = 50000, sreal =
      // 50000*0.3 = 15000, ssmon = 15000*0.35 = 5250 rounded, and somon = 9750 is the remainder,
      // so ssmon + somon always equals sreal.
      r.sreal = static_cast<int64_t>(slevm * factor * 0.3 + 0.5);
      r.ssmon = static_cast<int64_t>(r.sreal * 0.35 + 0.5);
      r.somon = r.sreal - r.ssmon;
      rows.push_back(std::move(r));
    };
    // Both skinds get the 50 civil points, and the first 39 of them also get a kind-2 point. A
    // kind-2 row shares the slevm of the civil point at the same index, not an amount derived from
    // its own point.
    for (const char* skind : {"1", "2"})
      for (size_t i = 0; i < kCivil.size(); ++i) {
        const int64_t slevm = 10000 + kCivil[i] * 50;
        add(skind, "1", kCivil[i], slevm);
        if (i < kCivilKind2.size()) add(skind, "2", kCivilKind2[i], slevm);
      }
    // Military rows are written once per year, with skind and slevk both "3".
    for (int p : kMilitary) add("3", "3", p, 9000 + p * 55);
  }
  return rows;
}

// One prepared statement is rebound, run and reset for every row. The rows become visible only at
// Commit.
void InsertSalaRows(Db& db, const std::string& table, const std::vector<SalaRow>& rows) {
  schema::CreateSalaTable(db, table);
  Transaction tx(db);
  Stmt st = db.Prepare("insert into " + table +
                       " (Ssdat, Sedat, Slevk, Sleve, Slevm, Srate, Ssrat, Sorat, Ssmon, Somon, Sreal, Skind) values "
                       "(:a, :b, :c, :d, :e, :r, :sr, :or, :f, :g, :h, :k)");
  for (const SalaRow& r : rows) {
    st.Bind(":a", r.ssdat)
        .Bind(":b", r.sedat)
        .Bind(":c", r.slevk)
        .Bind(":d", r.sleve)
        .Bind(":e", r.slevm)
        .Bind(":r", r.srate)
        .Bind(":sr", r.ssrat)
        .Bind(":or", r.sorat)
        .Bind(":f", r.ssmon)
        .Bind(":g", r.somon)
        .Bind(":h", r.sreal)
        .Bind(":k", r.skind);
    st.Run();
    st.Reset();
  }
  tx.Commit();
}

// The table is written under a .tmp name and renamed at the end. A stale .tmp from an earlier run
// is removed first, and the file name appears only once the database is complete.
void WriteSala(const fs::path& file) {
  const fs::path tmp = file.string() + ".tmp";
  fs::remove(tmp);
  {
    // The scope closes the database before the rename.
    Db db(tmp.string(), "", Db::Create);
    db.Exec("PRAGMA synchronous = OFF");
    InsertSalaRows(db, "Sala", GeneratedSalaRows());
  }
  fs::rename(tmp, file);
}

namespace {

// One change record waiting to be written. prdt decides the order in which records are entered;
// date is when the change takes effect.
struct Ev {
  int person;
  int prdt;  // work month of entry
  std::string date, updk, addk, kind, levk, leve, olek, olev, odep, odat, note;
};

// One person's history: events appended in the order they are entered.
class PersonGen {
 public:
  PersonGen(int index, Rng& r, std::vector<Ev>& out) : i_(index), r_(r), out_(out) {}

  // The person's kind is "1" with probability 0.70, "2" with 0.25 and "3" with 0.05. Military
  // persons use the military points. Other persons use the kind-2 points 15% of the time and the
  // civil points otherwise.
  void Run(bool joinsInMonth) {
    const double c = r_.Real();
    kind_ = c < 0.70 ? "1" : c < 0.95 ? "2" : "3";
    if (kind_ == "3") {
      levk_ = "3";
      points_ = kMilitary;
    } else if (r_.Chance(0.15)) {
      levk_ = "2";
      points_ = kCivilKind2;
    } else {
      levk_ = "1";
      points_ = kCivil;
    }
    std::reverse(points_.begin(), points_.end());  // lowest first
    // The starting point is one of the lowest 12 points.
    idx_ = r_.Uniform(std::min<int>(12, static_cast<int>(points_.size())));

    const int month = 11306;
    if (joinsInMonth) {  // a new person of the work month
      const double d = r_.Real();
      // Joiners get a single joining record entered in 11306. Its date is 0601, 0602 or 0615, or
      // 1130510, which lies before the work month.
      const std::string date = d < 0.4 ? "1130601" : d < 0.6 ? "1130602" : d < 0.85 ? "1130615" : "1130510";
      Add(month, date, "2", "C");
      return;
    }
    // Uniform(125) gives 0..124 months, so the joining month is 10301 to 11305.
    int cur = AddMonths(10301, r_.Uniform(125));
    const bool transferIn = r_.Chance(0.04);
    const int joinDay = transferIn && kind_ != "3" ? 1 : (r_.Chance(0.6) ? 1 : 1 + r_.Uniform(28));
    // A late joiner (day after the 1st) is entered one month later 20% of the time, but never past
    // 11305.
    const int prdt = (joinDay > 1 && r_.Chance(0.2) && cur < 11305) ? AddMonths(cur, 1) : cur;
    if (transferIn) {
      // The former point is the current point or the one below it, clamped at the lowest.
      const std::string former = Point(points_[std::max(0, idx_ - (r_.Chance(0.5) ? 1 : 0))]);
      Add(prdt, Date(cur, joinDay), "2", "B", "3810000000", levk_, former, kind_);
    } else {
      Add(prdt, Date(cur, joinDay), "2", "C");
    }
    // Steps of 3 to 8 months are taken until the month passes 11305. The records are entered in
    // the step's month.
    bool enrolled = true, rejoin = false;
    cur = prdt;
    for (;;) {
      cur = AddMonths(cur, 3 + r_.Uniform(6));
      if (cur > 11305) break;
      const int day = r_.Chance(0.7) ? 1 : 1 + r_.Uniform(DaysIn(cur));
      if (!enrolled) {
        // A person who left without a rejoin gets no more records, including none in the work
        // month.
        if (!rejoin) return;
        Add(cur, Date(cur, day), "2", "D");
        enrolled = true;
        continue;
      }
      const double x = r_.Real();
      if (x < 0.80) {
        const std::string before = Point(points_[idx_]);
        // Raises stop at the top point: later raises keep the same point. Add records the new
        // point as leve and the old one as olev.
        idx_ = std::min(idx_ + 1, static_cast<int>(points_.size()) - 1);
        // Now and then effective two months before its entry.
        const std::string date = r_.Chance(0.1) ? Date(AddMonths(cur, -2), 1) : Date(cur, day);
        Add(cur, date, "1", r_.Chance(0.5) ? "A" : "C", "", levk_, before, "", r_.Chance(0.05) ? "考績晉級" : "");
      } else if (x < 0.86) {
        Add(cur, Date(cur, day), "4", "B");
      } else if (x < 0.91) {
        Add(cur, Date(cur, day), "3", r_.Chance(0.5) ? "E" : "B");
        enrolled = false;
        rejoin = r_.Chance(0.6);
      } else if (x < 0.94) {
        // Transfers out take effect on the 1st, except for military persons.
        Add(cur, Date(cur, kind_ == "3" ? day : 1), "3", "A");  // transfer out
        enrolled = false;
        rejoin = false;
      } else if (x < 0.96) {
        // Parental leave with self payment, back on duty some months later.
        const std::string start = Date(cur, day);
        Add(cur, start, "3", "G");
        // Parental leave writes two records with the same date. If the return month passes 11305,
        // the person stays on leave and the history ends.
        Add(cur, start, "A", "2");
        const int back = AddMonths(cur, 3 + r_.Uniform(7));
        if (back > 11305) return;
        cur = back;
        const std::string end = Date(back, 1);
        Add(back, end, "A", "3");
        Add(back, end, "2", "F");
      } else {
        const std::string before = Point(points_[idx_]);
        idx_ = std::min(idx_ + 1, static_cast<int>(points_.size()) - 1);
        Add(cur, Date(cur, 1), "1", "A", "", levk_, before);
      }
    }
    // Only persons still enrolled after the loop can change in the work month, and each does so
    // with probability 0.03.
    if (!enrolled || !r_.Chance(0.03)) return;
    // A change in the work month.
    const double y = r_.Real();
    if (y < 0.45) {
      Raise(month, "1130601");
    } else if (y < 0.6) {
      Raise(month, Date(month, 11 + r_.Uniform(10)));
    } else if (y < 0.7) {
      // Entered in 11306 but effective three months earlier.
      Raise(month, "1130301");
    } else if (y < 0.85) {
      Add(month, r_.Chance(0.3) ? "1130601" : Date(month, 2 + r_.Uniform(28)), "3", "E");
    } else if (y < 0.9) {
      Add(month, "1130601", "3", "A");
    } else if (y < 0.95) {
      Add(month, "1130620", "3", "D");
    } else {
      Add(month, "1130605", "4", "B");
    }
  }

 private:
  void Raise(int month, const std::string& date) {
    const std::string before = Point(points_[idx_]);
    idx_ = std::min(idx_ + 1, static_cast<int>(points_.size()) - 1);
    Add(month, date, "1", "A", "", levk_, before);
  }
  // The person's kind, grid kind and current point are copied into every record when it is added,
  // so a record keeps the values it had at that moment.
  void Add(int prdt, const std::string& date, const char* updk, const char* addk, const std::string& odep = "",
           const std::string& olek = "", const std::string& olev = "", const std::string& odat = "",
           const std::string& note = "") {
    Ev e;
    e.person = i_;
    e.prdt = prdt;
    e.date = date;
    e.updk = updk;
    e.addk = addk;
    e.kind = kind_;
    e.levk = levk_;
    e.leve = Point(points_[idx_]);
    e.odep = odep;
    e.olek = olek;
    e.olev = olev;
    e.odat = odat;
    e.note = note;
    out_.push_back(std::move(e));
  }

  int i_;
  // The generator is shared by every person, so persons draw one after another from a single
  // stream.
  Rng& r_;
  std::vector<Ev>& out_;
  std::string kind_, levk_;
  std::vector<int> points_;
  int idx_ = 0;
};

// The letter cycles through A to Z with the index, followed by the index in nine digits: 27 gives
// "B000000027".
std::string IdNumber(int i) {
  char b[16];
  snprintf(b, sizeof b, "%c%09d", 'A' + i % 26, i);
  return b;
}

// Empty strings are stored as SQL NULL.
Value TextOrNull(const std::string& s) {
  return s.empty() ? Value(nullptr) : Value(s);
}

}  // namespace

void WriteAgency(const fs::path& file, int persons) {
  // The seed is the person count, so the same N always yields the same agency.
  Rng r(static_cast<uint64_t>(persons));
  std::vector<Ev> events;
  events.reserve(static_cast<size_t>(persons) * 11);
  // Joiners take the indices persons to persons + joiners - 1. For 100,000 persons that is 500
  // joiners.
  const int joiners = persons / 200;  // new persons of the work month
  for (int i = 0; i < persons + joiners; ++i) PersonGen(i, r, events).Run(i >= persons);
  // Entered month by month, as an agency's history grows.
  std::stable_sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) { return a.prdt < b.prdt; });

  const fs::path tmp = file.string() + ".tmp";
  fs::remove(tmp);
  {
    Db db(tmp.string(), "", Db::Create);
    db.Exec("PRAGMA synchronous = OFF");
    db.Exec("PRAGMA journal_mode = OFF");
    schema::CreateMainTables(db);
    schema::SeedTemplateRows(db);
    Transaction tx(db);
    Stmt st = db.Prepare(
        "insert into HIST (HIDNO, HPRDT, HLEVE, HDATE, HVDAT, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, HCOPK, HNOTE, "
        "Hodep, Holek, HFLAG, Holev, Hodat, Hno) values (:HIDNO, :HPRDT, :HLEVE, :HDATE, :HVDAT, :HUPDK, "
        "'3760000000', :HKIND, 'A', :HADDK, :HLEVK, 'N', :HNOTE, :Hodep, :Holek, NULL, :Holev, :Hodat, :Hno)");
    std::vector<int> counts(persons + joiners, 0);
    std::vector<const Ev*> newest(persons + joiners, nullptr);
    std::vector<std::string> first(persons + joiners);
    for (const Ev& e : events) {
      std::string vdat = e.date;
      // Leaving records (updk 3 other than D) and the return from parental leave get a valid date
      // one day before their date.
      if ((e.updk == "3" && e.addk != "D") || (e.updk == "A" && e.addk == "3")) vdat = RocAddDays(e.date, -1);
      // hno numbers each person's records from 1 in the order they are entered. The first record
      // is the joining, so first holds the joining date.
      const int hno = ++counts[e.person];
      if (hno == 1) first[e.person] = e.date;
      // The pointers stay valid because events is no longer changed.
      newest[e.person] = &e;
      char prdt[8];
      snprintf(prdt, sizeof prdt, "%05d", e.prdt);
      st.Bind(":HIDNO", IdNumber(e.person))
          .Bind(":HPRDT", prdt)
          .Bind(":HLEVE", e.leve)
          .Bind(":HDATE", e.date)
          .Bind(":HVDAT", vdat)
          .Bind(":HUPDK", e.updk)
          .Bind(":HKIND", e.kind)
          .Bind(":HADDK", e.addk)
          .Bind(":HLEVK", e.levk)
          .Bind(":HNOTE", TextOrNull(e.note))
          .Bind(":Hodep", TextOrNull(e.odep))
          .Bind(":Holek", TextOrNull(e.olek))
          .Bind(":Holev", TextOrNull(e.olev))
          .Bind(":Hodat", TextOrNull(e.odat))
          .Bind(":Hno", static_cast<double>(hno));
      st.Run();
      st.Reset();
    }
    Stmt p = db.Prepare(
        "insert into PERC (Pidno, Pname, Pleve, PFLAG, Pkind, Pbird, Pdepm, Porga, Plevk, Paddd, Pupdd, Pupdk, Paddk, "
        "Pcopk, Pnote) values (:id, :name, :leve, 'F', :kind, :bird, '3760000000', 'A', :levk, :addd, :updd, :updk, "
        ":addk, 'N', NULL)");
    // newest[i] is never null: both paths of Run add a record before any return.
    for (int i = 0; i < persons + joiners; ++i) {
      const Ev& e = *newest[i];
      char bird[8];
      // Seven characters: "0", a year of 50 to 89, a month and a day, so i = 0 gives "0500101".
      snprintf(bird, sizeof bird, "0%02d%02d%02d", 50 + i % 40, 1 + i % 12, 1 + i % 28);
      p.Bind(":id", IdNumber(i))
          .Bind(":name", "測試員" + std::to_string(i % 1000))
          .Bind(":leve", e.leve)
          .Bind(":kind", e.kind)
          .Bind(":bird", bird)
          .Bind(":levk", e.levk)
          .Bind(":addd", first[i])
          .Bind(":updd", e.date)
          .Bind(":updk", e.updk)
          .Bind(":addk", e.addk);
      p.Run();
      p.Reset();
    }
    tx.Commit();
  }
  fs::rename(tmp, file);
}

fs::path DataDir() {
  const char* env = std::getenv("WM_BENCH_DATA_DIR");
  // An empty variable counts as unset, and the build's WM_BENCH_DATA_DIR is used instead.
  return env && *env ? fs::path(env) : fs::path(WM_BENCH_DATA_DIR);
}
fs::path SalaFile() {
  // The data version is part of each name, so changing kDataVersion makes the next run generate
  // new files.
  return DataDir() / (std::string("sala-") + kDataVersion + ".db");
}
fs::path AgencyFile(int persons, bool keyed) {
  // AgencyFile(100000, true) gives agency-v1-100000-keyed.db.
  return DataDir() /
         ("agency-" + std::string(kDataVersion) + "-" + std::to_string(persons) + (keyed ? "-keyed" : "") + ".db");
}

// Runs fn in a child process (so that the generator's memory never counts).
bool InChild(const std::function<void()>& fn) {
  // Buffered output is flushed before the fork so that the child does not print it again.
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      fn();
      // _exit ends the child without running the parent's exit handlers or flushing its copies of
      // the stdio buffers.
      _exit(0);
    } catch (const std::exception& e) {
      fprintf(stderr, "%s\n", e.what());
      _exit(1);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // True only for a normal exit with status 0; a signal or an exception counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunSelf(const char* argv0, const std::vector<std::string>& args) {
  // The pointers point into args, which outlives the exec because the child replaces itself right
  // away.
  std::vector<char*> argv{const_cast<char*>(argv0)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    // /proc/self/exe re-runs this same binary, with argv0 as argv[0]. Exit code 127 marks a failed
    // exec.
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace wm::bench
