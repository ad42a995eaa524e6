// Speed of posting a change file through the batch poster.
//
//   bench_post               change files of 1,000, 5,000 and 10,000 persons
//   bench_post N [R]         the file of N persons, R rounds (default 3)
//   bench_post --delete-month [N [R]]
//                            deletion of the latest work month instead (below)
//
// A file of N persons holds 2N rows: N joinings, then a salary-point change
// of each person (one step up, later in the month). It is posted into an
// empty keyed agency database (the demo template, agency 3790000000, work
// month 11512) by BatchPoster in one transaction, as `winmirl-cli post` does.
// The figure it is measured against: the same HIST rows and PERC rows (read
// back from the posted database) written into another empty copy by two
// bare prepared inserts in one transaction. Each figure is the median of R
// rounds; the ratio is the poster's time over the bare inserts' time, in
// wall-clock and in processor time.
//
// --delete-month: an agency of N persons who joined in 11511 and changed
// salary point twice in 11512 (2N rows of 11512) loses its latest month
// through DeleteMonth (one transaction, each roster row rebuilt from the
// joining that remains), against bare prepared deletes of the same HIST rows
// by key in one transaction.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "BenchRun.h"
#include "Fixtures.h"
#include "admin/MonthDeletion.h"
#include "common/Prompter.h"
#include "personnel/BatchPoster.h"
#include "store/Db.h"
#include "store/Schema.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace fs = std::filesystem;
using namespace wm;
using bench::IdNumber;
using bench::Took;

