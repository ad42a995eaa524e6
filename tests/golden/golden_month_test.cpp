// The golden month: a small agency built from the change files in
// tests/golden/input through the change-file poster, three work months
// computed, and everything the months produce compared byte for byte with the
// text files in tests/golden/expected.
//
//   input/YYYMM.csv           change files, posted in file-name order, each in
//                             work month YYYMM (the clock reads the 5th of the
//                             month after, so case numbers are fixed)
//   expected/YYYMM/*.txt ...  the computed month 11303, 11304 (with back pay of
//                             the salary adjustment of 113-01-01) and 11305
//
// WINMIRL_GOLDEN_UPDATE=1 writes the expected files from the present code
// instead of comparing (scripts/golden --update); review the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calc/BackPay.h"
#include "calc/CalcDM1.h"
#include "calc/ExplainMonth.h"
#include "cli/ChangeCsv.h"
#include "cli/ExplainCommands.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "declaration/DeclarationReader.h"
#include "declaration/DeclarationWriter.h"
#include "reports/ContributionList.h"
#include "reports/DetailReports.h"
#include "reports/ReportData.h"
#include "reports/Rosters.h"
#include "store/Db.h"
#include "store/Schema.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;

namespace {

const fs::path kGolden = fs::path(WM_SOURCE_DIR) / "tests" / "golden";
// The agency may employ military staff (tenth character Q).
const std::string kGoldenAgency = test::kMilitaryAgency;
const char* const kCategories[] = {"1", "2", "3"};

// One output file of a month: its name inside expected/YYYMM and its text.
using MonthFiles = std::map<std::string, std::string>;

// ---- The salary-point table --------------------------------------------------

// Sala: the amounts of 100 to 112, and 3% more from 113-01-01 (the pay
// adjustment); salaORI: the amounts of 100 to 112 for both periods, the table
// before the adjustment. Categories 1 and 2 have kinds 1 and 2 at points 0190
// to 0220, category 3 kind 3 at 0100 and 0110.
void WriteSalaryTables(const fs::path& salaFile) {
  Db sala(salaFile.string(), "", Db::ReadWrite);
  schema::CreateSalaTable(sala, "salaORI");
  Transaction tx(sala);
  sala.Exec("delete from Sala");
  auto add = [&](bool original, const char* from, const char* to, const char* kind, const char* levk, const char* leve,
                 int64_t slevm) {
    const int64_t real = slevm * 2 * 15 / 100;
    const int64_t own = real * 35 / 100;
    const std::string insert = std::string("insert into ") + (original ? "salaORI" : "Sala") +
                               " (Ssdat, Sedat, Slevk, Sleve, Slevm, Srate, Ssrat, Sorat, Ssmon, Somon, Sreal, Skind)"
                               " values (:s, :e, :k, :l, :m, 15.0, 35, 65, :own, :gov, :real, :kind)";
    sala.Exec(insert, {{":s", from},
                       {":e", to},
                       {":k", levk},
                       {":l", leve},
                       {":m", slevm},
                       {":own", own},
                       {":gov", real - own},
                       {":real", real},
                       {":kind", kind}});
  };
  struct Point {
    const char* kind;
    const char* levk;
    const char* leve;
    int64_t slevm;
  };
  std::vector<Point> points;
  for (const char* kind : {"1", "2"})
    for (const char* levk : {"1", "2"}) {
      points.push_back({kind, levk, "0190", 20000});
      points.push_back({kind, levk, "0200", 21000});
      points.push_back({kind, levk, "0210", 22000});
      points.push_back({kind, levk, "0220", 23000});
    }
  points.push_back({"3", "3", "0100", 18000});
  points.push_back({"3", "3", "0110", 19000});
  for (const Point& p : points) {
    add(false, "1000101", "1121231", p.kind, p.levk, p.leve, p.slevm);
    add(false, "1130101", "1201231", p.kind, p.levk, p.leve, p.slevm * 103 / 100);
    add(true, "1000101", "1121231", p.kind, p.levk, p.leve, p.slevm);
    add(true, "1130101", "1201231", p.kind, p.levk, p.leve, p.slevm);
  }
  tx.Commit();
}

// ---- Text of the tables -------------------------------------------------------

// The rows of a query, one line each: a header line of the column names, then
// the values separated by '|' (NULL and empty text alike as nothing).
std::string TableText(Db& db, const std::string& sql, const Params& params = {}) {
  Stmt st = db.Prepare(sql);
  st.BindAll(params);
  std::string out = "# " + sql + "\n";
  bool header = false;
  while (st.Step()) {
    if (!header) {
      for (int i = 0; i < st.ColumnCount(); ++i) out += (i ? "|" : "") + st.ColumnName(i);
      out += "\n";
      header = true;
    }
    for (int i = 0; i < st.ColumnCount(); ++i) out += (i ? "|" : "") + st.Text(i);
    out += "\n";
  }
  if (!header) out += "(no rows)\n";
  return out;
}

// CR LF line ends to LF; the caller checks that every line had its CR.
std::string WithLf(const std::string& text, const std::string& what) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << what << ": a line without CR LF at byte " << i;
    out += text[i];
  }
  return out;
}

