// Every job a clerk or the agency's IT staff starts, on installations of 5,000
// and 100,000 persons: its time, its peak memory, its growth from the small
// agency to the large one (twenty times the work), and where a bare limit
// exists its ratio to that limit measured in the same process:
//
//   open            the agency switch of the main window (OpenAgency)
//   declare         the month's declaration file written and read back
//                   (PrepareDeclaration)     vs one scan of the rows it writes
//                                              (with the names it takes from
//                                              the roster and the cases)
//   report-pdf      the contribution lists, copy 1, as a PDF
//   roster-pdf      the month's roster as a PDF
//   details-xlsx    the month's change lists as an XLSX workbook
//   backup          the installation's archive (WriteBackupArchive)
//                                            vs zipping the same files with libzip
//   restore         that archive put back (RestoreBackupArchive)
//                                            vs unzipping it plus quick_check of
//                                              every database with its key
//   transfer-out    a tenth of the staff leaving by transfer, with the
//                   transfer file written
//   transfer-in     that file taken in by another agency
//   delete-month    the latest work month deleted (DeleteMonth)
//                                            vs bare deletes of its HIST rows by key
//   rebuild         the whole abnormal-data rebuild (RebuildAll: safety
//                   archive, then every roster row from the history)
//   explain         the month's explanation of one person
//   cases           the parental-leave case list of the month
//
// The installation (program folder with keyed sys, info, the generated agency
// keyed under 3760000000 with parental-leave cases and its month 11306
// computed, and an empty agency 3800000000) is prepared once per size in the
// bench-data folder. Each job runs in a fresh process on a fresh copy of it,
// so that its peak memory is its own; the peak is the process's high-water
// mark of resident memory while the job ran, less what it held before.
//
//   bench_ops                       every job at 5,000 and 100,000 persons
//   bench_ops --sizes N[,N...]      other sizes
//   bench_ops --jobs a,b,...        some of the jobs
//   bench_ops --rounds R            each figure the median of R runs (default 3)
//   bench_ops --run N JOB FILE      one job (used by the above), its line to FILE
#include <sys/resource.h>
#include <zip.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BenchAgency.h"
#include "BenchRun.h"
#include "Fixtures.h"
#include "admin/Backup.h"
#include "admin/MonthDeletion.h"
#include "batch/Transfer.h"
#include "calc/CalcDM1.h"
#include "calc/ExplainMonth.h"
#include "common/Machine.h"
#include "common/Prompter.h"
#include "common/Text.h"
#include "declaration/Delivery.h"
#include "personnel/Cases.h"
#include "reports/ContributionList.h"
#include "reports/ReportData.h"
#include "reports/ReportMenu.h"
#include "reports/Rosters.h"
#include "reports/ui/ContributionListDocument.h"
#include "reports/ui/ReportSections.h"
#include "store/Accounts.h"
#include "store/Db.h"
#include "store/Session.h"
#include "store/TDM1.h"
#include "ui/ReportRender.h"
#include "ui/TableDocument.h"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::bench;

namespace {

constexpr const char* kAgencyCode = "3760000000";
constexpr const char* kReceiving = "3800000000";
constexpr const char* kTransferPassword = "bench1234";
constexpr const char* kInstallVersion = "i2";  // change when the prepared installation changes
const CivilDate kToday{2024, 6, 20};
constexpr size_t kFormerPersons = 5000;  // persons the former rebuild is measured on

const std::vector<std::string> kJobs = {"open",    "declare",        "report-pdf",   "roster-pdf",  "details-xlsx",
                                        "backup",  "restore",        "transfer-out", "transfer-in", "delete-month",
                                        "rebuild", "rebuild-former", "explain",      "cases"};

bool NeedsQt(const std::string& job) {
  return job == "report-pdf" || job == "roster-pdf";
}

// ---- Memory ---------------------------------------------------------------------

long StatusKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  return 0;
}

void ResetPeak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

// ---- The prepared installation ----------------------------------------------------------

