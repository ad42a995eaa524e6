#include "calc/CalcDM1.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "calc/CalcErrors.h"
#include "calc/ChangeList.h"
#include "calc/MonthlyList.h"
#include "calc/SelfPaymentList.h"
#include "common/Errors.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "common/Text.h"

namespace wm {
namespace {

constexpr const char* kProgressCaption = "本月資料計算中";

// The page cache of the month's computation. The history pass reads each
// person's rows together, and they lie on pages written months apart, so the
// pass reads each page from the file once only when the whole file fits in
// the cache; then the result tables' pages also stay in memory until the
// commit. A file of up to 32 MB (about 20,000 persons) gets a cache of its
// size for the computation. A larger one keeps the connection's cache: a
// bounded cache cannot hold what the pass reads again, and a larger one
// than the default only costs memory and the processor's own caches.
constexpr int64_t kMonthPageCacheMaxKib = 32 * 1024;

int64_t MonthPageCacheKib(Db& db) {
  const int64_t bytes =
      db.QueryInt("PRAGMA page_count").value_or(0) * db.QueryInt("PRAGMA page_size").value_or(4096);
  const int64_t kib = bytes / 1024 + bytes / 1024 / 8 + 1024;  // room for the result tables' new pages
  return bytes / 1024 <= kMonthPageCacheMaxKib ? kib : 0;
}

// The main-database statements of the computation.
// The history view: every row up to the month, each person's rows together.
// The index on (HIDNO, HNO) gives this order without a sort; each person's
// rows are then turned newest first in memory.
// The history pass: the columns the computation reads (kHistComputedColumns),
// each person's rows together, oldest first.
const std::string kHistoryView =
    std::string("SELECT ") + kHistComputedColumns + " FROM HIST WHERE HPRDT <= :PRDT ORDER BY HIDNO, HNO";
constexpr const char* kHistoryCount = "SELECT COUNT(*) FROM HIST WHERE HPRDT <= :PRDT";
constexpr const char* kNameAndBirth = "SELECT pname,pbird FROM perc where pidno = :pidno";
constexpr const char* kSumMonthly =
    "SELECT SUM(MADDS),SUM(MQUIT),SUM(MNOWS),SUM(SUM_MREAL),SUM(SUM_MSMON),SUM(SUM_MDMON)\nFROM MONTHLY\nWHERE "
    "MKIND = :KIND";
constexpr const char* kSumClist = "SELECT COUNT(*),SUM(CREAL),SUM(CSMON),SUM(CDMON) FROM CLIST\nWHERE CKIND = :KIND";
constexpr const char* kSumNurClist =
    "SELECT COUNT(*),SUM(CREAL),SUM(CSMON),SUM(COMON) FROM NUR_CLIST\nWHERE CKIND = :KIND";
constexpr const char* kMoneyRow = "SELECT * FROM MONEY WHERE MPRDT = :PRDT AND MKIND = :KIND";

const char* const kCategories[] = {"1", "2", "3"};

// Finishes the progress window however the computation ends.
class ProgressScope {
 public:
  ProgressScope(Progress& p, int64_t total) : p_(p) { p_.Start(kProgressCaption, total); }
  ~ProgressScope() {
    try {
      p_.Finish();
    } catch (...) {
    }
  }

