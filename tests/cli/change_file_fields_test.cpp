// Whatever a change file posts, the month's declaration carries. Change files
// whose fields are mangled at random (a blank inside a date, a field one
// character short or long, a letter for a digit, a character without a Big5
// form, a name too wide or with blanks the check cannot read) are posted the
// way "post" posts them; every month in which a row was accepted is computed,
// its declaration written and read back by the check "check-declaration"
// makes. Beside it, the refusals of the fields one by one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "calc/CalcDM1.h"
#include "cli/ChangeCsv.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "declaration/DeclarationReader.h"
#include "declaration/DeclarationWriter.h"
#include "personnel/DeclaredFields.h"
#include "personnel/PersonnelOps.h"
#include "store/Db.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;

namespace {

const char* const kColumns[] = {"kind",          "idno",  "date", "reason",          "name",        "birth",
                                "category",      "levk",  "leve", "former_category", "former_levk", "former_leve",
                                "target_agency", "value", "case", "end_date",        "payment",     "former_case"};

// One row of a change file, by column name.
using Row = std::map<std::string, std::string>;

std::string Quoted(const std::string& field) {
  std::string out = "\"";
  for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string CsvText(const std::vector<Row>& rows) {
  std::string text;
  for (const char* c : kColumns) text += std::string(text.empty() ? "" : ",") + c;
  text += "\n";
  for (const Row& row : rows) {
    std::string line;
    for (const char* c : kColumns) {
      auto it = row.find(c);
      line += std::string(line.empty() ? "" : ",") + Quoted(it == row.end() ? std::string() : it->second);
    }
    text += line + "\n";
  }
  return text;
}

// An agency of the military-staff kind (every category may join) that posts
// change files in its work months and declares them.
class DeclaringAgency {
 public:
  DeclaringAgency() {
    calc_ = std::make_unique<TCalcDM1>(f_.session().Resolve(fs::path("sala")).string());
    f_.dm().AddFollower(calc_.get());
    if (!f_.MakeAgency(test::kMilitaryAgency).WorkAllowed()) throw std::runtime_error("the agency does not open");
  }
  ~DeclaringAgency() { f_.dm().CloseMainDatabases(); }

  // Work month YYYMM, the clock on the 5th of the month after.
  void StartMonth(const std::string& month) {
    const std::optional<CivilDate> day = ToCivilDate(NextWorkMonth(month) + "05");
    ASSERT_TRUE(day.has_value()) << month;
    f_.clock().Set(*day);
    f_.session().workMonth = WorkMonth::Of(month);
  }

  // The file posted as "post" posts it: every row, or none.
  cli::PostReport Post(const std::vector<Row>& rows) {
    return cli::PostChangeRows(f_.dm(), cli::ReadChangeRows(CsvText(rows)));
  }

  // Computes the month, writes its declaration and checks it as
  // check-declaration does: the fault with its line, or "" when it checks.
  std::string Declare(const std::string& month) {
    StartMonth(month);
    SilentPrompter prompter;
    NullProgress progress;
    calc_->MakeMonthCurrent(WorkMonth::Of(month), prompter, progress);
    test::TempFolder out("wm_fields_decl");
    try {
      ReadDeclarationFile(WriteDeclarationFile(db(), WorkMonth::Of(month), out.path()));
    } catch (const DeclarationFormatError& e) {
      return std::string(e.what()) + "\n  " + Line(month, e.line());
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  // Rows of every table a change file writes.
  int64_t Rows() {
    int64_t n = 0;
    for (const char* table : {"HIST", "PERC", "NUR_MAIN", "NUR_HIST", "TRHIST"})
      n += db().QueryInt(std::string("select count(*) from ") + table).value_or(0);
    return n;
  }

  Db& db() { return f_.db(); }

 private:
  std::string Line(const std::string& month, size_t number) {
    const std::string plain = BuildDeclarationPlaintext(db(), WorkMonth::Of(month)).bytes;
    size_t from = 0;
    for (size_t i = 1; i < number && from != std::string::npos; ++i) {
      from = plain.find("\r\n", from);
      if (from != std::string::npos) from += 2;
    }
    if (from == std::string::npos) return {};
    const std::string line = plain.substr(from, plain.find("\r\n", from) - from);
    try {
      return Cp950ToUtf8(line);
    } catch (const EncodingError&) {
      return line;
    }
  }

  test::AgencyFixture f_;
  std::unique_ptr<TCalcDM1> calc_;
};

// ---- Change files at random ---------------------------------------------------------

// The rows of a change file: plausible values of every kind of row, of the
// people the files accepted so far made (staff to change, cases to end), and
// fields mangled the ways a typed or exported value goes wrong.
class ChangeFiles {
 public:
  explicit ChangeFiles(uint32_t seed) : rng_(seed) {}

  std::vector<Row> File(const std::string& month) {
    std::vector<Row> rows;
    const size_t count = Chance(60) ? 1 : Chance(75) ? 2 : 3;
    for (size_t i = 0; i < count; ++i) rows.push_back(MaybeMangled(RowOf(month)));
    return rows;
  }

  // What a file that was accepted made of its people.
  void Accepted(const std::vector<Row>& rows, const cli::PostReport& report) {
    for (const cli::PostedRow& p : report.posted) {
      const std::string& idno = p.record.HIDNO;
      if (p.caseEvent) {
        if (p.caseEvent->HADDK == "2")
          cases_.insert(idno);
        else
          cases_.erase(idno);
      } else if (p.record.HUPDK == "2") {
        staff_.insert(idno);
        left_.erase(idno);
      } else if (p.record.HUPDK == "3" && p.record.HADDK != "Z") {
        staff_.erase(idno);
        left_.insert(idno);
      } else if (p.record.HUPDK == "4" && p.record.HADDK == "A") {
        // The row is the file's line less the header's.
        const std::string before = AsciiUpper(Trim(rows.at(p.row - 2).at("idno")));
        for (std::set<std::string>* people : {&staff_, &left_})
          if (people->erase(before)) people->insert(idno);
      }
    }
  }

 private:
  size_t Pick(size_t n) { return rng_() % n; }
  bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& v) {
    return v[Pick(v.size())];
  }

  // Someone new, or someone of the people given (when there are any).
  std::string Person(const std::set<std::string>& people, int percentNew) {
    if (people.empty() || Chance(percentNew)) return test::IdNumber(++serial_);
    auto it = people.begin();
    std::advance(it, Pick(people.size()));
    return *it;
  }
  std::string Day(const std::string& month) {
    const int day = 1 + static_cast<int>(Pick(28));
    return month + (day < 10 ? "0" : "") + std::to_string(day);
  }
  // A name the declaration carries two times in three, else one it cannot.
  std::string Name() {
    static const std::vector<std::string> carried = {
        "王小明",
        "林美",
        "陳 大文",
        "王小明王小明",        // 12 columns
        "王小明ABCDEFGHI",     // 15 columns, written whole
        "ABCDEFGHIJKLMNOPQR",  // 18 columns
        "Mary Ann Lee-Wang",   // 17 columns, one blank at a time
        "A  B",                // two blanks within 12 columns
        "Ｍａｒｙ",            // full-width letters
        "歐陽娜娜",
    };
    static const std::vector<std::string> refused = {
        "王小明  ABCDEFG",      // two blanks in 15 columns
        "ABCDEFGHIJK  M",       // two blanks in 14 columns
        "王小明王小明王",       // 21 bytes, wider than the roster
        "ABCDEFGHIJKLMNOPQRS",  // 19 bytes
        "王小喆",               // no Big5 form
        "𠀋一",                 // outside the Basic Multilingual Plane
        "張\t三",               // a control character
    };
    return Chance(67) ? OneOf(carried) : OneOf(refused);
  }

  Row RowOf(const std::string& month) {
    struct Point {
      const char *category, *levk, *leve;
    };
    static const std::vector<Point> points = {
        {"1", "1", "0190"}, {"1", "2", "0200"}, {"2", "1", "0210"}, {"2", "2", "0220"}, {"3", "3", "0100"}};
    const Point& p = OneOf(points);
    Row r{{"date", Day(month)}};
    switch (Pick(10)) {
      case 0:
      case 1:
        r["kind"] = "join";
        r["idno"] = Person(left_, 80);
        r["name"] = Name();
        r["birth"] = OneOf<std::string>({"0700101", "0650615", "0801231"});
        r["category"] = p.category;
        r["levk"] = p.levk;
        r["leve"] = p.leve;
        r["reason"] = OneOf<std::string>({"A", "C", "D", "E", "F", "G", "B"});
        if (r["reason"] == "B") {
          r["date"] = month + "01";
          r["former_category"] = p.category;
          r["former_levk"] = p.levk;
          r["former_leve"] = p.leve;
        }
        break;
      case 2:
        r["kind"] = "salary";
        r["idno"] = Person(staff_, 5);
        r["reason"] = OneOf<std::string>({"A", "B", "C", "D", "F", "G"});
        r["leve"] = OneOf<std::string>({"0190", "0200", "0210", "0220", "0110"});
        break;
      case 3:
        r["kind"] = "leave";
        r["idno"] = Person(staff_, 5);
        r["reason"] = OneOf<std::string>({"B", "C", "D", "E", "F", "G", "H", "A"});
        if (r["reason"] == "A") {
          r["date"] = month + "01";
          r["target_agency"] = test::kOtherAgency;
        }
        break;
      case 4:
        r["kind"] = "other";
        r["idno"] = Person(staff_, 5);
        r["reason"] = OneOf<std::string>({"A", "B", "C"});
        r["value"] = r["reason"] == "A"   ? test::IdNumber(++serial_, 'B')
                     : r["reason"] == "B" ? Name()
                                          : std::string("0690301");
        break;
      case 5:
      case 6:
        r["kind"] = "case_join";
        r["idno"] = Person(left_, 70);
        r["name"] = Name();
        r["category"] = p.category;
        r["levk"] = p.levk;
        r["leve"] = p.leve;
        r["end_date"] = NextRocYear(month.substr(0, 3)) + month.substr(3, 2) + "15";
        r["payment"] = OneOf<std::string>({"", "C", "P"});
        if (Chance(30)) r["former_case"] = "1120601" + std::string(test::kAgency) + "001";
        break;
      case 7:
        r["kind"] = "case_salary";
        r["idno"] = Person(cases_, 5);
        r["leve"] = OneOf<std::string>({"0190", "0200", "0210", "0220"});
        break;
      case 8:
        r["kind"] = Chance(75) ? "case_return" : "case_early";
        r["idno"] = Person(cases_, 5);
        break;
      default:
        r["kind"] = "case_transfer";
        r["idno"] = Person(cases_, 5);
        r["target_agency"] = test::kOtherAgency;
        break;
    }
    return r;
  }

  // One to two fields of a row in three mangled.
  Row MaybeMangled(Row r) {
    if (!Chance(35)) return r;
    for (size_t n = 1 + Pick(2); n > 0; --n) {
      auto it = r.begin();
      std::advance(it, Pick(r.size()));
      if (it->first == "kind") continue;  // an unknown kind is no field of the declaration
      it->second = Mangled(it->second);
    }
    return r;
  }

  std::string Mangled(const std::string& s) {
    // A position between two characters inside the text (UTF-8 aware).
    auto inside = [&]() -> size_t {
      if (s.size() < 2) return s.size();
      for (size_t tries = 0; tries < 8; ++tries) {
        const size_t at = 1 + Pick(s.size() - 1);
        if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) return at;
      }
      return s.size();
    };
    auto insert = [&](const std::string& what) {
      std::string out = s;
      return out.insert(inside(), what);
    };
    const bool ascii = Utf8Length(s) == s.size();
    switch (Pick(12)) {
      case 0:
        return insert(" ");
      case 1:
        return insert("  ");
      case 2:
        return ascii && !s.empty() ? s.substr(0, s.size() - 1) : s + "0";
      case 3:
        return s + OneOf<std::string>({"0", "1", "A", "9"});
      case 4:
        return ascii && !s.empty() ? std::string(1, "OlxZ-"[Pick(5)]) + s.substr(1) : insert("O");
      case 5:
        return insert("０");
      case 6:
        return insert(OneOf<std::string>({"喆", "堃", "𠀋", "€"}));
      case 7:
        return insert(OneOf<std::string>({"\t", "\x7f", "\xc2\x85"}));
      case 8:
        return s + s;
      case 9:
        return "";
      case 10:
        return "@" + s.substr(0, ascii ? s.size() / 2 : 0);
      default: {
        std::string lower = s;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
      }
    }
  }

  std::mt19937 rng_;
  int serial_ = 0;
  std::set<std::string> staff_, left_, cases_;
};

TEST(ChangeFileFields, EveryMonthWithAcceptedRowsDeclaresAndChecks) {
  DeclaringAgency agency;
  ChangeFiles files(20240515);
  const std::vector<std::string> months = {"11301", "11302", "11303", "11304", "11305"};
  constexpr int kFilesPerMonth = 80;
  std::set<std::string> declared;
  int accepted = 0, refused = 0;
  for (const std::string& month : months) {
    agency.StartMonth(month);
    for (int i = 0; i < kFilesPerMonth; ++i) {
      const std::vector<Row> rows = files.File(month);
      const int64_t before = agency.Rows();
      const cli::PostReport report = agency.Post(rows);
      if (report.refusals.empty()) {
        accepted += static_cast<int>(rows.size());
        declared.insert(month);
        files.Accepted(rows, report);
      } else {
        ++refused;
        ASSERT_EQ(agency.Rows(), before) << "a refused file wrote rows:\n" << CsvText(rows);
      }
    }
    if (declared.count(month)) {
      const std::string fault = agency.Declare(month);
      ASSERT_EQ(fault, "") << month;
    }
  }
  // A later month's change (a return, a name corrected) rewrites the lines
  // of earlier months: they still check.
  for (const std::string& month : declared) EXPECT_EQ(agency.Declare(month), "") << month;
  // The files did both: rows accepted in every month, files refused.
  EXPECT_EQ(declared.size(), months.size());
  EXPECT_GT(accepted, 120);
  EXPECT_GT(refused, 50);
}

// ---- The refusals one by one ---------------------------------------------------------

// A field the declaration cannot carry is refused with the sentence that
// names it, and nothing of the file is written.
TEST(ChangeFileFields, AFieldTheDeclarationCannotCarryIsRefusedByName) {
  DeclaringAgency agency;
  agency.StartMonth("11305");
  const std::string a = test::IdNumber(1), b = test::IdNumber(2);
  const Row joinA = {{"kind", "join"},  {"idno", a},   {"name", "王小明"}, {"birth", "0700101"}, {"date", "1130502"},
                     {"category", "1"}, {"levk", "1"}, {"leve", "0190"},   {"reason", "C"}};
  const Row caseB = {{"kind", "case_join"}, {"idno", b},   {"name", "林美"}, {"date", "1130501"},
                     {"category", "1"},     {"levk", "1"}, {"leve", "0190"}, {"end_date", "1150531"}};
  cli::PostReport report = agency.Post({joinA, caseB});
  ASSERT_TRUE(report.refusals.empty()) << report.refusals.front().message;

  auto with = [](Row r, const Row& changes) {
    for (const auto& [k, v] : changes) r[k] = v;
    return r;
  };
  const std::string c = test::IdNumber(3);
  const Row joinC = with(joinA, {{"idno", c}});
  const Row caseC = with(caseB, {{"idno", c}});
  const Row militaryC = with(joinC, {{"category", "3"},
                                     {"levk", "3"},
                                     {"leve", "0100"},
                                     {"reason", "B"},
                                     {"former_category", "3"},
                                     {"former_levk", "3"}});
  using namespace declared_msg;
  const struct {
    const char* what;
    Row row;
    std::string refusal;
  } cases[] = {
      {"case end date with a blank", with(caseC, {{"end_date", "115 0531"}}), NotWholeDate(kCaseEnd)},
      {"case start with a blank", with(caseC, {{"date", "113 0501"}}), NotWholeDate(kCaseStart)},
      {"joining date with a blank", with(joinC, {{"date", "113 0502"}}), NotWholeDate(kEffectiveDate)},
      {"birth date with a blank", with(joinC, {{"birth", "070 0101"}}), NotWholeDate(kBirthDate)},
      {"leaving date with a blank",
       {{"kind", "leave"}, {"idno", a}, {"date", "113 0520"}, {"reason", "E"}},
       NotWholeDate(kEffectiveDate)},
      {"corrected birth date with a blank",
       {{"kind", "other"}, {"idno", a}, {"reason", "C"}, {"value", "069 0301"}},
       NotWholeDate(kBirthDate)},
      {"case salary date with a blank",
       {{"kind", "case_salary"}, {"idno", b}, {"date", "113 0510"}, {"leve", "0200"}},
       NotWholeDate(kEffectiveDate)},
      {"identity number shorter than 10", with(joinC, {{"idno", "@12345"}}), kIdNumber},
      {"corrected identity number shorter than 10",
       {{"kind", "other"}, {"idno", a}, {"reason", "A"}, {"value", "@1"}},
       kIdNumber},
      {"case identity number shorter than 10", with(caseC, {{"idno", "@AB"}}), kIdNumber},
      {"wide name with two blanks", with(joinC, {{"name", "王小明  ABCDEFG"}}), kWideName},
      {"corrected wide name with two blanks",
       {{"kind", "other"}, {"idno", a}, {"reason", "B"}, {"value", "ABCDEFGHIJK  M"}},
       kWideName},
      {"case name with two blanks", with(caseC, {{"name", "ABCDEFGHIJK  M"}}), kWideName},
      {"case name wider than the roster", with(caseC, {{"name", "ABCDEFGHIJKLMNOPQRS"}}), personnel_msg::kNameTooLong},
      {"case point of three digits", with(caseC, {{"leve", "190"}}), kPoint},
      {"case salary point of five digits",
       {{"kind", "case_salary"}, {"idno", b}, {"date", "1130510"}, {"leve", "02000"}},
       kPoint},
      {"preceding case number of 21", with(caseC, {{"former_case", "112060137600000000012"}}), kFormerCase},
      {"preceding case number with a blank", with(caseC, {{"former_case", "1120601 3760000000001"}}), kFormerCase},
      {"former point of five digits", with(militaryC, {{"former_leve", "01000"}}), kFormerPoint},
  };
  const int64_t before = agency.Rows();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    report = agency.Post({k.row});
    ASSERT_EQ(report.refusals.size(), 1u);
    EXPECT_EQ(report.refusals[0].message, k.refusal);
    EXPECT_EQ(agency.Rows(), before);
  }
  // The month holds what was accepted and declares.
  EXPECT_EQ(agency.Declare("11305"), "");
}

}  // namespace
