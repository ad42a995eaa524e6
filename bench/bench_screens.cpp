// The waits a clerk meets on a large agency, through the desktop program's
// own paths (offscreen): the agency switch with its schema check, the roster
// window with its grid, the month computed as the report menu computes a
// stale month, the change-list preview window, and the month's roster printed
// to PDF. Agencies of 5,000 and 100,000 persons, each in a process of its own
// on a working copy of the generated agency.
//
//   bench_screens            both agencies (generated once when missing)
//   bench_screens --run N    the agency of N persons (used by the above)
#include <sys/resource.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchAgency.h"
#include "BenchRun.h"
#include "Fixtures.h"
#include "calc/CalcDM1.h"
#include "common/Prompter.h"
#include "personnel/ui/uWF2020.h"
#include "reports/Rosters.h"
#include "reports/ui/ReportSections.h"
#include "reports/ui/uWF2032.h"
#include "store/Session.h"
#include "store/TDM1.h"
#include "ui/ReportRender.h"
#include "ui/TableDocument.h"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::bench;

namespace {

using Timer = std::chrono::steady_clock;
constexpr const char* kAgencyCode = "3760000000";

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Times one step (the events it posted handled too) and prints it.
template <typename F>
void Step(const char* what, F&& f) {
  const auto t0 = Timer::now();
  const std::string detail = f();
  QApplication::processEvents();
  const double s = std::chrono::duration<double>(Timer::now() - t0).count();
  printf("  %-22s %7.3f s%s%s\n", what, s, detail.empty() ? "" : "   ", detail.c_str());
  fflush(stdout);
}

int RunOne(int persons, int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const fs::path folder = DataDir() / ("screens-" + std::to_string(persons));
  fs::remove_all(folder);
  fs::create_directories(folder / "DBS");
  fs::copy_file(SalaFile(), folder / "sala");
  fixtures::WriteDepm(folder / "depm");
  const fs::path agency = folder / "DBS" / kAgencyCode;
  fs::copy_file(AgencyFile(persons), agency);

  Session session;
  session.programFolder = folder;
  session.agencyCode = kAgencyCode;
  session.workMonth = kMonth;
  session.personClass = "0";
  TDM1 dm(session);
  TCalcDM1 calc((folder / "sala").string());
  dm.AddFollower(&calc);
  SilentPrompter prompter;
  NullProgress progress;

  printf("persons %d (%.0f MB agency file)\n", persons, fs::file_size(agency) / 1e6);
  Step("agency switch", [&] {
    dm.SwitchMainDatabase(agency.string(), "");
    dm.UpgradeMainDatabase();
    return std::string();
  });
  Step("roster window", [&] {
    auto* roster = new TWF2020Frm(dm);
    roster->show();
    QApplication::processEvents();
    const std::string detail = std::to_string(roster->Count()) + " persons in the grid";
    roster->close();
    return detail;
  });
  Step("month computed", [&] {
    MarkMonthsStale(dm.Database1());
    calc.MakeMonthCurrent(kMonth, prompter, progress);
    return std::string();
  });
  Step("change-list preview", [&] {
    TWF2032Frm preview(dm, calc, kMonth, 1);
    preview.show();
    QApplication::processEvents();
    return std::string();
  });
  Step("roster PDF", [&] {
    std::vector<TableReportSection> sections;
    int64_t rows = 0;
    for (const char* kind : {"1", "2", "3"}) {
      const RosterModel r = BuildRoster(dm.Database1(), kMonth, kind, kAgencyCode);
      rows += static_cast<int64_t>(r.rows.size());
      sections.push_back(RosterSection(r));
    }
    const fs::path pdf = folder / "roster.pdf";
    ReportOutput::ExportPdf(TableDocument(sections, QPageLayout::Portrait), QString::fromStdString(pdf.string()));
    return std::to_string(rows) + " roster rows, " + std::to_string(fs::file_size(pdf) / 1024) + " kB";
  });
  printf("  peak RSS %ld kB\n", PeakKb());
  dm.RemoveFollower(&calc);
  dm.CloseMainDatabases();
  fs::remove_all(folder);
  return 0;
}

}  // namespace

const char* const kUsage =
    "usage: bench_screens\n  the waits of the desktop program's paths on agencies of 5,000 and 100,000 persons\n";

int main(int argc, char** argv) {
  if (wm::AnsweredHelp(argc, argv, kUsage)) return 0;
  try {
    if (argc >= 3 && std::string(argv[1]) == "--run") return RunOne(std::stoi(argv[2]), argc, argv);
    fs::create_directories(DataDir());
    if (!fs::exists(SalaFile()) && !InChild([] { WriteSala(SalaFile()); })) return 1;
    for (int persons : {5000, 100000}) {
      if (!fs::exists(AgencyFile(persons))) {
        printf("generating an agency of %d persons in %s ...\n", persons, DataDir().c_str());
        if (!InChild([persons] { WriteAgency(AgencyFile(persons), persons); })) return 1;
      }
      if (!RunSelf(argv[0], {"--run", std::to_string(persons)})) return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "bench_screens: %s\n", e.what());
    return 1;
  }
}
