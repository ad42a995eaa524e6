// Speed of the yearly salary step against the batch poster.
//
//   bench_appraisal            an agency of 10,000 persons
//   bench_appraisal N [R]      N persons, R rounds (default 3)
//
// An agency of N current civil servants (kind 1, points spread over the
// civil grid below its top, joined on 1140101) is made once by the batch
// poster in the demo folder's keyed template (agency 3790000000, work month
// 11512). Each round takes a fresh copy of it and measures
//   step   RunAppraisal: the negative list with nobody ticked, effective
//          1150101 (every person one point up, N records), the backup copy
//          of the agency included;
//   post   the same N salary-point changes (same points and date) as a change
//          file through BatchPoster in one transaction, as `bench_post` and
//          `winmirl-cli post` post them.
// Each figure is the median of R rounds; the ratio is step over post (the
// target is at most 1.5), in wall-clock and in processor time.
#include <unistd.h>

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
#include "batch/Appraisal.h"
#include "common/Prompter.h"
#include "personnel/BatchPoster.h"
#include "personnel/PersonnelOps.h"
#include "store/Db.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace fs = std::filesystem;
using namespace wm;
using bench::IdNumber;
using bench::Took;

namespace {

constexpr const char* kAgencyCode = "3790000000";
constexpr const char* kMonth = "11512";
constexpr const char* kStepDate = "1150101";
constexpr const char* kPassword = "bench-appraisal-key";

struct Folder {
  fs::path dir, master, agency;
  std::vector<std::string> points;  // kind 1 points in force, highest first
};

// A session on the agency file (the copy the round works on).
struct Open {
  Session session;
  TDM1 dm{session};
  explicit Open(const Folder& f) {
    session.programFolder = f.dir;
    session.agencyCode = kAgencyCode;
    session.workMonth = kMonth;
    dm.SwitchMainDatabase(f.agency.string(), kPassword);
  }
};

void Fail(const std::string& what) {
  fprintf(stderr, "bench_appraisal: %s\n", what.c_str());
  exit(1);
}

Folder MakeFolder(int persons) {
  Folder f;
  f.dir = bench::MakeBenchFolder("bench_appraisal", kAgencyCode, fs::path("DBS") / kAgencyCode, kPassword).dir;
  f.master = f.dir / "master.db";
  f.agency = f.dir / "DBS" / kAgencyCode;
  // The persons, joined by the batch poster.
  Open o(f);
  f.points = SalaryPointsInForce(o.dm.saladb(), "1", "1", kStepDate);
  if (f.points.size() < 2) Fail("the demo salary table has no civil grid on " + std::string(kStepDate));
  std::vector<BatchChange> joins;
  for (int i = 0; i < persons; ++i) {
    BatchChange c;
    c.row = static_cast<size_t>(i) + 2;
    c.kind = "2";
    c.idno = IdNumber(i);
    c.name = "王" + std::to_string(i);
    c.birth = "0700101";
    c.date = "1140101";
    c.category = "1";
    c.levk = "1";
    c.leve = f.points[1 + static_cast<size_t>(i) % (f.points.size() - 1)];  // never the top
    c.reason = "C";
    joins.push_back(std::move(c));
  }
  Transaction tx(o.dm.Database1());
  BatchResult r = BatchPoster(o.dm).PostAll(joins);
  if (!r.refusals.empty()) Fail("joining refused: " + r.refusals[0].message);
  tx.Commit();
  o.dm.CloseMainDatabases();
  fs::copy_file(f.agency, f.master, fs::copy_options::overwrite_existing);
  return f;
}

void Fresh(const Folder& f) {
  fs::copy_file(f.master, f.agency, fs::copy_options::overwrite_existing);
  fs::remove_all(f.dir / "BACKUP");
}

Took Step(const Folder& f, size_t expected) {
  Fresh(f);
  Open o(f);
  AppraisalRequest r;
  r.kind = "1";
  r.positiveList = false;
  r.date = kStepDate;
  r.workMonth = kMonth;
  NullProgress progress;
  // The backup hook finds the file through the agency list of the system
  // database, which this folder lacks: it copies the file it knows.
  const AgencyBackup backup = [&f](TDM1&) {
    const fs::path to = f.dir / "BACKUP" / "agency.db";
    fs::create_directories(to.parent_path());
    fs::copy_file(f.agency, to, fs::copy_options::overwrite_existing);
    return to;
  };
  const bench::Stopwatch clock;
  const AppraisalRun run = RunAppraisal(o.dm, r, progress, backup);
  const Took t = clock.Now();
  if (run.posted != expected) Fail("the step posted " + std::to_string(run.posted));
  return t;
}

Took Post(const Folder& f, int persons) {
  Fresh(f);
  Open o(f);
  std::vector<BatchChange> changes;
  for (int i = 0; i < persons; ++i) {
    BatchChange c;
    c.row = static_cast<size_t>(i) + 2;
    c.kind = "1";
    c.idno = IdNumber(i);
    c.date = kStepDate;
    c.leve = f.points[static_cast<size_t>(i) % (f.points.size() - 1)];  // one step above the joining point
    c.reason = "E";
    changes.push_back(std::move(c));
  }
  const bench::Stopwatch clock;
  Transaction tx(o.dm.Database1());
  BatchResult r = BatchPoster(o.dm).PostAll(changes);
  if (!r.refusals.empty()) Fail("salary change refused: " + r.refusals[0].message);
  tx.Commit();
  return clock.Now();
}

Took Median(std::vector<Took> v) {
  Took m;
  std::sort(v.begin(), v.end(), [](const Took& a, const Took& b) { return a.wall < b.wall; });
  m.wall = v[v.size() / 2].wall;
  std::sort(v.begin(), v.end(), [](const Took& a, const Took& b) { return a.cpu < b.cpu; });
  m.cpu = v[v.size() / 2].cpu;
  return m;
}

}  // namespace

const char* const kUsage =
    "usage: bench_appraisal [N [R]]\n  the yearly salary step of an agency of N persons (default 10,000), R rounds "
    "(default 3)\n";

int main(int argc, char** argv) {
  if (wm::AnsweredHelp(argc, argv, kUsage)) return 0;
  try {
    int persons = 10000, rounds = 3;
    if (argc >= 2) persons = std::max(1, std::stoi(argv[1]));
    if (argc >= 3) rounds = std::max(1, std::stoi(argv[2]));
    const Folder f = MakeFolder(persons);
    std::vector<Took> step, post;
    for (int i = 0; i < rounds; ++i) {
      step.push_back(Step(f, static_cast<size_t>(persons)));
      post.push_back(Post(f, persons));
    }
    const Took s = Median(step), p = Median(post);
    printf("yearly salary step vs the same salary-point changes posted by BatchPoster (median of %d)\n", rounds);
    printf("%8s %9s %9s %9s %9s %8s %8s\n", "persons", "step s", "rec/s", "post s", "rec/s", "ratio", "cpu");
    printf("%8d %9.3f %9.0f %9.3f %9.0f %7.2fx %7.2fx\n", persons, s.wall, persons / s.wall, p.wall, persons / p.wall,
           s.wall / p.wall, s.cpu / p.cpu);
    fs::remove_all(f.dir);
  } catch (const std::exception& e) {
    fprintf(stderr, "bench_appraisal: %s\n", e.what());
    return 1;
  }
  return 0;
}