// The categories a month's lists are printed for: those with persons,
// changes, cases or an amount payable (as the report commands choose them).
std::vector<std::string> ReportedCategories(TCalcDM1& calc, const std::string& month) {
  std::vector<std::string> kinds;
  for (const char* k : kCategories) {
    const PaymentAmounts a = ReadPaymentAmounts(calc.MainDb(), calc.ReadMoney(WorkMonth::Of(month), k), k);
    if (a.persons || a.changeCount || a.selfPaymentCount || a.payableTotal) kinds.push_back(k);
  }
  return kinds;
}

// The CSV text of tables exported together: one header row, then the rows of
// each table (their last column names the category), as the list commands
// write them; the byte-order mark is checked and left out, line ends as LF.
std::string ExportText(const std::vector<ReportTable>& tables, const std::string& what) {
  ReportTable all;
  if (!tables.empty()) all.headers = tables.front().headers;
  for (const auto& t : tables) all.rows.insert(all.rows.end(), t.rows.begin(), t.rows.end());
  std::string csv = CsvText(all);
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(csv.substr(0, 3), bom) << what;
  if (csv.rfind(bom, 0) == 0) csv.erase(0, 3);
  return WithLf(csv, what);
}

// ---- The golden agency -----------------------------------------------------------

class GoldenAgency {
 public:
  GoldenAgency() {
    WriteSalaryTables(f_.folder() / "sala");
    calc_ = std::make_unique<TCalcDM1>(f_.session().Resolve(fs::path("sala")).string());
    f_.dm().AddFollower(calc_.get());
    const AgencyOpenOutcome opened = f_.MakeAgency(kGoldenAgency);
    if (!opened.WorkAllowed()) throw std::runtime_error("the golden agency does not open");
  }
  ~GoldenAgency() { f_.dm().CloseMainDatabases(); }

  // Work month YYYMM on the 5th of the month after.
  void StartMonth(const std::string& month) {
    const std::string next = RocAddMonths(month + "01", 1);
    const std::optional<CivilDate> day = ToCivilDate(next.substr(0, 5) + "05");
    ASSERT_TRUE(day.has_value()) << month;
    f_.clock().Set(*day);
    ASSERT_FALSE(WorkMonthError(month, f_.clock()).has_value()) << month;
    f_.session().workMonth = WorkMonth::Of(month);
  }

  // Posts a change file in its work month, every row or none.
  void Post(const fs::path& file) {
    const std::string month = file.stem().string();
    StartMonth(month);
    const std::vector<cli::ChangeRow> rows = cli::ReadChangeRows(ReadWholeFile(file));
    ASSERT_TRUE(f_.dm().SalaryTableCovers(FirstOfMonth(month))) << month;
    const cli::PostReport report = cli::PostChangeRows(f_.dm(), rows);
    for (const cli::RowRefusal& r : report.refusals)
      ADD_FAILURE() << file.filename().string() << " row " << r.row << " " << r.idno << ": " << r.message;
    ASSERT_TRUE(report.refusals.empty());
    ASSERT_EQ(report.posted.size(), rows.size()) << file;
  }

  void Compute(const std::string& month) {
    StartMonth(month);
    NullProgress progress;
    ASSERT_TRUE(calc_->MakeMonthCurrent(WorkMonth::Of(month), f_.prompter(), progress)) << month;
  }

  // The report menu's option 5 in month: the back pay of every month from the
  // adjustment month to the month before, then the month itself.
  void ComputeWithBackPay(const std::string& month) {
    StartMonth(month);
    const BackPayOffer offer = GetBackPayOffer(*calc_, f_.clock());
    ASSERT_TRUE(offer.offered);
    const BackPayPeriod period = BackPayBounds(*offer.adjustmentMonth, WorkMonth::Of(month));
    NullProgress progress;
    RunBackPay(*calc_, offer, WorkMonth::Of(month), period, f_.prompter(), progress);
  }

