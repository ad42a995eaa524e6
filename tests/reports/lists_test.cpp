/*
 * Tests the roster, detail, self-payment and back-pay lists built from a report database, the
 * table builders that turn those models into export rows, and the CSV and XLSX writers. The
 * ListsTest fixture makes a database and fills the report month before each test. Some tests then
 * insert or delete rows with SQL before building, so results depend on that order.
 * WithCategoryColumn appends the category text to a built table before export. Files are written
 * under a per-process temporary directory, and XLSX output is read back through unzip, so those
 * tests skip when unzip is absent.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "common/Text.h"
#include "reports/DetailReports.h"
#include "reports/ReportFixture.h"
#include "reports/Rosters.h"
#include "support/Process.h"

using namespace wm;
using namespace wm::reporttest;
namespace fs = std::filesystem;

namespace {

// SetUp runs after db has been built by its initializer, so every test starts from the filled
// month.
class ListsTest : public ::testing::Test {
 protected:
  void SetUp() override { FillReportMonth(db); }
  Db db = MakeReportDb();
};

// Owns a fresh directory under the system temp path, named by process id and a running count, so
// several instances in one process get distinct directories. The destructor deletes it along with
// all its contents.
class TempFiles {
 public:
  TempFiles() {
    dir_ = fs::temp_directory_path() / ("wm_reports_" + std::to_string(::getpid()) + "_" + std::to_string(n_++));
    fs::create_directories(dir_);
  }
  ~TempFiles() { fs::remove_all(dir_); }
  // Joins a file name onto the owned directory.
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
  static inline int n_ = 0;
};

// Runs a shell command and returns its output; the tests treat empty output from command -v as the
// program being absent.
std::string Shell(const std::string& command) {
  return test::OutputOf(command);
}

// Counts non-overlapping occurrences by resuming each search just past the end of the previous
// match.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

// Keeps only pieces that end with a CRLF: a trailing CRLF adds no empty line, and any text after
// the last CRLF is dropped.
std::vector<std::string> CsvLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
    lines.push_back(text.substr(start, pos - start));
  return lines;
}

}  // namespace

// The roster lists the month's three civil participants by amount, highest first. A and B share
// 15923 and so come in identity-number order, which makes the total 15923 × 2 + 5297 = 37143.
TEST_F(ListsTest, RosterListsWholeMonthParticipantsHighestAmountFirst) {
  const auto r = BuildRoster(db, kMonth, "1", kAgency);
  ASSERT_EQ(r.rows.size(), 3u);
  // kCivilLeft is counted in MLAST and MQUIT only: not on the roster.
  EXPECT_EQ(r.rows[0].idno, kCivilA);
  EXPECT_EQ(r.rows[1].idno, kCivilB);
  EXPECT_EQ(r.rows[2].idno, kCivilC);
  EXPECT_EQ(r.rows[0].levkText, "俸點");
  EXPECT_EQ(r.rows[1].levkText, "薪點");
  EXPECT_EQ(r.rows[1].leve, "0770");
  EXPECT_EQ(r.rows[0].birth, "065年03月15日");
  EXPECT_EQ(r.rows[0].joined, "090年08月01日");
  EXPECT_EQ(r.rows[0].name, "王大明");
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.total, 15923 * 2 + 5297);
  EXPECT_EQ(r.kindText, "公務人員");
  EXPECT_EQ(r.agencyName, kAgencyName);
  EXPECT_EQ(r.levelCode, "C");
  EXPECT_EQ(r.levelText, "縣市政府");

  // The single military participant gets the military point-kind text.
  const auto military = BuildRoster(db, kMonth, "3", kAgency);
  ASSERT_EQ(military.rows.size(), 1u);
  EXPECT_EQ(military.rows[0].levkText, "軍職俸點");
}

// ReadParticipants returns one category's participants at one amount for this month, ordered by
// identity number.
TEST_F(ListsTest, ParticipantsAtOneAmountAreOrderedByIdentityNumber) {
  const auto rows = ReadParticipants(db, "1", 53075);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].idno, kCivilA);
  EXPECT_EQ(rows[1].idno, kCivilB);
  EXPECT_TRUE(ReadParticipants(db, "2", 17655).empty());
  // Counted last month but not this month: left out.
  EXPECT_TRUE(ReadParticipants(db, "1", 17655).size() == 1 && ReadParticipants(db, "1", 17655)[0].idno == kCivilC);
}

// Each case lists the MLEV1 values expected in each printed grid: civil rows split over four grids
// and military rows over five. A grid with no row in its range stays empty.
TEST_F(ListsTest, WholeMonthRowsSplitOverTheGridsOfThePrintedColumns) {
  struct Case {
    const char* kind;
    std::vector<std::vector<std::string>> points;  // MLEV1 per grid
  } cases[] = {
      {"1", {{"0800"}, {"0535"}, {}, {"0190"}}},
      {"3", {{"0900"}, {"0630"}, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    const auto grids = SplitWholeMonthRows(ReadWholeMonthRows(db, c.kind), c.kind);
    ASSERT_EQ(grids.size(), c.points.size()) << c.kind;
    for (size_t g = 0; g < grids.size(); ++g) {
      std::vector<std::string> got;
      for (const auto& r : grids[g]) got.push_back(r.lev1);
      EXPECT_EQ(got, c.points[g]) << c.kind << " grid " << g;
    }
  }
  // The bounds follow the printed columns.
  auto rowAt = [](const char* p) {
    WholeMonthRow r;
    r.lev1 = p;
    return r;
  };
  const auto civil = SplitWholeMonthRows(
      {rowAt("0550"), rowAt("0535"), rowAt("0360"), rowAt("0350"), rowAt("0230"), rowAt("0220"), rowAt("0140")}, "1");
  EXPECT_EQ(civil[0].size(), 1u);
  EXPECT_EQ(civil[1].size(), 2u);
  EXPECT_EQ(civil[2].size(), 2u);
  EXPECT_EQ(civil[3].size(), 2u);
  const auto military = SplitWholeMonthRows({rowAt("0640"), rowAt("0630"), rowAt("0510"), rowAt("0505"), rowAt("0400"),
                                             rowAt("0395"), rowAt("0240"), rowAt("0230"), rowAt("0130")},
                                            "3");
  const size_t sizes[] = {1, 2, 2, 2, 2};
  for (size_t g = 0; g < 5; ++g) EXPECT_EQ(military[g].size(), sizes[g]) << g;
}

// The detail list's change and whole-month sums must match the fixture's civil money line, and its
// three whole-month rows must begin with point 0800.
TEST_F(ListsTest, DetailListsUseTheDetailOrderAndCarryBothParts) {
  const auto d = BuildDetailList(db, kMonth, "1", kAgency);
  ASSERT_EQ(d.changes.size(), 4u);
  // CUPDK, CLEVM DESC: the join (15923) comes before the transfer (5297).
  EXPECT_EQ(d.changes[0].idno, kCivilRaise);
  EXPECT_EQ(d.changes[1].idno, kCivilJoin);
  EXPECT_EQ(d.changes[2].idno, kCivilMove);
  EXPECT_EQ(d.changes[3].idno, kCivilQuit);
  EXPECT_EQ(d.changeTotal, CivilMoney().b[0]);
  EXPECT_EQ(d.changeEmployee, CivilMoney().b[1]);
  EXPECT_EQ(d.changeGovernment, CivilMoney().b[2]);
  EXPECT_EQ(d.wholeTotal, CivilMoney().a[0]);
  EXPECT_EQ(d.wholePersons, 3);
  ASSERT_EQ(d.wholeMonth.size(), 3u);
  EXPECT_EQ(d.wholeMonth[0].lev1, "0800");

  // The change table has twelve columns; the raise row checks that its total of 681 splits into
  // 238 (personal) plus 443 (government).
  const auto t = DetailChangeTable(d);
  const std::vector<std::string> headers = {"作業月份",       "異動類別",   "身分證號",       "姓名",
                                            "俸薪點(前)類別", "俸薪點(前)", "俸薪點(後)類別", "俸薪點(後)",
                                            "補繳(退還)總額", "個人自繳",   "政府撥繳",       "作業原因"};
  EXPECT_EQ(t.headers, headers);
  ASSERT_EQ(t.rows.size(), 4u);
  const std::vector<ReportCell> raise = {
      std::string(kMonth), std::string("俸點變更"), std::string(kCivilRaise), std::string("鄭晉級"), std::string("1"),
      std::string("0190"), std::string("1"),        std::string("0535"),      int64_t{681},          int64_t{238},
      int64_t{443},        std::string("晉級")};
  EXPECT_EQ(t.rows[0], raise);
}

// In a database that was never filled, every builder must return empty lists, and the back-pay
// range start must be an empty string.
TEST(ListsEmpty, AMonthNeverComputedShowsEmptyLists) {
  Db db = MakeReportDb();
  EXPECT_TRUE(BuildRoster(db, kMonth, "1", kAgency).rows.empty());
  EXPECT_TRUE(BuildDetailList(db, kMonth, "1", kAgency).changes.empty());
  EXPECT_TRUE(BuildDetailList(db, kMonth, "1", kAgency).wholeMonth.empty());
  EXPECT_TRUE(BuildSelfPaymentDetail(db, "1").rows.empty());
  const auto bp = BuildBackPayDetail(db, "1");
  EXPECT_TRUE(bp.rows.empty());
  EXPECT_EQ(bp.from, "");
}

// Category 1 has one self-payment case: a 31-day continued payment of 2000. Category 2 has none.
TEST_F(ListsTest, SelfPaymentDetailShowsCaseRowsWithTheirTexts) {
  const auto m = BuildSelfPaymentDetail(db, "1");
  ASSERT_EQ(m.rows.size(), 1u);
  const auto& r = m.rows[0];
  EXPECT_EQ(r.sn, "11501376000000000001");
  EXPECT_EQ(r.idno, kSelfPayer);
  EXPECT_EQ(r.reason, "加入");
  EXPECT_EQ(r.payKind, "續繳");
  EXPECT_EQ(r.days, 31);
  EXPECT_EQ(r.from, "1150301");
  EXPECT_EQ(r.to, "1150331");
  EXPECT_EQ(m.count, 1);
  EXPECT_EQ(m.total, 2000);
  EXPECT_TRUE(BuildSelfPaymentDetail(db, "2").rows.empty());

  const auto t = SelfPaymentTable(m);
  const std::vector<std::string> headers = {"案號",     "作業月份", "身分證號", "姓名",    "異動原因",
                                            "繳費類別", "俸點類別", "俸薪點",   "天數",    "繳費起日",
                                            "繳費迄日", "應繳總額", "個人自繳", "作業原因"};
  EXPECT_EQ(t.headers, headers);
  EXPECT_EQ(t.rows.size(), 1u);

  // Payment-kind text: flag "4" gives 提前一次繳 whatever the post flag holds. Otherwise a post flag of
  // "Y" gives 遞延, and anything else gives 續繳.
  struct Case {
    const char* flag;
    const char* post;
    const char* text;
  } kinds[] = {
      {"", "N", "續繳"}, {"", "Y", "遞延"}, {"4", "Y", "提前一次繳"}, {"4", "", "提前一次繳"}, {"1", "", "續繳"}};
  for (const auto& k : kinds) EXPECT_EQ(SelfPaymentKindText(k.flag, k.post), k.text) << k.flag << k.post;
  // Reason code "3" maps to 退出, while "1" has no text.
  EXPECT_EQ(SelfPaymentReasonText("3"), "退出");
  EXPECT_EQ(SelfPaymentReasonText("1"), "");
}

TEST_F(ListsTest, BackPayDetailListsDifferencesWithTheirRangeAndSums) {
  // Inserts one DIFF row for the fixture's month data, binding each value by name; the first three
  // amounts minus the last three give the row's differences.
  auto add = [&](const char* leve, const char* id, const char* month, const char* kind, const char* ddkind, int64_t dr,
                 int64_t ds, int64_t dd, int64_t orr, int64_t os, int64_t od) {
    db.Exec("insert into DIFF values (:leve, :id, '某人', :m, :kind, '1', 1000, :dk, :dr, :ds, :dd, :or, :os, :od)",
            {{":leve", leve},
             {":id", id},
             {":m", month},
             {":kind", kind},
             {":dk", ddkind},
             {":dr", dr},
             {":ds", ds},
             {":dd", dd},
             {":or", orr},
             {":os", os},
             {":od", od}});
  };
  // Three category-1 rows spread over 11501 and 11502, plus one category-2 row that must stay out
  // of the category-1 list.
  add("0190", "A100000001", "11502", "1", "0", 5400, 1890, 3510, 5297, 1854, 3443);
  add("0800", "A100000002", "11501", "1", "0", 16200, 5670, 10530, 15923, 5573, 10350);
  add("0800", "A100000002", "11501", "1", "X", 100, 35, 65, 0, 0, 0);
  add("0800", "A100000003", "11502", "2", "2", 100, 35, 65, 0, 0, 0);

  const auto m = BuildBackPayDetail(db, "1");
  EXPECT_EQ(m.from, "11501");
  EXPECT_EQ(m.to, "11502");
  ASSERT_EQ(m.rows.size(), 3u);
  // DLEVE DESC, DIDNO, DPRDT, DDKIND.
  EXPECT_EQ(m.rows[0].lineKind, "整月");
  EXPECT_EQ(m.rows[1].lineKind, "");  // no name for X
  EXPECT_EQ(m.rows[2].leve, "0190");
  // Worked differences: the whole-month row gives 16200 − 15923 = 277, 5670 − 5573 = 97 and 10530
  // − 10350 = 180. The X row gives 100, 35 and 65 against zeros. The 0190 row gives 5400 − 5297 =
  // 103, 1890 − 1854 = 36 and 3510 − 3443 = 67. Summed, that is 480, 168 and 312.
  EXPECT_EQ(m.rows[0].diffTotal, 16200 - 15923);
  EXPECT_EQ(m.rows[0].diffEmployee, 5670 - 5573);
  EXPECT_EQ(m.count, 3);
  EXPECT_EQ(m.diffTotal, 277 + 100 + 103);
  EXPECT_EQ(m.diffEmployee, 97 + 35 + 36);
  EXPECT_EQ(m.diffGovernment, 180 + 65 + 67);

  const auto t = BackPayTable(m);
  ASSERT_EQ(t.headers.size(), 15u);
  EXPECT_EQ(t.headers.front(), "身分證字號");
  EXPECT_EQ(t.headers[5], "繳費類別");
  EXPECT_EQ(t.headers.back(), "政府撥繳差額");
  EXPECT_EQ(t.rows.size(), 3u);

  // Known line-kind codes map to their texts; a code without a name, such as "4" or the empty
  // code, gives an empty text.
  struct Case {
    const char* code;
    const char* text;
  } names[] = {{"0", "整月"},
               {"1", "變俸"},
               {"2", "加入"},
               {"3", "退離"},
               {"A", "育嬰留停自繳(舊案)"},
               {"C", "育嬰留停自繳(新案)"},
               {"4", ""},
               {"", ""}};
  for (const auto& n : names) EXPECT_EQ(BackPayLineKindText(n.code), n.text) << n.code;

  // A one-month range shows the same month at both ends.
  db.Exec("delete from DIFF where DPRDT = '11501'");
  const auto one = BuildBackPayDetail(db, "1");
  EXPECT_EQ(one.from, "11502");
  EXPECT_EQ(one.to, "11502");
}

// CSV output starts with the UTF-8 byte-order mark and ends every line, the header included, with
// CRLF, so the roster gives a header plus its three rows.
TEST_F(ListsTest, CsvExportHasTheFixedColumnsAndOneLinePerRow) {
  TempFiles tmp;
  const auto roster = RosterTable(BuildRoster(db, kMonth, "1", kAgency));
  const std::vector<std::string> headers = {"作業月份", "身分證字號", "姓名",    "出生日期",
                                            "俸點類別", "俸點",       "加入日期"};
  EXPECT_EQ(roster.headers, headers);
  WriteCsv(tmp / "roster.csv", roster);
  const std::string text = ReadWholeFile(tmp / "roster.csv");
  ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  const auto lines = CsvLines(text.substr(3));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "作業月份,身分證字號,姓名,出生日期,俸點類別,俸點,加入日期");
  EXPECT_EQ(lines[1], "11503,A123456789,王大明,065年03月15日,俸點,0800,090年08月01日");

  // Fields with separators, quotes or line breaks are quoted.
  ReportTable t{
      "t", {"a", "b"}, {{std::string("x,y"), std::string("say \"hi\"")}, {std::string("1\r\n2"), int64_t{-5}}}};
  // CsvLines would split the quoted field that holds a CRLF, so only the first data line is
  // checked that way and the whole text is compared afterwards. Quotes inside a field are doubled,
  // and numbers, even negative ones, stay unquoted.
  const auto quoted = CsvLines(CsvText(t).substr(3));
  EXPECT_EQ(quoted[1], "\"x,y\",\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvText(t).substr(3), "a,b\r\n\"x,y\",\"say \"\"hi\"\"\"\r\n\"1\r\n2\",-5\r\n");
}

// Each case names a table, a row index and the full expected row, one computed value per column;
// the header count must equal the row's width.
TEST_F(ListsTest, ExportTablesCarryTheComputedValueOfEveryColumn) {
  // Adds one category-1 back-pay row so that the back-pay table has a row to check.
  db.Exec(
      "insert into DIFF values ('0800', 'A100000002', '某人', '11501', '1', '1', 53075, '0', 16200, 5670, 10530, "
      "15923, 5573, 10350)");
  using Row = std::vector<ReportCell>;
  // Shorthands that wrap a text or a number as a ReportCell.
  auto S = [](const char* s) { return ReportCell(std::string(s)); };
  auto N = [](int64_t n) { return ReportCell(n); };
  const auto details = BuildDetailList(db, kMonth, "1", kAgency);
  struct Case {
    const char* name;
    ReportTable table;
    size_t row;
    Row expected;
  } cases[] = {
      // 本俸額 is twice MLEVM; 合計 and the two sums are the amounts times the persons of the month.
      {"whole month, highest point",
       DetailWholeMonthTable(details),
       0,
       {S(kMonth), S("0800"), S("0770"), N(2 * 53075), N(15923), N(5573), N(10350), N(2), N(0), N(0), N(2), N(31846),
        N(11146), N(20700)}},
      {"whole month, one leaving",
       DetailWholeMonthTable(details),
       2,
       {S(kMonth), S("0190"), S(""), N(2 * 17655), N(5297), N(1855), N(3442), N(2), N(0), N(1), N(1), N(5297), N(1855),
        N(3442)}},
      {"change list, a leaver's return",
       DetailChangeTable(details),
       3,
       {S(kMonth), S("人員退離"), S(kCivilQuit), S("孫離職"), S("1"), S("0190"), S("1"), S("0190"), N(-1600), N(-560),
        N(-1040), S("辭職")}},
      {"roster",
       RosterTable(BuildRoster(db, kMonth, "1", kAgency)),
       1,
       {S(kMonth), S(kCivilB), S("李美麗"), S("070年01月01日"), S("薪點"), S("0770"), S("095年01月01日")}},
      {"self payment",
       SelfPaymentTable(BuildSelfPaymentDetail(db, "1")),
       0,
       {S("11501376000000000001"), S(kMonth), S(kSelfPayer), S("衛育嬰"), S("加入"), S("續繳"), S("1"), S("0190"),
        N(31), S("1150301"), S("1150331"), N(2000), N(2000), S("育嬰")}},
      // The three differences are after minus before.
      {"back pay",
       BackPayTable(BuildBackPayDetail(db, "1")),
       0,
       {S("A100000002"), S("某人"), S("11501"), S("0800"), S("1"), S("整月"), N(16200), N(5670), N(10530), N(15923),
        N(5573), N(10350), N(277), N(97), N(180)}},
  };
  // Worked: the 0800 row has two persons, so 31846 = 2 × 15923, 11146 = 2 × 5573 and 20700 = 2 ×
  // 10350. The 0190 row starts with 2, loses 1 and ends with 1, so its sums are one times 5297,
  // 1855 and 3442.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.table.rows.size(), c.row);
    EXPECT_EQ(c.table.headers.size(), c.expected.size());
    EXPECT_EQ(c.table.rows[c.row], c.expected);
  }

  // The CSV text carries the same values, the category last.
  const auto lines = CsvLines(CsvText(WithCategoryColumn(DetailWholeMonthTable(details), "1")).substr(3));
  // A header plus the three whole-month rows; the 0190 row's empty second point prints as nothing
  // between two commas.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "作業月份,俸點,俸點2,本俸額,繳納金額,個人自繳,政府撥繳,上月參加,本月加入,本月退離,本月參加,合計,"
            "個人自繳總額,政府撥繳總額,身分別");
  EXPECT_EQ(lines[1], "11503,0800,0770,106150,15923,5573,10350,2,0,0,2,31846,11146,20700,公務人員");
  EXPECT_EQ(lines[3], "11503,0190,,35310,5297,1855,3442,2,0,1,1,5297,1855,3442,公務人員");
}

// For each of the three categories, the roster, change and whole-month tables must all have rows,
// and each row must be as wide as the headers and end with the category text.
TEST_F(ListsTest, ExportsOfEveryCategoryEndWithTheirCategory) {
  struct Case {
    const char* kind;
    const char* text;
  } cases[] = {{"1", "公務人員"}, {"2", "教育人員"}, {"3", "軍職人員"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto details = BuildDetailList(db, kMonth, c.kind, kAgency);
    for (const ReportTable& t : {WithCategoryColumn(RosterTable(BuildRoster(db, kMonth, c.kind, kAgency)), c.kind),
                                 WithCategoryColumn(DetailChangeTable(details), c.kind),
                                 WithCategoryColumn(DetailWholeMonthTable(details), c.kind)}) {
      EXPECT_EQ(t.headers.back(), "身分別");
      ASSERT_FALSE(t.rows.empty());
      for (const auto& row : t.rows) {
        EXPECT_EQ(row.size(), t.headers.size());
        EXPECT_EQ(row.back(), ReportCell(std::string(c.text)));
      }
    }
  }
}

// Writes two tables into one workbook and reads the parts back with unzip -p. Each sheet must hold
// one row element per data row plus one for the header, every change header must appear as a
// shared string, and the workbook must carry the sheet name 異動清單公務人員.
TEST_F(ListsTest, XlsxExportWritesOneSheetPerTableWithHeadersAndRows) {
  if (Shell("command -v unzip").empty()) GTEST_SKIP() << "unzip is not installed";
  TempFiles tmp;
  const auto details = BuildDetailList(db, kMonth, "1", kAgency);
  const auto changes = DetailChangeTable(details);
  const auto whole = DetailWholeMonthTable(details);
  const fs::path file = tmp / "details.xlsx";
  WriteXlsx(file, {changes, whole});
  ASSERT_TRUE(fs::exists(file));

  const std::string sheet1 = Shell("unzip -p '" + file.string() + "' xl/worksheets/sheet1.xml");
  const std::string sheet2 = Shell("unzip -p '" + file.string() + "' xl/worksheets/sheet2.xml");
  const std::string strings = Shell("unzip -p '" + file.string() + "' xl/sharedStrings.xml");
  const std::string book = Shell("unzip -p '" + file.string() + "' xl/workbook.xml");
  EXPECT_EQ(Count(sheet1, "<row "), changes.rows.size() + 1);
  EXPECT_EQ(Count(sheet2, "<row "), whole.rows.size() + 1);
  for (const auto& h : changes.headers) EXPECT_NE(strings.find(">" + h + "<"), std::string::npos) << h;
  EXPECT_NE(book.find("異動清單公務人員"), std::string::npos);
  // Amounts are numbers: the raise's 681 is a value, not a shared string.
  EXPECT_NE(sheet1.find("<v>681</v>"), std::string::npos);
  EXPECT_NE(sheet1.find("<v>-1600</v>"), std::string::npos);
}

// Writing the same table twice must give the second sheet the name with "(2)" appended.
TEST(XlsxExport, DuplicateSheetNamesAreMadeUnique) {
  if (Shell("command -v unzip").empty()) GTEST_SKIP() << "unzip is not installed";
  TempFiles tmp;
  const fs::path file = tmp / "twice.xlsx";
  ReportTable t{"清單", {"a"}, {{int64_t{1}}}};
  WriteXlsx(file, {t, t});
  const std::string book = Shell("unzip -p '" + file.string() + "' xl/workbook.xml");
  EXPECT_NE(book.find("name=\"清單\""), std::string::npos);
  EXPECT_NE(book.find("name=\"清單(2)\""), std::string::npos);
  // Writing into a directory that does not exist must throw std::runtime_error.
  EXPECT_THROW(WriteXlsx(tmp / "missing" / "x.xlsx", {t}), std::runtime_error);
}