fs::path Installation(int persons) {
  return DataDir() / ("ops-" + std::string(kDataVersion) + kInstallVersion + "-" + std::to_string(persons));
}

struct Open {
  Session session;
  FixedClock clock{kToday};
  TDM1 dm;
  TCalcDM1 calc;
  SilentPrompter prompter;
  NullProgress progress;

  explicit Open(const fs::path& folder) : session(MakeSession(folder)), dm(session), calc((folder / "sala").string()) {
    session.clock = &clock;
    dm.AddFollower(&calc);
    const SystemDbResult r = dm.OpenSystemDatabase();
    if (!dm.sysdb().IsOpen()) throw std::runtime_error("sys does not open: " + r.message);
  }
  ~Open() {
    dm.RemoveFollower(&calc);
    dm.CloseMainDatabases();
  }
  static Session MakeSession(const fs::path& folder) {
    Session s;
    s.programFolder = folder;
    s.workMonth = kMonth;
    s.personClass = "0";
    return s;
  }
  void Agency(const std::string& code) {
    const AgencyOpenOutcome r = dm.OpenAgency(code, prompter);
    if (!r.WorkAllowed()) throw std::runtime_error("agency " + code + " does not open");
    session.workMonth = kMonth;
  }
  std::string Password(const std::string& code) {
    const std::optional<AgencyDatabase> e = dm.GetAgencyDatabase(code);
    if (!e) throw std::runtime_error("no agency " + code);
    return e->password;
  }
  void CloseEverything() {
    dm.CloseMainDatabases();
    dm.CloseReferenceDatabases();
    dm.sysdb().Close();
  }
};

// Parental-leave cases of one person in a hundred of the current civil
// servants and educators, started in the month before the work month.
size_t PostCases(Open& o) {
  Db& db = o.dm.Database1();
  std::vector<std::vector<std::string>> persons;
  {
    Stmt st = db.Prepare(
        "select Pidno, Pname, Pkind, Plevk, Pleve from PERC where Pkind in ('1', '2') and Pupdk in ('1', '2', '4') "
        "order by rowid");
    int i = 0;
    while (st.Step())
      if (i++ % 100 == 7) persons.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4)});
  }
  size_t posted = 0;
  for (const auto& p : persons) {
    CaseRecord c = NewCase(o.session);
    c.IDNO = p[0];
    c.NAME = p[1];
    c.KIND = p[2];
    c.LEVK = p[3];
    c.LEVE = p[4];
    c.STDT = "1130501";
    c.EDDT = "1131231";
    try {
      PostCaseJoining(o.dm, c);
      ++posted;
    } catch (const std::exception&) {
      // a person the case rules refuse is left out
    }
  }
  return posted;
}

// The generator's identity numbers carry no check digit; the joining rules
// (transfers in, cases) refuse them. Each becomes a valid number of the same
// serial, in PERC and HIST alike.
void ValidIdentityNumbers(Db& db) {
  Transaction tx(db);
  db.Exec("create temp table idmap (old text primary key, new text)");
  {
    std::vector<std::string> ids;
    Stmt st = db.Prepare("select Pidno from PERC");
    while (st.Step()) ids.push_back(st.Text(0));
    Stmt ins = db.Prepare("insert into idmap values (:old, :new)");
    for (const std::string& id : ids) {
      ins.Reset();
      ins.Bind(":old", id).Bind(":new", IdNumber(std::stoi(id.substr(1))));
      ins.Run();
    }
  }
  db.Exec("update PERC set Pidno = (select new from idmap where old = Pidno)");
  db.Exec("update HIST set HIDNO = (select new from idmap where old = HIDNO)");
  db.Exec("drop table idmap");
  tx.Commit();
}