  // Last month's over-payment, entered on the report screen.
  void EnterCarryOver(const std::string& month, const std::string& kind, int64_t employee, int64_t government,
                      const std::string& note) {
    calc_->SetCarryOver(WorkMonth::Of(month), kind, employee, government, note);
  }

  // Everything the computed month produces; backPay: the month computed
  // with back pay, whose DIFF rows and back-pay details are its own.
  MonthFiles Output(const std::string& month, bool backPay) {
    Db& db = calc_->MainDb();
    MonthFiles files;
    files["MONEY.txt"] = TableText(db, "select * from MONEY where MPRDT = :m order by MKIND", {{":m", month}});
    files["MONTHLY.txt"] = TableText(db, "select * from MONTHLY order by MKIND, MLEVM, MLEV1");
    files["MONTHLYD.txt"] = TableText(db, "select * from MONTHLYD order by MKIND, MIDNO, MLEVM");
    files["CLIST.txt"] =
        TableText(db, "select * from CLIST order by CKIND, CIDNO, CUPDK, CDATE, CADDK, CLEVE2, CDAYS, CREAL, CNOTE2");
    files["NUR_CLIST.txt"] = TableText(db, "select * from NUR_CLIST order by SN, CREAL_PRDT, CSTDT, CEDDT, CLEVE2");
    files["NUR_MAIN.txt"] = TableText(db,
                                      "select SN, IDNO, NAME, KIND, LEVK, LEVE, STDT, EDDT, RTNDT, POST, POST_STYM, "
                                      "EARLIER, EARLIER_YM, FINISHED, FINISHED_FLAG, FINISHED_YM from NUR_MAIN "
                                      "order by SN");
    if (backPay)
      files["DIFF.txt"] = TableText(db,
                                    "select * from DIFF order by DPRDT, DKIND, DIDNO, DDKIND, DLEVE, DLEVM, "
                                    "ORMONY, DRMONY");

    // The declaration file as written, decrypted, its Big5 shown as UTF-8.
    test::TempFolder out("wm_golden_decl");
    const fs::path file = WriteDeclarationFile(db, WorkMonth::Of(month), out.path());
    const std::string plain = DecryptDeclarationFile(ReadWholeFile(file), file.filename().string());
    try {
      const Declaration parsed = ParseDeclarationPlaintext(plain, kGoldenAgency, month);
      EXPECT_TRUE(parsed.warnings.empty()) << month;
    } catch (const std::exception& e) {
      ADD_FAILURE() << month << ": the declaration file does not check: " << e.what();
    }
    files["declaration.txt"] = "# " + file.filename().string() + "\n" + WithLf(Cp950ToUtf8(plain), "declaration");

    // The payment forms' bar codes and amounts, and the explanations.
    std::string barcodes;
    std::vector<ReportTable> rosters, detailTables, selfPayTables, backPayTables;
    for (const std::string& kind : ReportedCategories(*calc_, month)) {
      for (int copy = 1; copy <= 3; ++copy) {
        const ContributionListModel m = BuildContributionList(*calc_, {WorkMonth::Of(month), kind, kGoldenAgency, copy});
        barcodes += "kind " + kind + " copy " + std::to_string(copy) + "|" + m.barcodes.code1 + "|" + m.barcodes.code2 +
                    "|" + m.barcodes.code3 + "|" + m.totalInWords + "\n";
      }
      rosters.push_back(WithCategoryColumn(RosterTable(BuildRoster(db, WorkMonth::Of(month), kind, kGoldenAgency)), kind));
      detailTables.push_back(
          WithCategoryColumn(DetailChangeTable(BuildDetailList(db, WorkMonth::Of(month), kind, kGoldenAgency)), kind));
      selfPayTables.push_back(WithCategoryColumn(SelfPaymentTable(BuildSelfPaymentDetail(db, kind)), kind));
      if (backPay) backPayTables.push_back(WithCategoryColumn(BackPayTable(BuildBackPayDetail(db, kind)), kind));
    }
    files["barcodes.txt"] = barcodes;
    files["roster.csv"] = ExportText(rosters, "roster");
    files["details.csv"] = ExportText(detailTables, "details");
    files["selfpay.csv"] = ExportText(selfPayTables, "self-payment details");
    if (!backPayTables.empty()) files["backpay.csv"] = ExportText(backPayTables, "back-pay details");

    std::string explain;
    Stmt people = db.Prepare("select distinct CIDNO from CLIST order by CIDNO");
    std::vector<std::string> ids;
    while (people.Step()) ids.push_back(people.Text(0));
    for (const std::string& idno : ids)
      explain += cli::ExplanationJson(ExplainPersonMonth(*calc_, WorkMonth::Of(month), idno))
                     .Set("agency", kGoldenAgency)
                     .Text() +
                 "\n";
    files["explain.jsonl"] = explain;

    // What the computation told the clerk.
    std::string messages;
    for (const std::string& m : f_.prompter().messages) messages += m + "\n";
    files["messages.txt"] = messages;
    f_.prompter().messages.clear();
    return files;
  }

