// The ministry's appraisal file: its header, the three forms of a point, the
// classification of every line, the problem list and its CSV, and the run.
#include <gtest/gtest.h>

#include <string>

#include "batch/AppraisalFile.h"
#include "common/Prompter.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

using namespace wm;
using wm::test::AgencyFixture;

namespace {

// Columns are 1-based, as in the file layout: Put(line, 11, "113") overwrites indices 10 to 12 and
// leaves the rest of the 150 blanks as they are.
void Put(std::string& line, size_t column, const std::string& text) {
  line.replace(column - 1, text.size(), text);
}

// A header record is 150 characters: the agency code from column 1, the year from column 11, and
// 'E' in the last column; with CRLF each record is 152 bytes.
std::string Header(const std::string& agency, const std::string& year = "113") {
  std::string line(150, ' ');
  Put(line, 1, agency);
  Put(line, 11, year);
  line[149] = 'E';
  return line + "\r\n";
}

// Each point field is three characters, and "   " stands for a blank field; aggregate
// initialisation follows this order: idno, depm, former1 to 3, then approved1 to 3.
struct Detail {
  std::string idno, depm = wm::test::kAgency;
  std::string former1 = "   ", former2 = "   ", former3 = "   ";
  std::string approved1 = "   ", approved2 = "   ", approved3 = "   ";
};
// The third former and approved points sit at columns 142 and 145, after the other forms; 'F' in
// the last column marks a detail line.
std::string Line(const Detail& d) {
  std::string line(150, ' ');
  Put(line, 11, d.idno);
  Put(line, 40, d.depm);
  Put(line, 72, d.former1);
  Put(line, 75, d.former2);
  Put(line, 127, d.approved1);
  Put(line, 130, d.approved2);
  Put(line, 142, d.former3);
  Put(line, 145, d.approved3);
  line[149] = 'F';
  return line + "\r\n";
}

class AppraisalFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.MakeAgency().WorkAllowed()); }
  // Every person joins on 1120101 at the given point, so a line's former point either matches leve
  // or differs.
  void Join(const std::string& idno, const std::string& leve) {
    AgencyFixture::Joining j;
    j.leve = leve;
    f.AddJoining(idno, "1120101", j);
  }
  // "(not read)" tells a line the load dropped apart from an eligible row or a row with an empty
  // memo.
  std::string Memo(const AppraisalFileLoad& load, const std::string& idno) {
    for (const MocsRow& r : load.rows)
      if (r.idno == idno) return r.eligible ? "eligible" : r.memo;
    return "(not read)";
  }
  AgencyFixture f;
  NullProgress progress;
};

}  // namespace

// The second field is taken first, then the third, then the first, and it is padded to four with a
// leading "0": ("190", "   ", "415") gives "0415", and all blanks give "0   ".
TEST(FilePointTest, TheFirstNonBlankOfSecondThirdFirst) {
  EXPECT_EQ(FilePoint("190", "200", "210"), "0200");
  EXPECT_EQ(FilePoint("190", "   ", "415"), "0415");
  EXPECT_EQ(FilePoint("190", "   ", "   "), "0190");
  EXPECT_EQ(FilePoint("   ", "   ", "   "), "0   ");
}