void PrepareInstallation(int persons) {
  const fs::path done = Installation(persons);
  const fs::path folder = done.string() + ".tmp";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fixtures::MakeDemoFolder(folder);
  fs::copy_file(SalaFile(), folder / "sala", fs::copy_options::overwrite_existing);
  size_t cases = 0;
  {
    Open o(folder);
    RenewAdminPassword(o.dm, o.clock);  // writes info, as the first login does
    o.dm.CreateAgencyDatabase(kReceiving, o.clock, o.prompter);
    const fs::path agency = o.dm.CreateAgencyDatabase(kAgencyCode, o.clock, o.prompter);
    o.dm.CloseMainDatabases();
    const std::string password = o.Password(kAgencyCode);
    {
      // The generated agency in place of the empty one, under its key and
      // with its agency record.
      const fs::path building = agency.string() + ".bench";
      fs::copy_file(AgencyFile(persons), building, fs::copy_options::overwrite_existing);
      Db db(building.string());
      const std::optional<TDM1::DepmRow> depm = o.dm.GetDepm(kAgencyCode);
      ValidIdentityNumbers(db);
      db.Exec("delete from ccode");
      db.Exec("insert into ccode (Code1, Code2, Code3, Code4) values (:a, :b, :c, :d)",
              {{":a", kAgencyCode},
               {":b", AnsiToUtf8(depm ? depm->dname : "")},
               {":c", AnsiToUtf8(depm ? depm->daddr : "")},
               {":d", depm ? depm->dorga : ""}});
      TDM1::RekeyDatabase(db, password);
      db.Close();
      fs::rename(building, agency);
    }
    o.Agency(kAgencyCode);
    o.dm.UpgradeMainDatabase();
    cases = PostCases(o);
    o.calc.MakeMonthCurrent(kMonth, o.prompter, o.progress);
  }
  fs::remove_all(done);
  fs::rename(folder, done);
  printf("  prepared %s (%zu parental-leave cases)\n", done.c_str(), cases);
}

// ---- One job --------------------------------------------------------------------------

struct Outcome {
  Took took;
  long peakKb = 0, beforeKb = 0;
  int64_t rows = 0;   // what the job handled (rows, persons, entries)
  Took bare;          // its bare limit (0: none)
  Took extrapolated;  // a job measured in part
  std::string note;
};

template <typename F>
void Timed(Outcome& out, F&& job) {
  out.beforeKb = StatusKb("VmRSS");
  ResetPeak();
  const Stopwatch clock;
  job();
  out.took = clock.Now();
  out.peakKb = StatusKb("VmHWM");
}

template <typename F>
Took Bare(F&& fn) {
  const Stopwatch clock;
  fn();
  return clock.Now();
}

