// What the posting rules refuse of the texts and dates a screen, a batch or a
// change file gives: names and notes the declaration cannot carry, and
// salary-point changes dated before the person's enrolment.
#include <gtest/gtest.h>

#include <functional>

#include "common/Errors.h"
#include "personnel/PersonnelOps.h"
#include "personnel/Posting.h"
#include "support/AgencyFixture.h"

namespace wm {
namespace {

using test::AgencyFixture;

class EnteredText : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.MakeAgency().WorkAllowed()); }
  Db& db() { return f.db(); }
  PersonRow Person(const std::string& idno) { return ReadPerson(db(), idno).value(); }
  // The message of the refusal ("(accepted)" when there is none).
  static std::string Message(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(accepted)";
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  AgencyFixture f;
};

// Names a declaration cannot carry, and what the refusal must name.
struct BadName {
  const char* label;
  std::string name;
  std::string named;  // a part of the message that names the character
};
const std::vector<BadName>& BadNames() {
  static const std::vector<BadName> names = {
      {"outside Big5", "王小喆", "「喆」(U+5586)"},
      {"two outside Big5", "堃喆", "「堃」(U+5803)、「喆」(U+5586)"},
      {"private use", std::string("王") + "\xEE\x80\x80", "U+E000"},
      {"line break", "王\n小明", "U+000A"},
      {"carriage return", "王小\r明", "U+000D"},
      {"NUL", std::string("王\0明", 7), "U+0000"},
      {"tab", "王\t明", "U+0009"},
      {"C1 control", "王\xC2\x85明", "U+0085"},
  };
  return names;
}

TEST_F(EnteredText, JoiningRefusesANameTheDeclarationCannotCarry) {
  for (const BadName& b : BadNames()) {
    AgencyFixture::Joining j;
    j.name = b.name;
    const ChangeRecord r = f.JoiningRecord(f.Id(1), "1130501", j);
    const PersonRow p = f.JoiningPerson(f.Id(1), j);
    // The screen's check on 確定: back to the name field.
    try {
      CheckJoining(f.dm(), r, p);
      ADD_FAILURE() << b.label << ": accepted by the screen's checks";
    } catch (const FieldRefusal& e) {
      EXPECT_EQ(e.field(), "Pname") << b.label;
      EXPECT_TRUE(Has(e.what(), b.named)) << b.label << ": " << e.what();
    }
    // The posting rule itself, which the change file and batches go through:
    // the plain message, nothing stored.
    const std::string m = Message([&] { PostJoining(f.dm(), r, p); });
    EXPECT_TRUE(Has(m, "姓名")) << b.label << ": " << m;
    EXPECT_TRUE(Has(m, b.named)) << b.label << ": " << m;
    EXPECT_FALSE(Has(m, kWriteFailedSuffix)) << b.label << ": " << m;
    EXPECT_EQ(f.HistCount(), 0) << b.label;
    EXPECT_FALSE(ReadPerson(db(), f.Id(1))) << b.label;
  }
  // Characters of the Big5 table pass, among them ones that look rare.
  AgencyFixture::Joining ok;
  ok.name = "林碁銹";
  EXPECT_EQ(PostJoining(f.dm(), f.JoiningRecord(f.Id(1), "1130501", ok), f.JoiningPerson(f.Id(1), ok)).Hno, 1);
  EXPECT_EQ(Person(f.Id(1)).Pname, "林碁銹");
}