// Traced: thirdForm has blank second fields, so its former point is "210" (0210, as joined) and
// its approved point "220"; differs shows 0200 against the 0190 it joined at.
TEST_F(AppraisalFile, EveryLineIsClassifiedAndOnlyEligiblePersonsStep) {
  const std::string ok = f.Id(1), same = f.Id(2), thirdForm = f.Id(3), left = f.Id(4), differs = f.Id(5),
                    absent = f.Id(6), elsewhere = f.Id(7);
  Join(ok, "0190");
  Join(same, "0200");
  Join(thirdForm, "0210");
  Join(left, "0190");
  f.AddLeaving(left, "1120601");
  Join(differs, "0190");

  std::string file = Header(wm::test::kAgency);
  file += Line({ok, wm::test::kAgency, "   ", "190", "   ", "   ", "200", "   "});
  file += Line({same, wm::test::kAgency, "   ", "200", "   ", "   ", "200", "   "});
  file += Line({thirdForm, wm::test::kAgency, "999", "   ", "210", "   ", "   ", "220"});
  file += Line({left, wm::test::kAgency, "   ", "190", "   ", "   ", "200", "   "});
  file += Line({differs, wm::test::kAgency, "   ", "200", "   ", "   ", "210", "   "});
  file += Line({absent, wm::test::kAgency, "   ", "190", "   ", "   ", "200", "   "});
  file += Line({elsewhere, wm::test::kOtherAgency, "   ", "190", "   ", "   ", "200", "   "});
  // This line counts in the file total (8) but is not loaded (7).
  file += std::string(148, ' ') + "F\r\n";  // a line of the wrong length
  // A name kept from an older release with a character Big5 lacks.
  f.db().Exec("update perc set pname = '林堃' where pidno = :id", {{":id", differs}});
  const AppraisalFileLoad load = LoadAppraisalFile(f.dm(), file);

  EXPECT_EQ(load.year, "113");
  EXPECT_EQ(Memo(load, ok), "eligible");
  EXPECT_EQ(Memo(load, same), appraisal_file_msg::kNotPromoted);
  EXPECT_EQ(Memo(load, thirdForm), "eligible");
  EXPECT_EQ(Memo(load, left), appraisal_file_msg::kHasLeft);
  EXPECT_EQ(Memo(load, differs), appraisal_file_msg::kPointDiffers);
  EXPECT_EQ(Memo(load, absent), appraisal_file_msg::kNotInSystem);
  EXPECT_EQ(Memo(load, elsewhere), appraisal_file_msg::kNotInSystem);
  EXPECT_EQ(load.LoadedText(), "載入筆數： 7(檔案總筆數:8) 筆");

  // The problem list leaves out the other agency's person.
  std::vector<std::string> problems;
  for (const MocsRow* r : load.Problems()) problems.push_back(r->idno);
  // The four problems are same, left, differs and absent; elsewhere belongs to the other agency.
  EXPECT_EQ(problems.size(), 4u);
  EXPECT_EQ(std::count(problems.begin(), problems.end(), elsewhere), 0);
  // In CP950, for the spreadsheet on the clerk's machine; what CP950 lacks is "?".
  size_t replaced = 0;
  const std::string csv = ProblemCsv(load, &replaced);
  EXPECT_EQ(csv.rfind(Utf8ToCp950("身分證統號,姓名,原俸點,核定俸點,備註") + "\r\n", 0), 0u);
  EXPECT_NE(csv.find(same + "," + Utf8ToCp950("王小明") + ",0200,0200," + Utf8ToCp950("未晉級") + "\r\n"),
            std::string::npos);
  // A person missing from the system has an empty name and former point.
  EXPECT_NE(csv.find(absent + ",,,0200," + Utf8ToCp950("系統中查無此人") + "\r\n"), std::string::npos);
  // The name's second character has no CP950 code, so it becomes "?" and is the one replaced
  // character counted.
  EXPECT_NE(csv.find(differs + "," + Utf8ToCp950("林") + "?,0190,0210,"), std::string::npos);
  EXPECT_EQ(replaced, 1u);
  EXPECT_EQ(ProblemCsvNote(replaced), "問題資料表中有 1 個字沒有 Big5 (CP950) 碼，已以「?」代替");

  const AppraisalRun run = RunAppraisalFile(f.dm(), load, "11305", progress, nullptr);
  // Only the eligible lines post: ok goes from 0190 to 0200 and thirdForm from 0210 to 0220; same
  // keeps 0200.
  EXPECT_EQ(run.posted, 2u);
  EXPECT_EQ(ReadPerson(f.db(), ok)->Pleve, "0200");
  EXPECT_EQ(ReadPerson(f.db(), thirdForm)->Pleve, "0220");
  EXPECT_EQ(ReadPerson(f.db(), same)->Pleve, "0200");
  const ChangeRecord r = ReadHistory(f.db(), ok).front();
  EXPECT_EQ(r.HADDK, "E");
  // No date is passed to the run, so 1130101 comes with the header's year 113.
  EXPECT_EQ(r.HDATE, "1130101");
  EXPECT_EQ(r.Hodat, "1") << "the category";

  // Run again: refused whole at the first person already changed.
  EXPECT_THROW(RunAppraisalFile(f.dm(), load, "11305", progress, nullptr), BatchRunFailure);
  // Loaded again, the changed points no longer match the file.
  EXPECT_EQ(Memo(LoadAppraisalFile(f.dm(), file), ok), appraisal_file_msg::kPointDiffers);
  // Five joinings, one leaving and the two posted steps make 8; the refused second run wrote
  // nothing.
  EXPECT_EQ(f.HistCount(), 8);
}

// The cases are another agency, a code not in the agency list, a header one character short, and a
// header with a blank agency.
TEST_F(AppraisalFile, TheHeaderMustBeThisAgencys) {
  struct Case {
    std::string header;
  } cases[] = {
      {Header(wm::test::kOtherAgency)},  // another agency
      {Header("3760099999")},            // same first five characters, not in the agency list
      {Header(wm::test::kAgency).substr(0, 149) + "\r\n"},
      {std::string(149, ' ') + "E\r\n"},
  };
  for (const Case& c : cases) {
    try {
      // A valid detail line follows each header, so only the header can cause the refusal.
      LoadAppraisalFile(f.dm(), c.header + Line({f.Id(1)}));
      ADD_FAILURE() << "accepted: " << c.header.substr(0, 13);
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), appraisal_file_msg::kFileError);
    }
  }
}