 private:
  test::AgencyFixture f_;
  std::unique_ptr<TCalcDM1> calc_;
};

// ---- Comparison ---------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A long line shown around its first difference (cut between characters).
std::string Around(const std::string& line, size_t at) {
  if (line.size() <= 160) return line;
  auto boundary = [&](size_t i) {
    while (i > 0 && i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) --i;
    return std::min(i, line.size());
  };
  const size_t from = boundary(at > 60 ? at - 60 : 0);
  const size_t to = boundary(from + 140);
  return (from ? "…" : "") + line.substr(from, to - from) + (to < line.size() ? "…" : "");
}

// The first differing lines of a file (at most three), or "" when equal.
std::string FirstDifferences(const std::string& name, const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  const std::vector<std::string> e = Lines(expected), a = Lines(actual);
  std::ostringstream out;
  int shown = 0;
  for (size_t i = 0; i < std::max(e.size(), a.size()) && shown < 3; ++i) {
    const std::string* x = i < e.size() ? &e[i] : nullptr;
    const std::string* y = i < a.size() ? &a[i] : nullptr;
    if (x && y && *x == *y) continue;
    size_t at = 0;
    if (x && y)
      while (at < x->size() && at < y->size() && (*x)[at] == (*y)[at]) ++at;
    out << name << ":" << (i + 1) << (x && y ? " (column " + std::to_string(at + 1) + ")" : "") << "\n"
        << "  expected: " << (x ? Around(*x, at) : "(no line)") << "\n"
        << "  actual:   " << (y ? Around(*y, at) : "(no line)") << "\n";
    ++shown;
  }
  if (shown == 0) out << name << ": differs only in its last line end\n";
  return out.str();
}

bool UpdateMode() {
  const char* v = std::getenv("WINMIRL_GOLDEN_UPDATE");
  return v && std::string(v) == "1";
}

// Compares (or, in update mode, writes) the month's files; returns the
// differences found.
std::string Settle(const std::string& month, const MonthFiles& files) {
  const fs::path folder = kGolden / "expected" / month;
  if (UpdateMode()) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(folder))
      if (!files.count(entry.path().filename().string())) fs::remove(entry.path());
    for (const auto& [name, text] : files) WriteWholeFile(folder / name, text);
    return "";
  }
  std::string report;
  for (const auto& [name, text] : files) {
    const fs::path file = folder / name;
    if (!fs::exists(file)) {
      report += (fs::path(month) / name).string() + ": no expected file (scripts/golden --update writes it)\n";
      continue;
    }
    report += FirstDifferences((fs::path(month) / name).string(), ReadWholeFile(file), text);
  }
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      if (!files.count(entry.path().filename().string()))
        report += (fs::path(month) / entry.path().filename()).string() + ": expected, but not produced\n";
  return report;
}

// ---- The test ---------------------------------------------------------------------------

TEST(GoldenMonth, ThreeMonthsOfTheGoldenAgencyGiveTheExpectedFiles) {
  GoldenAgency agency;
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(kGolden / "input"))
    if (entry.path().extension() == ".csv") inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty());

  // The golden months, each computed after its own change file.
  const std::set<std::string> golden = {"11303", "11304", "11305"};
  std::string report;
  for (const fs::path& input : inputs) {
    agency.Post(input);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string month = input.stem().string();
    if (!golden.count(month)) continue;
    if (month == "11304") {
      agency.ComputeWithBackPay(month);
    } else {
      agency.Compute(month);
    }
    if (month == "11305") agency.EnterCarryOver(month, "1", -120, -223, "113年04月溢繳退還");
    if (::testing::Test::HasFatalFailure()) return;
    report += Settle(month, agency.Output(month, month == "11304"));
  }
  if (UpdateMode()) {
    std::cout << "golden files written to " << (kGolden / "expected").string() << "\n";
    return;
  }
  EXPECT_TRUE(report.empty()) << "the golden month differs (an intended change: scripts/golden --update, then "
                                 "review the diff):\n"
                              << report;
}

}  // namespace