void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// Bare zip: the same files into an archive by the same library, the same way.
void BareZip(const fs::path& folder, const std::vector<std::string>& names, const fs::path& archive) {
  fs::remove(archive);
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const std::string& name : names) {
    zip_source_t* source = zip_source_file(z, (folder / name).c_str(), 0, -1);
    if (!source || zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
      throw std::runtime_error("zip_file_add failed");
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

// Bare unzip: every entry written out, then each database checked.
void BareUnzip(const fs::path& archive, const fs::path& to, const std::map<std::string, std::string>& keys) {
  fs::remove_all(to);
  fs::create_directories(to / "DBS");
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!z) throw std::runtime_error("zip_open failed");
  const zip_int64_t n = zip_get_num_entries(z, 0);
  std::vector<char> buf(1 << 16);
  for (zip_int64_t i = 0; i < n; ++i) {
    const std::string name = zip_get_name(z, i, 0);
    if (name.back() == '/') continue;
    zip_file_t* f = zip_fopen_index(z, i, 0);
    std::ofstream out(to / name, std::ios::binary);
    for (zip_int64_t got; (got = zip_fread(f, buf.data(), buf.size())) > 0;) out.write(buf.data(), got);
    zip_fclose(f);
    out.close();
  }
  zip_close(z);
  for (const auto& [name, key] : keys) {
    Db db((to / name).string(), key, Db::ReadOnly);
    if (db.QueryText("PRAGMA quick_check").value_or("") != "ok") throw std::runtime_error(name + " fails its check");
  }
}

// The current staff of a kind, as the transfer screen lists them.
std::vector<PersonRow> CurrentStaff(Open& o, const std::string& kind) {
  TransferOutRequest r;
  r.kind = kind;
  r.date = "1130601";
  r.workMonth = kMonth;
  r.target = kReceiving;
  std::set<std::string> all;
  Stmt st = o.dm.Database1().Prepare("select Pidno from PERC");
  while (st.Step()) all.insert(st.Text(0));
  r.chosen = all;
  return PlanTransferOut(o.dm, r).persons;
}

// A tenth of the staff (all kinds), taken evenly from the civil servants.
TransferOutRequest TenthOfStaff(Open& o) {
  size_t staff = 0;
  for (const char* kind : {"2", "3"}) staff += CurrentStaff(o, kind).size();
  const std::vector<PersonRow> civil = CurrentStaff(o, "1");
  staff += civil.size();
  const size_t want = staff / 10;
  TransferOutRequest r;
  r.kind = "1";
  r.date = "1130601";
  r.workMonth = kMonth;
  r.target = kReceiving;
  std::set<std::string> chosen;
  for (size_t i = 0; i < want && i < civil.size(); ++i) chosen.insert(civil[i * civil.size() / want].Pidno);
  r.chosen = chosen;
  return r;
}

size_t TransferOut(Open& o, const TransferOutRequest& r) {
  const TransferOutRun run = RunTransferOut(o.dm, r, o.progress);
  const std::vector<ExportedFile> files = ExportTransfers(
      o.dm, kMonth, kReceiving, o.session.programFolder / "EXPDATA", kTransferPassword,
      [](const fs::path&) { return true; }, false);
  if (files.empty()) throw std::runtime_error("no transfer file written");
  return run.posted;
}

std::vector<std::string> Kinds(Open& o) {
  std::vector<std::string> kinds;
  for (const char* k : kReportCategories) {
    const PaymentAmounts a = ReadPaymentAmounts(o.calc.MainDb(), o.calc.ReadMoney(kMonth, k), k);
    if (a.persons || a.changeCount || a.selfPaymentCount || a.payableTotal) kinds.push_back(k);
  }
  return kinds;
}

Outcome RunJob(const std::string& job, const fs::path& folder) {
  Outcome out;
  Open o(folder);
  const WorkMonth month = WorkMonth::Of(kMonth);
  if (job == "open") {
    Timed(out, [&] { o.Agency(kAgencyCode); });
    out.rows = o.dm.Database1().QueryInt("select count(*) from PERC").value_or(0);
    return out;
  }
  o.Agency(kAgencyCode);
  Db& db = o.dm.Database1();

  if (job == "declare") {
    Timed(out, [&] { out.rows = PrepareDeclaration(db, month, folder).changeLines; });
    // On a connection of its own, so that it reads no page the job left in
    // the connection's cache.
    Db scan((folder / "DBS" / kAgencyCode).string(), o.Password(kAgencyCode), Db::ReadOnly);
    scan.QueryInt("select count(*) from sqlite_master");
    out.bare = Bare([&] {
      Db& db = scan;
      int64_t cells = 0;
      // The month's rows with the roster's and the case's name they carry.
      for (const char* sql : {"select h.*, p.Pname, p.Pbird from HIST h left join PERC p on p.Pidno = h.HIDNO "
                              "where h.HPRDT = :m",
                              "select h.*, (select NAME from NUR_MAIN c where c.IDNO = h.HIDNO order by c.SN limit 1) "
                              "from NUR_HIST h where h.HPRDT = :m",
                              "select * from MONEY where MPRDT = :m"}) {
        Stmt st = db.Prepare(sql);
        st.Bind(":m", month.text());
        while (st.Step())
          for (int i = 0; i < st.ColumnCount(); ++i) cells += st.Text(i).size();
      }
      if (cells == 0) throw std::runtime_error("nothing scanned");
    });
  } else if (job == "report-pdf") {
    Timed(out, [&] {
      PrepareReportMonth(o.dm, o.calc, month, o.prompter, o.progress);
      std::vector<ContributionListModel> lists;
      for (const std::string& kind : Kinds(o))
        lists.push_back(BuildContributionList(o.calc, {month, kind, kAgencyCode, 1}));
      out.rows = static_cast<int64_t>(lists.size());
      ReportOutput::ExportPdf(ContributionListDocument(std::move(lists)),
                              QString::fromStdString((folder / "report.pdf").string()));
    });
  } else if (job == "roster-pdf") {
    Timed(out, [&] {
      PrepareReportMonth(o.dm, o.calc, month, o.prompter, o.progress);
      std::vector<TableReportSection> sections;
      for (const std::string& kind : Kinds(o)) {
        const RosterModel r = BuildRoster(db, month, kind, kAgencyCode);
        out.rows += static_cast<int64_t>(r.rows.size());
        sections.push_back(RosterSection(r));
      }
      ReportOutput::ExportPdf(TableDocument(sections, QPageLayout::Portrait),
                              QString::fromStdString((folder / "roster.pdf").string()));
    });
  } else if (job == "details-xlsx") {
    Timed(out, [&] {
      PrepareReportMonth(o.dm, o.calc, month, o.prompter, o.progress);
      std::vector<ReportTable> tables;
      for (const std::string& kind : Kinds(o)) {
        const DetailListModel d = BuildDetailList(db, month, kind, kAgencyCode);
        tables.push_back(WithCategoryColumn(DetailChangeTable(d), kind));
        out.rows += static_cast<int64_t>(tables.back().rows.size());
      }
      WriteXlsx(folder / "details.xlsx", tables);
    });
  } else if (job == "backup") {
    o.CloseEverything();
    const fs::path archive = folder / "BACKUP" / "bench.ZIP";
    Timed(out, [&] { out.rows = WriteBackupArchive(folder, archive); });
    out.note = std::to_string(fs::file_size(archive) >> 20) + " MB archive";
    const fs::path bare = folder.parent_path() / (folder.filename().string() + "-bare.zip");
    out.bare = Bare([&] { BareZip(folder, BackupEntryNames(folder), bare); });
    fs::remove(bare);
  } else if (job == "restore") {
    std::map<std::string, std::string> keys = {{"sys", MachineKey()}, {"sysbk", NetworkKey()}};
    for (const std::string& code : {std::string(kAgencyCode), std::string(kReceiving)})
      keys["DBS/" + code] = o.Password(code);
    o.CloseEverything();
    const fs::path archive = folder / "BACKUP" / "bench.ZIP";
    WriteBackupArchive(folder, archive);
    for (auto it = keys.begin(); it != keys.end();)
      it = fs::exists(folder / it->first) ? std::next(it) : keys.erase(it);
    Timed(out, [&] {
      const RestoreOutcome r = RestoreBackupArchive(folder, archive);
      if (r.status != RestoreOutcome::Restored) throw std::runtime_error("restore refused: " + r.message);
      out.rows = r.count;
    });
    const fs::path scratch = folder.parent_path() / (folder.filename().string() + "-bare");
    out.bare = Bare([&] { BareUnzip(archive, scratch, keys); });
    fs::remove_all(scratch);
  } else if (job == "transfer-out") {
    const TransferOutRequest r = TenthOfStaff(o);
    Timed(out, [&] { out.rows = static_cast<int64_t>(TransferOut(o, r)); });
  } else if (job == "transfer-in") {
    TransferOut(o, TenthOfStaff(o));
    o.Agency(kReceiving);
    Timed(out, [&] {
      const TransferFile file =
          OpenTransferFile(o.dm, folder / "EXPDATA" / TransferFileName(kAgencyCode, kReceiving), kTransferPassword);
      const TransferInRun run = RunTransferIn(o.dm, file, month, {}, o.progress);
      out.rows = static_cast<int64_t>(run.posted);
    });
  } else if (job == "delete-month") {
    // The bare deletes run on a second copy of the agency.
    const fs::path agency = folder / "DBS" / kAgencyCode;
    const fs::path copy = agency.string() + ".bare";
    fs::copy_file(agency, copy, fs::copy_options::overwrite_existing);
    const std::string password = o.Password(kAgencyCode);
    Timed(out, [&] {
      const MonthDeletionResult r = DeleteMonth(db, month, o.progress);
      if (r.failed) throw std::runtime_error("month deletion failed: " + r.error);
      out.rows = r.deleted;
    });
    o.dm.CloseMainDatabases();
    Db bare(copy.string(), password);
    std::vector<std::pair<std::string, int64_t>> keys;
    {
      Stmt st = bare.Prepare("select HIDNO, Hno from HIST where HPRDT = :m");
      st.Bind(":m", month.text());
      while (st.Step()) keys.emplace_back(st.Text(0), st.Int(1));
    }
    out.bare = Bare([&] {
      Transaction tx(bare);
      Stmt del = bare.Prepare("delete from HIST where HIDNO = :id and Hno = :hno");
      for (const auto& [id, hno] : keys) {
        del.Reset();
        del.Bind(":id", id).Bind(":hno", hno);
        del.Run();
      }
      tx.Commit();
    });
  } else if (job == "rebuild") {
    Timed(out, [&] {
      const RebuildAllResult r = RebuildAll(o.dm, o.progress);
      if (!r.failure.empty()) throw std::runtime_error("rebuild failed: " + r.failure);
      out.rows = r.persons;
    });
  } else if (job == "rebuild-former") {
    // The former way, beside it: the same archive, then one transaction per
    // person. Beyond the first kFormerPersons the time is extrapolated.
    Timed(out, [&] {
      const std::string agency = o.session.agencyCode;
      o.dm.CloseMainDatabases();
      o.dm.sysdb().Close();
      const Stopwatch archive;
      WriteBackupArchive(folder, folder / ProposedBackupName(o.clock.Now()));
      const Took archived = archive.Now();
      o.dm.KeySystemDatabase(MachineKey());
      const std::optional<AgencyDatabase> entry = o.dm.GetAgencyDatabase(agency);
      o.dm.SwitchMainDatabase(entry->path, entry->password);
      Db& main = o.dm.Database1();
      std::vector<std::string> ids;
      {
        Stmt st = main.Prepare("SELECT * FROM PERC ");
        while (st.Step()) ids.push_back(st.Text("PIDNO"));
      }
      const size_t measured = std::min(ids.size(), kFormerPersons);
      const Stopwatch loop;
      for (size_t i = 0; i < measured; ++i) {
        Transaction tx(main);
        RefreshPersonFromHistory(main, ids[i]);
        tx.Commit();
      }
      const Took looped = loop.Now();
      out.rows = static_cast<int64_t>(ids.size());
      if (measured < ids.size()) {
        const double scale = static_cast<double>(ids.size()) / static_cast<double>(measured);
        out.extrapolated = Took{archived.wall + looped.wall * scale, archived.cpu + looped.cpu * scale};
        out.note = "first " + std::to_string(measured) + " persons measured, the rest extrapolated";
      }
    });
    if (out.extrapolated.wall > 0) out.took = out.extrapolated;
  } else if (job == "explain") {
    const std::string idno =
        db.QueryText(
              "select HIDNO from HIST where HIDNO in (select HIDNO from HIST where HPRDT = :m) group by HIDNO "
              "order by count(*) desc, HIDNO limit 1",
              {{":m", month.text()}})
            .value_or("");
    Timed(out, [&] {
      const PersonExplanation x = ExplainPersonMonth(o.calc, month, idno);
      out.rows = static_cast<int64_t>(x.entries.size());
    });
  } else if (job == "cases") {
    // As the case list command reads them.
    Timed(out, [&] {
      PrepareReportMonth(o.dm, o.calc, month, o.prompter, o.progress);
      int64_t total = 0;
      for (const CaseRecord& k : ReadCases(db, "")) {
        Stmt ev = db.Prepare("select * from NUR_HIST where SN = :sn and HPRDT <= :prdt order by HNO desc");
        ev.Bind(":sn", k.SN).Bind(":prdt", month.text());
        if (!ev.Step()) continue;
        Stmt cl = db.Prepare("select * from NUR_CLIST where SN = :sn order by CREAL_PRDT, CSTDT");
        cl.Bind(":sn", k.SN);
        while (cl.Step()) total += cl.Int("CREAL");
        ++out.rows;
      }
      if (total < 0) out.note = "negative total";
    });
  } else {
    throw std::runtime_error("no job " + job);
  }
  return out;
}

int RunOne(int persons, const std::string& job, const fs::path& results, int argc, char** argv) {
  std::unique_ptr<QApplication> app;
  if (NeedsQt(job)) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
  }
  const fs::path folder = DataDir() / ("ops-work-" + std::to_string(persons));
  CopyFolder(Installation(persons), folder);
  const Outcome r = RunJob(job, folder);
  std::ofstream f(results, std::ios::app);
  f << persons << ' ' << job << ' ' << r.took.wall << ' ' << r.took.cpu << ' ' << r.peakKb << ' ' << r.beforeKb << ' '
    << r.rows << ' ' << r.bare.wall << ' ' << r.bare.cpu << ' ' << r.note << '\n';
  fs::remove_all(folder);
  return 0;
}