namespace {

constexpr const char* kAgencyCode = "3790000000";
constexpr const char* kMonth = "11512";
constexpr const char* kPassword = "bench-post-key";

std::vector<BatchChange> ChangeFile(int persons) {
  std::vector<BatchChange> rows;
  rows.reserve(2 * persons);
  size_t line = 1;
  for (int i = 0; i < persons; ++i) {
    BatchChange c;
    c.row = ++line;
    c.kind = "2";
    c.idno = IdNumber(i);
    c.name = "王" + std::to_string(i);
    c.birth = "0700101";
    c.date = "1151201";
    c.category = "1";
    c.levk = "1";
    c.leve = "0190";
    c.reason = "C";
    rows.push_back(std::move(c));
  }
  for (int i = 0; i < persons; ++i) {
    BatchChange c;
    c.row = ++line;
    c.kind = "1";
    c.idno = IdNumber(i);
    c.date = "1151215";
    c.leve = "0200";
    c.reason = "A";
    rows.push_back(std::move(c));
  }
  return rows;
}

// The program folder: template, agency list, salary-point table, and an empty
// keyed agency database with its own record, kept as the master copy.
struct Folder {
  fs::path dir, master, agency;
};

Folder MakeFolder() {
  Folder f;
  f.dir = bench::MakeBenchFolder("bench_post", kAgencyCode, "master.db", kPassword).dir;
  f.master = f.dir / "master.db";
  f.agency = f.dir / "DBS" / kAgencyCode;
  return f;
}

void FreshAgency(const Folder& f) {
  fs::copy_file(f.master, f.agency, fs::copy_options::overwrite_existing);
}

Took Median(std::vector<Took> v) {
  Took m;
  std::sort(v.begin(), v.end(), [](const Took& a, const Took& b) { return a.wall < b.wall; });
  m.wall = v[v.size() / 2].wall;
  std::sort(v.begin(), v.end(), [](const Took& a, const Took& b) { return a.cpu < b.cpu; });
  m.cpu = v[v.size() / 2].cpu;
  return m;
}

struct Rows {
  std::vector<std::vector<Value>> hist, perc;
  std::vector<std::string> histColumns, percColumns;
};

Rows ReadRows(Db& db) {
  Rows r;
  for (auto [table, rows, columns] :
       {std::tuple{"hist", &r.hist, &r.histColumns}, std::tuple{"perc", &r.perc, &r.percColumns}}) {
    *columns = db.Columns(table);
    Stmt st = db.Prepare(std::string("select * from ") + table);
    while (st.Step()) {
      std::vector<Value> row;
      for (int i = 0; i < st.ColumnCount(); ++i) row.push_back(st.Get(i));
      rows->push_back(std::move(row));
    }
  }
  return r;
}

// The rows by two prepared inserts in one transaction.
Took BareInserts(const Folder& f, const Rows& rows) {
  FreshAgency(f);
  Db db(f.agency.string(), kPassword);
  const bench::Stopwatch clock;
  Transaction tx(db);
  for (auto [table, data, columns] :
       {std::tuple{"hist", &rows.hist, &rows.histColumns}, std::tuple{"perc", &rows.perc, &rows.percColumns}}) {
    std::string names, params;
    for (const std::string& c : *columns) {
      names += (names.empty() ? "" : ", ") + c;
      params += (params.empty() ? ":" : ", :") + c;
    }
    Stmt st = db.Prepare(std::string("insert into ") + table + " (" + names + ") values (" + params + ")");
    for (const std::vector<Value>& row : *data) {
      st.Reset();
      for (size_t i = 0; i < row.size(); ++i) st.Bind(":" + (*columns)[i], row[i]);
      st.Run();
    }
  }
  tx.Commit();
  return clock.Now();
}

// The file through the batch poster in one transaction. Fills rows with
// what was stored.
Took Posted(const Folder& f, const std::vector<BatchChange>& changes, Rows* rows) {
  FreshAgency(f);
  Session session;
  session.programFolder = f.dir;
  session.agencyCode = kAgencyCode;
  session.workMonth = kMonth;
  TDM1 dm(session);
  dm.SwitchMainDatabase(f.agency.string(), kPassword);
  const bench::Stopwatch clock;
  Transaction tx(dm.Database1());
  BatchResult result = BatchPoster(dm).PostAll(changes);
  if (!result.refusals.empty()) {
    fprintf(stderr, "row %zu refused: %s\n", result.refusals[0].row, result.refusals[0].message.c_str());
    exit(1);
  }
  tx.Commit();
  const Took s = clock.Now();
  if (rows) *rows = ReadRows(dm.Database1());
  dm.CloseMainDatabases();
  return s;
}

void Measure(const Folder& f, int persons, int rounds) {
  const std::vector<BatchChange> changes = ChangeFile(persons);
  Rows rows;
  std::vector<Took> posted, bare;
  for (int i = 0; i < rounds; ++i) {
    posted.push_back(Posted(f, changes, i == 0 ? &rows : nullptr));
    bare.push_back(BareInserts(f, rows));
  }
  const Took p = Median(posted), b = Median(bare);
  const double n = static_cast<double>(changes.size());
  printf("%8d %8zu %9.3f %9.0f %9.3f %9.0f %7.1fx %7.1fx\n", persons, changes.size(), p.wall, n / p.wall, b.wall,
         n / b.wall, p.wall / b.wall, p.cpu / b.cpu);
  fflush(stdout);
}

// ---- Month deletion ---------------------------------------------------------------

// The changes of one month: the joinings of 11511, or two salary-point
// changes of each person in 11512.
std::vector<BatchChange> MonthFile(int persons, bool joinings) {
  std::vector<BatchChange> rows;
  size_t line = 1;
  for (int step = 0; step < (joinings ? 1 : 2); ++step) {
    for (int i = 0; i < persons; ++i) {
      BatchChange c;
      c.row = ++line;
      c.idno = IdNumber(i);
      if (joinings) {
        c.kind = "2";
        c.name = "王" + std::to_string(i);
        c.birth = "0700101";
        c.date = "1151101";
        c.category = "1";
        c.levk = "1";
        c.leve = "0190";
        c.reason = "C";
      } else {
        c.kind = "1";
        c.date = step == 0 ? "1151201" : "1151215";
        c.leve = step == 0 ? "0200" : "0210";
        c.reason = "A";
      }
      rows.push_back(std::move(c));
    }
  }
  return rows;
}

// Posts the two months into a fresh agency and keeps it as dir/months.db.
fs::path PostedMonths(const Folder& f, int persons) {
  FreshAgency(f);
  {
    Session session;
    session.programFolder = f.dir;
    session.agencyCode = kAgencyCode;
    TDM1 dm(session);
    dm.SwitchMainDatabase(f.agency.string(), kPassword);
    for (bool joinings : {true, false}) {
      session.workMonth = joinings ? "11511" : kMonth;
      Transaction tx(dm.Database1());
      BatchResult result = BatchPoster(dm).PostAll(MonthFile(persons, joinings));
      if (!result.refusals.empty()) {
        fprintf(stderr, "row %zu refused: %s\n", result.refusals[0].row, result.refusals[0].message.c_str());
        exit(1);
      }
      tx.Commit();
    }
    dm.CloseMainDatabases();
  }
  const fs::path kept = f.dir / "months.db";
  fs::copy_file(f.agency, kept, fs::copy_options::overwrite_existing);
  return kept;
}

Took Deleted(const Folder& f, const fs::path& months, int64_t* rows) {
  fs::copy_file(months, f.agency, fs::copy_options::overwrite_existing);
  Db db(f.agency.string(), kPassword);
  NullProgress progress;
  const bench::Stopwatch clock;
  const MonthDeletionResult r = DeleteMonth(db, kMonth, progress);
  const Took s = clock.Now();
  if (r.failed) {
    fprintf(stderr, "month deletion failed: %s\n", r.error.c_str());
    exit(1);
  }
  *rows = r.deleted;
  return s;
}

Took BareDeletes(const Folder& f, const fs::path& months) {
  fs::copy_file(months, f.agency, fs::copy_options::overwrite_existing);
  Db db(f.agency.string(), kPassword);
  std::vector<std::pair<std::string, int64_t>> keys;
  {
    Stmt st = db.Prepare("select hidno, hno from hist where hprdt = :m");
    st.Bind(":m", kMonth);
    while (st.Step()) keys.emplace_back(st.Text(0), st.Int(1));
  }
  const bench::Stopwatch clock;
  Transaction tx(db);
  Stmt del = db.Prepare("delete from hist where hidno = :id and hno = :hno");
  for (const auto& [id, hno] : keys) {
    del.Reset();
    del.Bind(":id", id).Bind(":hno", hno);
    del.Run();
  }
  tx.Commit();
  return clock.Now();
}

void MeasureDeletion(const Folder& f, int persons, int rounds) {
  const fs::path months = PostedMonths(f, persons);
  int64_t rows = 0;
  std::vector<Took> deleted, bare;
  for (int i = 0; i < rounds; ++i) {
    deleted.push_back(Deleted(f, months, &rows));
    bare.push_back(BareDeletes(f, months));
  }
  const Took d = Median(deleted), b = Median(bare);
  const double n = static_cast<double>(rows);
  printf("%8d %8lld %9.3f %9.0f %9.3f %9.0f %7.1fx %7.1fx\n", persons, static_cast<long long>(rows), d.wall, n / d.wall,
         b.wall, n / b.wall, d.wall / b.wall, d.cpu / b.cpu);
  fflush(stdout);
}

}  // namespace