 private:
  Progress& p_;
};

void WriteClist(Db& db, const std::vector<const std::vector<ClistRow>*>& lists) {
  Stmt st = db.Prepare(
      "insert into CLIST (CPRDT, CIDNO, CNAME, CUPDK, CADDK, CBIRD, CLEVK1, CLEVE1, CLEVK2, CLEVE2, CLEVM, CDAYS, "
      "CREAL, CSMON, CDMON, CDATE, CNOTE1, CNOTE2, CNOTE3, CKIND) values (:CPRDT, :CIDNO, :CNAME, :CUPDK, :CADDK, "
      ":CBIRD, :CLEVK1, :CLEVE1, :CLEVK2, :CLEVE2, :CLEVM, :CDAYS, :CREAL, :CSMON, :CDMON, :CDATE, :CNOTE1, :CNOTE2, "
      ":CNOTE3, :CKIND)");
  for (const auto* list : lists)
    for (const ClistRow& r : *list) {
      st.Bind(":CPRDT", r.CPRDT)
          .Bind(":CIDNO", r.CIDNO)
          .Bind(":CNAME", r.CNAME)
          .Bind(":CUPDK", r.CUPDK)
          .Bind(":CADDK", r.CADDK)
          .Bind(":CBIRD", r.CBIRD)
          .Bind(":CLEVK1", r.CLEVK1)
          .Bind(":CLEVE1", r.CLEVE1)
          .Bind(":CLEVK2", r.CLEVK2)
          .Bind(":CLEVE2", r.CLEVE2)
          .Bind(":CLEVM", r.CLEVM)
          .Bind(":CDAYS", r.CDAYS)
          .Bind(":CREAL", r.CREAL)
          .Bind(":CSMON", r.CSMON)
          .Bind(":CDMON", r.CDMON)
          .Bind(":CDATE", r.CDATE)
          .Bind(":CNOTE1", r.CNOTE1)
          .Bind(":CNOTE2", r.CNOTE2)
          .Bind(":CNOTE3", r.CNOTE3)
          .Bind(":CKIND", r.CKIND);
      st.Run();
      st.Reset();
    }
}

std::string QuoteColumn(const std::string& name) {
  return "[" + name + "]";
}

}  // namespace

// ---------------------------------------------------------------- connections

TCalcDM1::TCalcDM1(std::string salaPath) : salaPath_(std::move(salaPath)) {}

TCalcDM1::~TCalcDM1() = default;

void TCalcDM1::SwitchMainDatabase(const std::string& path, const std::string& password) {
  CloseMainDatabase();
  try {
    KeyAndVacuum(main_, path, password);
  } catch (...) {
    main_.Close();
    throw;
  }
}

void TCalcDM1::CloseMainDatabase() {
  main_.Close();
}

Db& TCalcDM1::MainDb() {
  if (!main_.IsOpen()) throw DbError("no main database is open", 21);
  return main_;
}

Db& TCalcDM1::SalaDb() {
  if (!sala_.IsOpen()) sala_.Open(salaPath_, Db::ReadOnly);
  return sala_;
}

void TCalcDM1::OpenSalaDatabase(const std::string& path) {
  CloseSalaDatabase();
  salaPath_ = path;
}

void TCalcDM1::CloseSalaDatabase() {
  sala_.Close();
  salary_.Clear();
  salaryLoaded_ = false;
  spare_.Clear();
  spareLoaded_ = false;
}

bool TCalcDM1::HasSalaOri() {
  return SalaDb().TableExists("salaORI");
}

// ---------------------------------------------------------------- salary-point view

void TCalcDM1::SetWorkingTable(SalaTableName table) {
  if (table == working_) return;
  std::swap(salary_, spare_);
  std::swap(salaryLoaded_, spareLoaded_);
  working_ = table;
}

const SalaryTable& TCalcDM1::Salary() {
  if (!salaryLoaded_) ReloadSalaryTable();
  return salary_;
}

void TCalcDM1::ReloadSalaryTable() {
  salaryLoaded_ = false;
  salary_.Load(SalaDb(), working_);
  salaryLoaded_ = true;
}

Amounts TCalcDM1::PeriodContribution(const SalaryPoint& p, const std::string& s, const std::string& e) {
  return wm::PeriodContribution(Salary(), p, s, e);
}

Amounts TCalcDM1::PeriodContributionSelfPaid(const SalaryPoint& p, const std::string& s, const std::string& e) {
  return wm::PeriodContributionSelfPaid(Salary(), p, s, e);
}

Amounts TCalcDM1::PeriodDifference(const SalaryPoint& oldPoint, const SalaryPoint& newPoint, const std::string& s,
                                   const std::string& e) {
  return wm::PeriodDifference(Salary(), oldPoint, newPoint, s, e);
}

Amounts TCalcDM1::PeriodDifferenceSelfPaid(const SalaryPoint& oldPoint, const SalaryPoint& newPoint,
                                           const std::string& s, const std::string& e) {
  return wm::PeriodDifferenceSelfPaid(Salary(), oldPoint, newPoint, s, e);
}

// ---------------------------------------------------------------- monthly computation

void TCalcDM1::ComputeMonth(const WorkMonth& month, Prompter& prompter, Progress& progress) {
  ComputeMonth(month, prompter, progress, true);
}

void TCalcDM1::ComputeMonth(const WorkMonth& month, Prompter& prompter, Progress& progress, bool readSalary) {
  Db& db = MainDb();
  TransactionIfNone tx(db);

  if (readSalary || !salaryLoaded_) ReloadSalaryTable();
  ProgressScope progressScope(progress, HistoryRowCount(month));
  CodeTexts codes;
  codes.Load(db);

  Stmt perc = db.Prepare(kNameAndBirth);
  std::string cachedIdno;
  NameAndBirth cachedPerson;
  auto person = [&](const std::string& idno) {
    if (idno != cachedIdno) {
      cachedPerson = {};
      perc.Reset();
      perc.Bind(":pidno", idno);
      if (perc.Step()) cachedPerson = {perc.Text(0), perc.Text(1)};
      perc.Reset();
      cachedIdno = idno;
    }
    return cachedPerson;
  };
  MonthComputation work(salary_, codes, month, person);
  ForEachPersonHistory(month, progress, [&](const std::vector<HistRow>& rows) { work.AddPerson(rows); });

  // The result tables are emptied only after the history pass: emptying them
  // first fills the page cache with the changed pages (deleted content is
  // overwritten), and the pass would then read the history through what is
  // left of the cache.
  for (const char* table : {"MONTHLY", "MONTHLYD", "CLIST", "TNOW", "NUR_CLIST"})
    db.Exec(std::string("DELETE FROM ") + table);
  work.list().Write(db);
  WriteClist(db, work.ChangeRows());
  for (const std::string& m : work.Messages()) prompter.ShowMessage(m);

  BuildSelfPaymentList(month, CaseNumbersUpTo(db, month), prompter);

  tx.Commit();
}

int64_t TCalcDM1::HistoryRowCount(const WorkMonth& month) {
  return MainDb().QueryInt(kHistoryCount, {{":PRDT", month}}).value_or(0);
}

void TCalcDM1::ForEachPersonHistory(const WorkMonth& month, Progress& progress,
                                    const std::function<void(const std::vector<HistRow>&)>& work) {
  Stmt hist = MainDb().Prepare(kHistoryView);
  hist.Bind(":PRDT", month);
  const HistColumns cols(hist, HistColumns::Set::Computed);
  // Each row is read into its place at the end of the person's rows; only the
  // first row of the next person moves, to the front of the emptied list.
  std::vector<HistRow> rows;
  HistRow next;
  bool have = hist.Step();
  if (have) cols.Read(hist, next);
  while (have) {
    rows.clear();
    rows.push_back(std::move(next));
    progress.Step(1);
    while ((have = hist.Step())) {
      cols.Read(hist, rows.emplace_back());
      if (rows.back().HIDNO != rows.front().HIDNO) {
        next = std::move(rows.back());
        rows.pop_back();
        break;
      }
      progress.Step(1);
    }
    std::reverse(rows.begin(), rows.end());  // newest first
    work(rows);
  }
}

void TCalcDM1::BuildSelfPaymentList(const WorkMonth& month, const std::vector<std::string>& caseNumbers,
                                    Prompter& prompter) {
  SelfPaymentList(MainDb(), Salary(), month, prompter).Run(caseNumbers);
}

// ---------------------------------------------------------------- MONEY and TNOW

void TCalcDM1::FillMoney(const WorkMonth& month) {
  Db& db = MainDb();
  TransactionIfNone tx(db);
  for (const char* kind : kCategories) {
    const Params key = {{":PRDT", month}, {":KIND", kind}};
    if (!db.Exists(kMoneyRow, key))
      db.Exec(
          "insert into MONEY (MPRDT, MKIND, MSRMONY, MSSMONY, MSDMONY, MLRMONY, MLSMONY, MLDMONY, MNSMONY) values "
          "(:PRDT, :KIND, 0, 0, 0, 0, 0, 0, 0)",
          key);

    int64_t mm[3] = {0, 0, 0}, mc[3] = {0, 0, 0}, mns = 0;
    {
      Stmt a = db.Prepare(kSumMonthly);
      a.Bind(":KIND", kind);
      if (a.Step())
        for (int i = 0; i < 3; ++i) mm[i] = a.Int(3 + i);  // NULL (no rows) reads 0
    }
    {
      Stmt b = db.Prepare(kSumClist);
      b.Bind(":KIND", kind);
      if (b.Step() && b.Int(0) > 0)
        for (int i = 0; i < 3; ++i) mc[i] = b.Int(1 + i);
    }
    {
      Stmt d = db.Prepare(kSumNurClist);
      d.Bind(":KIND", kind);
      if (d.Step() && d.Int(0) > 0) mns = d.Int(2);
    }
    db.Exec(
        "update MONEY set MMRMONY = :MMR, MMSMONY = :MMS, MMDMONY = :MMD, MCRMONY = :MCR, MCSMONY = :MCS, MCDMONY = "
        ":MCD, MNSMONY = :MNS where MPRDT = :PRDT and MKIND = :KIND",
        {{":MMR", mm[0]},
         {":MMS", mm[1]},
         {":MMD", mm[2]},
         {":MCR", mc[0]},
         {":MCS", mc[1]},
         {":MCD", mc[2]},
         {":MNS", mns},
         {":PRDT", month},
         {":KIND", kind}});
    // (E) follows the new (A), (B) and (D) at once, so that a rerun after a
    // change never leaves the payable totals of the previous run.
    WriteMoneyTotals(month, kind);
    FillTnow(kind);
  }
  tx.Commit();
}

void TCalcDM1::WriteMoneyTotals(const WorkMonth& month, const std::string& kind) {
  Db& db = MainDb();
  std::optional<MoneyRow> m = ReadMoney(month, kind);
  if (!m) return;
  const int64_t mlr = m->MLSMONY + m->MLDMONY;
  const int64_t mss = m->MNSMONY + m->MLSMONY + m->MMSMONY + m->MCSMONY;
  const int64_t msd = m->MCDMONY + m->MLDMONY + m->MMDMONY;
  db.Exec(
      "update MONEY set MLRMONY = :MLR, MSSMONY = :MSS, MSDMONY = :MSD, MSRMONY = :MSR where MPRDT = :PRDT and "
      "MKIND = :KIND",
      {{":MLR", mlr}, {":MSS", mss}, {":MSD", msd}, {":MSR", mss + msd}, {":PRDT", month}, {":KIND", kind}});
}

void TCalcDM1::FillTnow(const std::string& kind) {
  Db& db = MainDb();
  // Columns by position: TKIND, then TN1, TS1, TN2, TS2 ...
  const std::vector<std::string> columns = db.Columns("TNOW");
  const size_t pairs = columns.empty() ? 0 : (columns.size() - 1) / 2;

  std::vector<std::pair<int64_t, int64_t>> counts;  // mnows, sum_mreal, highest point first
  {
    Stmt st = db.Prepare("select mlev1,mnows,sum_mreal from monthly where mkind = :KIND order by mlev1 desc");
    st.Bind(":KIND", kind);
    while (st.Step() && counts.size() < pairs) counts.emplace_back(st.Int(1), st.Int(2));
  }

  db.Exec("delete from TNOW where TKIND = :KIND", {{":KIND", kind}});
  std::string names = QuoteColumn(columns.at(0)), values = ":TKIND";
  for (size_t k = 0; k < counts.size(); ++k) {
    names += ", " + QuoteColumn(columns[1 + 2 * k]) + ", " + QuoteColumn(columns[2 + 2 * k]);
    values += ", :N" + std::to_string(k) + ", :S" + std::to_string(k);
  }
  Stmt ins = db.Prepare("insert into TNOW (" + names + ") values (" + values + ")");
  ins.Bind(":TKIND", kind);
  for (size_t k = 0; k < counts.size(); ++k) {
    ins.Bind(":N" + std::to_string(k), counts[k].first);
    ins.Bind(":S" + std::to_string(k), counts[k].second);
  }
  ins.Run();
}

// ---------------------------------------------------------------- staleness

bool TCalcDM1::IsMonthCurrent(const WorkMonth& month) {
  std::optional<std::string> dirty =
      MainDb().QueryText("select Dirty from Dirty where DPRDT = :PRDT", {{":PRDT", month}});
  return dirty && *dirty == "F";
}

void TCalcDM1::MarkMonthCurrent(const WorkMonth& month) {
  Db& db = MainDb();
  MarkMonthsStale(db);
  db.Exec("update Dirty set Dirty = 'F' where DPRDT = :PRDT", {{":PRDT", month}});
  // The template carries the Dirty rows; a month beyond them gets its own.
  if (db.Changes() == 0) db.Exec("insert into Dirty (DPRDT, Dirty) values (:PRDT, 'F')", {{":PRDT", month}});
}

bool TCalcDM1::MakeMonthCurrent(const WorkMonth& month, Prompter& prompter, Progress& progress) {
  Db& db = MainDb();
  if (IsMonthCurrent(month)) return false;
  try {
    ReloadSalaryTable();
  } catch (const std::exception&) {
    std::throw_with_nested(UserError(calc_msg::kDataMayBeWrong));
  }
  if (!salary_.Covers(month.FirstDay())) throw UserError(calc_msg::kNoSalaryTable);
  try {
    std::optional<PageCacheScope> cache;
    if (const int64_t kib = MonthPageCacheKib(db)) cache.emplace(db, kib);
    Transaction tx(db);
    ComputeMonth(month, prompter, progress, false);  // the table was just read
    FillMoney(month);
    MarkMonthCurrent(month);
    tx.Commit();
  } catch (const std::exception&) {
    std::throw_with_nested(UserError(calc_msg::kDataMayBeWrong));
  }
  return true;
}

// ---------------------------------------------------------------- MONEY rows

std::optional<MoneyRow> TCalcDM1::ReadMoney(const WorkMonth& month, const std::string& kind) {
  Stmt st = MainDb().Prepare(kMoneyRow);
  st.Bind(":PRDT", month).Bind(":KIND", kind);
  if (!st.Step()) return std::nullopt;
  return ReadMoneyRow(st);
}

std::vector<MoneyRow> TCalcDM1::ReadMoney(const WorkMonth& month) {
  return ReadMoneyRows(MainDb(), month);
}

void TCalcDM1::SetCarryOver(const WorkMonth& month, const std::string& kind, int64_t employee, int64_t government,
                            const std::string& note) {
  Db& db = MainDb();
  TransactionIfNone tx(db);
  if (!db.Exists(kMoneyRow, {{":PRDT", month}, {":KIND", kind}})) throw UserError(calc_msg::kRunReportsFirst);
  // The note goes into the declaration: a new one must be text it can carry
  // (a stored one, as back pay passes it on, is taken as it is).
  const std::string stored = db.QueryText("SELECT MLNOTE FROM MONEY WHERE MPRDT = :PRDT AND MKIND = :KIND",
                                          {{":PRDT", month}, {":KIND", kind}})
                                 .value_or("");
  if (note != stored) CheckEnteredText(note, "上月欠溢繳說明原因", true);
  db.Exec("update MONEY set MLSMONY = :MLS, MLDMONY = :MLD, MLNOTE = :NOTE where MPRDT = :PRDT and MKIND = :KIND",
          {{":MLS", employee}, {":MLD", government}, {":NOTE", note}, {":PRDT", month}, {":KIND", kind}});
  WriteMoneyTotals(month, kind);
  tx.Commit();
}

}  // namespace wm