// ---- The table --------------------------------------------------------------------------

struct Line {
  double wall = 0, cpu = 0, bareWall = 0, bareCpu = 0;
  long peakKb = 0, beforeKb = 0;
  int64_t rows = 0;
  int rounds = 0;
  std::string note;
};

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

}  // namespace

const char* const kUsage =
    "usage: bench_ops [--sizes N,N] [--jobs a,b] [--rounds R]\n  every job a clerk or the IT staff starts, on "
    "installations of 5,000 and 100,000 persons\n";

int main(int argc, char** argv) {
  if (wm::AnsweredHelp(argc, argv, kUsage)) return 0;
  try {
    if (argc >= 5 && std::string(argv[1]) == "--run") return RunOne(std::stoi(argv[2]), argv[3], argv[4], argc, argv);
    std::vector<int> sizes = {5000, 100000};
    std::vector<std::string> jobs = kJobs;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string a = argv[i];
      if (a == "--sizes") {
        sizes.clear();
        for (const std::string& s : Split(argv[i + 1])) sizes.push_back(std::stoi(s));
      } else if (a == "--jobs") {
        jobs = Split(argv[i + 1]);
      } else if (a == "--rounds") {
        rounds = std::max(1, std::stoi(argv[i + 1]));
      } else {
        fprintf(stderr, "usage: bench_ops [--sizes N,N] [--jobs a,b] [--rounds R]\n");
        return 2;
      }
    }
    fs::create_directories(DataDir());
    if (!fs::exists(SalaFile()) && !InChild([] { WriteSala(SalaFile()); })) return 1;
    std::map<int, double> megabytes;
    for (int persons : sizes) {
      if (!fs::exists(AgencyFile(persons))) {
        printf("generating an agency of %d persons in %s ...\n", persons, DataDir().c_str());
        if (!InChild([persons] { WriteAgency(AgencyFile(persons), persons); })) return 1;
      }
      if (!fs::exists(Installation(persons))) {
        printf("preparing the installation of %d persons ...\n", persons);
        if (!InChild([persons] { PrepareInstallation(persons); })) return 1;
      }
      megabytes[persons] = fs::file_size(Installation(persons) / "DBS" / kAgencyCode) / 1e6;
    }
    const fs::path results = DataDir() / ("ops-results-" + std::to_string(::getpid()));
    fs::remove(results);
    std::map<std::pair<int, std::string>, Line> lines;
    for (const std::string& job : jobs) {
      // The former rebuild takes minutes a round: measured once.
      const int jobRounds = job == "rebuild-former" ? 1 : rounds;
      for (int persons : sizes) {
        printf("  %-14s %7d persons, %d round%s ...\n", job.c_str(), persons, jobRounds, jobRounds > 1 ? "s" : "");
        fflush(stdout);
        for (int round = 0; round < jobRounds; ++round)
          if (!RunSelf(argv[0], {"--run", std::to_string(persons), job, results.string()}))
            fprintf(stderr, "bench_ops: %s at %d persons failed\n", job.c_str(), persons);
      }
    }
    {
      // Each figure is the median of the rounds (time, cpu, bare time and
      // bare cpu each on its own); the peak is the highest of them.
      std::map<std::pair<int, std::string>, std::vector<Line>> runs;
      std::ifstream in(results);
      std::string text;
      while (std::getline(in, text)) {
        std::istringstream s(text);
        int persons = 0;
        std::string job;
        Line l;
        s >> persons >> job >> l.wall >> l.cpu >> l.peakKb >> l.beforeKb >> l.rows >> l.bareWall >> l.bareCpu;
        std::getline(s, l.note);
        runs[{persons, job}].push_back(l);
      }
      for (auto& [key, v] : runs) {
        auto median = [&](double Line::*field) {
          std::vector<double> x;
          for (const Line& l : v) x.push_back(l.*field);
          std::sort(x.begin(), x.end());
          return x[x.size() / 2];
        };
        Line m = v.front();
        m.wall = median(&Line::wall);
        m.cpu = median(&Line::cpu);
        m.bareWall = median(&Line::bareWall);
        m.bareCpu = median(&Line::bareCpu);
        for (const Line& l : v)
          if (l.peakKb - l.beforeKb > m.peakKb - m.beforeKb) {
            m.peakKb = l.peakKb;
            m.beforeKb = l.beforeKb;
          }
        m.rounds = static_cast<int>(v.size());
        lines[key] = m;
      }
    }
    fs::remove(results);

    printf("\njobs on the generated agency (work month %s); agency file", kMonth);
    for (int persons : sizes) printf("  %d persons %.0f MB", persons, megabytes[persons]);
    printf(
        "\nmedian of %d rounds (the former rebuild: one); peak: resident memory the job added (MB, highest round);\n"
        "ratio: wall time over its bare limit in the same process; growth: from the first size to the second, wall "
        "and cpu\n",
        rounds);
    printf("%-14s", "job");
    for (int persons : sizes)
      printf(" | %7d: %7s %7s %7s %6s %7s %6s", persons, "rows", "s", "cpu s", "peakMB", "bare s", "ratio");
    if (sizes.size() == 2) printf(" | %6s %6s", "growth", "cpu");
    printf("\n");
    for (const std::string& job : jobs) {
      printf("%-14s", job.c_str());
      for (int persons : sizes) {
        auto it = lines.find({persons, job});
        if (it == lines.end()) {
          printf(" | %7s  %7s %7s %7s %6s %7s %6s", "", "failed", "", "", "", "", "");
          continue;
        }
        const Line& l = it->second;
        char bare[16] = "-", ratio[16] = "-";
        if (l.bareWall > 0) {
          snprintf(bare, sizeof bare, "%.3f", l.bareWall);
          snprintf(ratio, sizeof ratio, "%.2fx", l.wall / l.bareWall);
        }
        printf(" | %7s  %7lld %7.3f %7.3f %6.1f %7s %6s", "", static_cast<long long>(l.rows), l.wall, l.cpu,
               (l.peakKb - l.beforeKb) / 1024.0, bare, ratio);
      }
      if (sizes.size() == 2) {
        auto a = lines.find({sizes[0], job}), b = lines.find({sizes[1], job});
        if (a != lines.end() && b != lines.end() && a->second.wall > 0)
          printf(" | %5.1fx %5.1fx", b->second.wall / a->second.wall, b->second.cpu / std::max(a->second.cpu, 1e-6));
      }
      printf("\n");
    }
    for (const auto& [key, l] : lines)
      if (!l.note.empty() && l.note != " ") printf("  %s at %d: %s\n", key.second.c_str(), key.first, l.note.c_str());
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "bench_ops: %s\n", e.what());
    return 1;
  }
}