const char* const kUsage =
    "usage: bench_post [N [R]] | bench_post --delete-month [N [R]]\n  change files of 1,000, 5,000 and 10,000 persons "
    "posted by the batch poster (or the latest month deleted)\n";

int main(int argc, char** argv) {
  if (wm::AnsweredHelp(argc, argv, kUsage)) return 0;
  try {
    std::vector<int> sizes = {1000, 5000, 10000};
    int rounds = 3;
    bool deletion = false;
    if (argc >= 2 && std::string(argv[1]) == "--delete-month") {
      deletion = true;
      --argc;
      ++argv;
    }
    if (argc >= 2) sizes = {std::stoi(argv[1])};
    if (argc >= 3) rounds = std::max(1, std::stoi(argv[2]));
    const Folder f = MakeFolder();
    if (deletion) {
      printf("latest month deleted by DeleteMonth vs bare deletes of its HIST rows (median of %d)\n", rounds);
      printf("%8s %8s %9s %9s %9s %9s %8s %8s\n", "persons", "rows", "delete s", "rows/s", "bare s", "rows/s", "ratio",
             "cpu");
      for (int persons : sizes) MeasureDeletion(f, persons, rounds);
      fs::remove_all(f.dir);
      return 0;
    }
    printf("change file posted by BatchPoster vs bare inserts of its HIST and PERC rows (median of %d)\n", rounds);
    printf("%8s %8s %9s %9s %9s %9s %8s %8s\n", "persons", "rows", "post s", "rows/s", "bare s", "rows/s", "ratio",
           "cpu");
    for (int persons : sizes) Measure(f, persons, rounds);
    fs::remove_all(f.dir);
  } catch (const std::exception& e) {
    fprintf(stderr, "bench_post: %s\n", e.what());
    return 1;
  }
  return 0;
}
