// Speed of back pay of a salary adjustment on the large generated agency.
//
//   bench_backpay             generates (once) the data and measures the agency
//                             of 100,000 persons
//   bench_backpay N [R]       the agency of N persons, R rounds (default 3)
//
// The back-pay salary-point file holds salaORI = the generated table
// (BenchAgency.h) and Sala = the same up to 1120531 followed by an adjustment
// (+3%) valid from 1120601 to 1131231. The adjustment month is therefore
// 11206 and the work month 11306 pays back the 12 months 11206 to 11305.
//
// Measured in one process on a working copy of the agency, each figure the
// median of R rounds:
//   one month   the monthly computation of the work month 11306 with Sala as
//               the report menu runs it: ComputeMonth and FillMoney in one
//               transaction
//   24 runs     ComputeMonth of every month of the range, once with salaORI
//               and once with Sala, each run on its own (its own transaction,
//               reading its salary-point table as the monthly computation does)
//   DIFF        TCalcDM1::ComputeBackPay(11206, 11305) in one transaction
//   back pay    RunBackPay of 11306 for 11206-11305: DIFF, the month 11306,
//               MONEY with (C) and the staleness flags in one transaction
// and the two back-pay figures as ratios to one month and to the 24 runs,
// with the peak memory before and after the back-pay runs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchAgency.h"
#include "BenchRun.h"
#include "calc/BackPay.h"
#include "calc/CalcDM1.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "store/Db.h"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::bench;

