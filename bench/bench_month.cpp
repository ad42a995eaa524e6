// Speed and memory of the monthly computation on a large generated agency.
//
//   bench_month            generates (once) and measures agencies of 10,000 and
//                          100,000 persons, each in a process of its own
//   bench_month --run N    measures the agency of N persons (used by the above)
//
// An agency holds about 10 change records per person over ten years (joinings,
// salary-point changes, leavings, rejoins, transfers in and out, parental-leave
// self payment, other changes) entered month by month, and about 3% of the
// persons change in the work month. The figure that matters is the time of
// MakeMonthCurrent (ComputeMonth + FillMoney in one transaction) as a ratio
// to a bare scan of the same history rows in the same process, each round's
// computation against the scans just before it (the median of five rounds):
//   SELECT * FROM HIST WHERE HPRDT <= :M ORDER BY HIDNO, HNO DESC, every column read.
// Peak memory is the process's resident high-water mark (getrusage ru_maxrss)
// over the scans and the computation; the agency switch before them (which
// runs "vacuum") is left out by resetting the mark after it.
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchAgency.h"
#include "BenchRun.h"
#include "calc/CalcDM1.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "store/Db.h"
#include "store/Schema.h"
#include "store/TDM1.h"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::bench;

namespace {

// Agency databases are keyed in use; the plain copy shows the scan without the codec's work.
constexpr const char* kAgencyKey =
    "3760000000"
    "2024/05/01 09:30:00";

void WriteKeyedCopy(int persons) {
  const fs::path tmp = AgencyFile(persons, true).string() + ".tmp";
  fs::copy_file(AgencyFile(persons), tmp, fs::copy_options::overwrite_existing);
  {
    Db db(tmp.string(), "", Db::ReadWrite);
    db.Rekey(kAgencyKey);
  }
  fs::rename(tmp, AgencyFile(persons, true));
}

// ---------------------------------------------------------------- measurement

using Timer = std::chrono::steady_clock;

double Seconds(Timer::time_point a, Timer::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

bool ResetPeak() {
  malloc_trim(0);  // give back what the agency switch's "vacuum" freed
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  return static_cast<bool>(f);
}

struct ScanResult {
  int64_t rows = 0;
  double seconds = 0;
  uint64_t checksum = 0;
};

ScanResult BareScan(Db& db, const std::string& sql) {
  const auto t0 = Timer::now();
  Stmt st = db.Prepare(sql);
  st.Bind(":M", kMonth);
  sqlite3_stmt* h = st.handle();
  const int n = sqlite3_column_count(h);
  ScanResult r;
  while (sqlite3_step(h) == SQLITE_ROW) {
    ++r.rows;
    for (int i = 0; i < n; ++i) {
      if (sqlite3_column_type(h, i) == SQLITE_FLOAT) {
        r.checksum += static_cast<uint64_t>(sqlite3_column_double(h, i));
      } else {
        const unsigned char* t = sqlite3_column_text(h, i);
        const int len = sqlite3_column_bytes(h, i);
        if (t && len > 0) r.checksum += t[len - 1] + static_cast<uint64_t>(len);
      }
    }
  }
  r.seconds = Seconds(t0, Timer::now());
  return r;
}

std::string Plan(Db& db, const std::string& sql) {
  Stmt st = db.Prepare("EXPLAIN QUERY PLAN " + sql);
  st.Bind(":M", kMonth);
  std::string out;
  while (st.Step()) out += (out.empty() ? "" : "; ") + st.Text(3);
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int RunOne(int persons, bool keyed) {
  const char* kBare = "SELECT * FROM HIST WHERE HPRDT <= :M ORDER BY HIDNO, HNO DESC";
  const char* kView = "SELECT * FROM HIST WHERE HPRDT <= :M ORDER BY HIDNO, HNO";  // the computation's own order
  TCalcDM1 calc(SalaFile().string());
  calc.SwitchMainDatabase(AgencyFile(persons, keyed).string(), keyed ? kAgencyKey : "");
  Db& db = calc.MainDb();
  const bool peakReset = ResetPeak();
  const long rssStart = MaxRssKb();

  BareScan(db, kBare);  // warm the caches
  BareScan(db, kView);
  const long rssScan = MaxRssKb();  // the scans alone
  std::vector<double> scans, views, computes, toScan, toView;
  ScanResult scan;
  NullProgress progress;
  SilentPrompter prompter;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    scan = BareScan(db, kBare);
    scans.push_back(scan.seconds);
    views.push_back(BareScan(db, kView).seconds);
    MarkMonthsStale(db);
    const auto t0 = Timer::now();
    if (!calc.MakeMonthCurrent(kMonth, prompter, progress)) throw std::runtime_error("month was not computed");
    computes.push_back(Seconds(t0, Timer::now()));
    toScan.push_back(computes.back() / scans.back());
    toView.push_back(computes.back() / views.back());
  }
  const long rssEnd = MaxRssKb();
  const int64_t clist = db.QueryInt("select count(*) from clist").value_or(0);
  const int64_t monthlyd = db.QueryInt("select count(*) from monthlyd").value_or(0);
  const int64_t payers = db.QueryInt("select sum(mnows) from monthly").value_or(0);
  const double s = Median(scans), v = Median(views), c = Median(computes);
  printf(
      "persons %d, %s database: %lld history rows up to %s, %lld change-list rows, %lld MONTHLYD rows, %lld "
      "whole-month payers\n",
      persons, keyed ? "keyed" : "plain", static_cast<long long>(scan.rows), kMonth, static_cast<long long>(clist),
      static_cast<long long>(monthlyd), static_cast<long long>(payers));
  printf("  bare scan      %8.3f s (median of %d; plan: %s)\n", s, kRounds, Plan(db, kBare).c_str());
  printf("  same rows in the computation's order %8.3f s (plan: %s)\n", v, Plan(db, kView).c_str());
  printf(
      "  month computed %8.3f s (median of %d)   ratio %.2f to the bare scan (%.2f to the scan in its own order; "
      "medians of the rounds' ratios)\n",
      c, kRounds, Median(toScan), Median(toView));
  printf(
      "  peak RSS: %ld kB after the agency switch%s, %ld kB after the scans alone, %ld kB with the "
      "computation (+%ld kB); %zu messages\n",
      rssStart, peakReset ? " (peak reset)" : " (peak not reset: includes the switch)", rssScan, rssEnd,
      rssEnd - rssScan, prompter.messages.size());
  return 0;
}

}  // namespace

const char* const kUsage =
    "usage: bench_month\n  the month's computation on generated agencies of 10,000 and 100,000 persons (generated "
    "once)\n";

int main(int argc, char** argv) {
  if (wm::AnsweredHelp(argc, argv, kUsage)) return 0;
  try {
    if (argc >= 3 && std::string(argv[1]) == "--run")
      return RunOne(std::stoi(argv[2]), argc == 4 && std::string(argv[3]) == "keyed");
    fs::create_directories(DataDir());
    if (!fs::exists(SalaFile()) && !InChild([] { WriteSala(SalaFile()); })) return 1;
    const std::pair<int, bool> runs[] = {{10000, false}, {100000, false}, {100000, true}};
    for (auto [persons, keyed] : runs) {
      if (!fs::exists(AgencyFile(persons))) {
        printf("generating an agency of %d persons in %s ...\n", persons, DataDir().c_str());
        const auto t0 = Timer::now();
        if (!InChild([persons] { WriteAgency(AgencyFile(persons), persons); })) return 1;
        printf("  generated in %.1f s\n", Seconds(t0, Timer::now()));
      }
      if (keyed && !fs::exists(AgencyFile(persons, true)) && !InChild([persons = persons] { WriteKeyedCopy(persons); }))
        return 1;
      // A fresh process per size: its peak memory is its own.
      if (!RunSelf(argv[0], {"--run", std::to_string(persons), keyed ? "keyed" : "plain"})) return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "bench_month: %s\n", e.what());
    return 1;
  }
}