TEST_F(EnteredText, NameCorrectionRefusesTheSameAndAStoredNameCanBeCorrected) {
  const std::string a = f.Id(1);
  f.AddJoining(a, "1130101");
  for (const BadName& b : BadNames()) {
    try {
      PostOtherChange(f.dm(), Person(a), {"B", b.name, "1130501"});
      ADD_FAILURE() << b.label << ": accepted";
    } catch (const FieldRefusal& e) {
      EXPECT_EQ(e.field(), "VALUE") << b.label;
      EXPECT_TRUE(Has(e.what(), b.named)) << b.label << ": " << e.what();
    }
  }
  EXPECT_EQ(f.HistCount(a), 1);
  EXPECT_EQ(Person(a).Pname, "王小明");

  // A name stored before these checks: other changes of the person still
  // post, and the name correction that mends it passes.
  db().Exec("update perc set pname = :n where pidno = :id", {{":n", "王小喆"}, {":id", a}});
  EXPECT_EQ(PostOtherChange(f.dm(), Person(a), {"C", "0700202", "1130501"}).Hno, 2);
  EXPECT_EQ(f.AddSalaryChange(a, "1130502", "0200").Hno, 3);
  EXPECT_EQ(PostOtherChange(f.dm(), Person(a), {"B", "王小哲", "1130503"}).Hodep, "王小喆");
  EXPECT_EQ(Person(a).Pname, "王小哲");
}

TEST_F(EnteredText, NotesRefuseControlCharactersButKeepLineBreaks) {
  const std::string a = f.Id(1);
  f.AddJoining(a, "1130101");
  ChangeRecord r = f.FromRoster(a, "1", "1130301", "A");
  r.HLEVE = "0200";
  r.HNOTE = std::string("補\0繳", 7);
  std::string m = Message([&] { PostChange(f.dm(), r); });
  EXPECT_TRUE(Has(m, "備註") && Has(m, "U+0000")) << m;
  r.HNOTE = "補繳喆";
  m = Message([&] { PostChange(f.dm(), r); });
  EXPECT_TRUE(Has(m, "「喆」(U+5586)")) << m;
  EXPECT_EQ(f.HistCount(a), 1);
  r.HNOTE = "補繳\r\n說明";
  EXPECT_EQ(PostChange(f.dm(), r).HNOTE, "補繳\r\n說明");
  EXPECT_NO_THROW(ValidateTexts(db(), r, std::nullopt));
}

TEST_F(EnteredText, SalaryChangeBeforeTheFirstJoiningIsRefused) {
  const std::string a = f.Id(1);
  f.AddJoining(a, "1120301");
  const std::string refused = std::string(posting_msg::kBeforeFirstJoining) + "112年03月01日";
  // Kind 1, as the screen and the change file post it.
  EXPECT_EQ(Message([&] { f.AddSalaryChange(a, "1120228", "0200"); }), refused + kWriteFailedSuffix);
  ChangeRecord r = NewSalaryChange(f.dm(), Person(a));
  r.HADDK = "A";
  r.HDATE = "1120101";
  EXPECT_EQ(Message([&] { PostSalaryChange(f.dm(), r, Person(a)); }), refused + kWriteFailedSuffix);
  EXPECT_EQ(f.HistCount(a), 1);
  // On the joining date itself it passes.
  EXPECT_EQ(f.AddSalaryChange(a, "1120301", "0200").HUPDK, "1");

  // After a leaving and a joining again, a change dated between the two
  // stays allowed; only the first joining bounds it.
  f.AddLeaving(a, "1120601");
  // A person who has left: the screen of that class posts 3/Z.
  f.session().personClass = "1";
  ChangeRecord z = NewSalaryChange(f.dm(), Person(a));
  z.HDATE = "1111231";
  EXPECT_EQ(Message([&] { PostSalaryChange(f.dm(), z, Person(a)); }), refused + kWriteFailedSuffix);
  z.HDATE = "1120401";
  EXPECT_EQ(PostSalaryChange(f.dm(), z, Person(a)).HADDK, "Z");
  f.session().personClass = "0";
  f.AddJoining(a, "1130101");
  EXPECT_EQ(f.AddSalaryChange(a, "1120801", "0210").HUPDK, "1");
  EXPECT_EQ(Message([&] { f.AddSalaryChange(a, "1120201", "0210"); }), refused + kWriteFailedSuffix);
}

}  // namespace
}  // namespace wm