namespace {

constexpr const char* kFirst = "11206";  // the adjustment month
constexpr const char* kLast = "11305";   // the month before the work month

fs::path BackPaySalaFile() {
  return DataDir() / (std::string("sala-backpay-") + kDataVersion + ".db");
}
fs::path WorkingCopy(int persons) {
  // Its own copy per process: two runs at once must not share it.
  return DataDir() / ("agency-" + std::string(kDataVersion) + "-" + std::to_string(persons) + "-backpay-work-" +
                      std::to_string(getpid()) + ".db");
}

// Sala: the generated table up to 1120531, then the 113 amounts raised by 3%
// from 1120601 to 1131231. salaORI: the generated table.
void WriteBackPaySala(const fs::path& file) {
  const std::vector<SalaRow> generated = GeneratedSalaRows();
  std::vector<SalaRow> adjusted;
  for (SalaRow r : generated) {
    if (r.ssdat < "1120101") {
      adjusted.push_back(r);
    } else if (r.ssdat == "1120101") {
      r.sedat = "1120531";
      adjusted.push_back(r);
    } else {  // 113: the adjusted amounts from 1120601
      r.ssdat = "1120601";
      r.sedat = "1131231";
      r.sreal = static_cast<int64_t>(r.sreal * 1.03 + 0.5);
      r.ssmon = static_cast<int64_t>(r.sreal * 0.35 + 0.5);
      r.somon = r.sreal - r.ssmon;
      adjusted.push_back(r);
    }
  }
  const fs::path tmp = file.string() + ".tmp";
  fs::remove(tmp);
  {
    Db db(tmp.string(), "", Db::Create);
    db.Exec("PRAGMA synchronous = OFF");
    InsertSalaRows(db, "Sala", adjusted);
    InsertSalaRows(db, "salaORI", generated);
  }
  fs::rename(tmp, file);
}

using Timer = std::chrono::steady_clock;

double Seconds(Timer::time_point a, Timer::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int Run(int persons, int rounds) {
  fs::copy_file(AgencyFile(persons), WorkingCopy(persons), fs::copy_options::overwrite_existing);
  TCalcDM1 calc(BackPaySalaFile().string());
  calc.SwitchMainDatabase(WorkingCopy(persons).string(), "");
  Db& db = calc.MainDb();
  db.Exec("PRAGMA synchronous = OFF");  // the working copy need not survive a power cut

  const BackPayOffer offer = GetBackPayOffer(calc, FixedClock(CivilDate{2024, 6, 15}));
  if (!offer.offered || offer.adjustmentMonth != kFirst) throw std::runtime_error("back pay is not offered for 11206");
  const BackPayPeriod period{kFirst, kLast};

  NullProgress progress;
  SilentPrompter prompter;
  std::vector<double> ones, singles, diffs, backPays;
  size_t months = 0;
  long rssBeforeBackPay = 0;
  for (int round = 0; round < rounds; ++round) {
    auto t0 = Timer::now();
    months = 0;
    for (std::string m = kFirst; m <= kLast; m = NextWorkMonth(m)) {
      for (SalaTableName table : {SalaTableName::SalaOri, SalaTableName::Sala}) {
        calc.SetWorkingTable(table);
        calc.ComputeMonth(WorkMonth::Of(m), prompter, progress);
        ++months;
      }
    }
    calc.SetWorkingTable(SalaTableName::Sala);
    singles.push_back(Seconds(t0, Timer::now()));

    t0 = Timer::now();
    {
      Transaction tx(db);
      calc.ComputeMonth(kMonth, prompter, progress);
      calc.FillMoney(kMonth);
      tx.Commit();
    }
    ones.push_back(Seconds(t0, Timer::now()));
    if (round == 0) rssBeforeBackPay = MaxRssKb();

    t0 = Timer::now();
    {
      Transaction tx(db);
      calc.ComputeBackPay(kFirst, kLast, prompter, progress);
      tx.Commit();
    }
    diffs.push_back(Seconds(t0, Timer::now()));

    t0 = Timer::now();
    RunBackPay(calc, offer, kMonth, period, prompter, progress);
    backPays.push_back(Seconds(t0, Timer::now()));
  }

  const int64_t diffRows = db.QueryInt("select count(*) from diff").value_or(0);
  const int64_t payers = db.QueryInt("select count(*) from diff where ddkind = '0'").value_or(0);
  const double one = Median(ones), s = Median(singles), d = Median(diffs), b = Median(backPays);
  printf("persons %d: back pay of %s for %s-%s, %lld DIFF rows (%lld whole-month rows), %zu messages per round\n",
         persons, kMonth, kFirst, kLast, static_cast<long long>(diffRows), static_cast<long long>(payers),
         prompter.messages.size() / static_cast<size_t>(rounds));
  printf("  one month %s              %8.3f s (ComputeMonth + FillMoney; median of %d)\n", kMonth, one, rounds);
  printf("  %zu single ComputeMonth runs %8.3f s (%.3f s each; median of %d)\n", months, s, s / months, rounds);
  printf("  ComputeBackPay            %8.3f s   ratio %.2f to one month, %.2f to the %zu runs\n", d, d / one, d / s,
         months);
  printf("  whole back-pay run        %8.3f s   ratio %.2f to one month, %.2f to the %zu runs (it also computes %s)\n",
         b, b / one, b / s, months, kMonth);
  for (const char* kind : {"1", "2", "3"}) {
    const std::optional<MoneyRow> m = calc.ReadMoney(kMonth, kind);
    if (m)
      printf("  MONEY %s: (C) %lld/%lld/%lld, (E) %lld  %s\n", kind, static_cast<long long>(m->MLRMONY),
             static_cast<long long>(m->MLSMONY), static_cast<long long>(m->MLDMONY), static_cast<long long>(m->MSRMONY),
             m->MLNOTE.c_str());
  }
  printf("  peak RSS %ld kB before the first back pay, %ld kB after\n", rssBeforeBackPay, MaxRssKb());
  calc.CloseMainDatabase();
  fs::remove(WorkingCopy(persons));
  return 0;
}

}  // namespace

const char* const kUsage =
    "usage: bench_backpay [N [R]]\n  back pay of a 12-month range on the generated agency of N persons (default "
    "100,000), R rounds\n";

int main(int argc, char** argv) {
  if (wm::AnsweredHelp(argc, argv, kUsage)) return 0;
  try {
    const int persons = argc >= 2 ? std::stoi(argv[1]) : 100000;
    const int rounds = argc >= 3 ? std::max(1, std::stoi(argv[2])) : 3;
    fs::create_directories(DataDir());
    if (!fs::exists(BackPaySalaFile()) && !InChild([] { WriteBackPaySala(BackPaySalaFile()); })) return 1;
    if (!fs::exists(AgencyFile(persons))) {
      printf("generating an agency of %d persons in %s ...\n", persons, DataDir().c_str());
      if (!InChild([persons] { WriteAgency(AgencyFile(persons), persons); })) return 1;
    }
    return Run(persons, rounds);
  } catch (const std::exception& e) {
    fprintf(stderr, "bench_backpay: %s\n", e.what());
    return 1;
  }
}
