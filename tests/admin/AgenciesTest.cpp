// Export and load of operating agencies between installations.
#include <gtest/gtest.h>

#include <filesystem>

#include "admin/Agencies.h"
#include "common/Errors.h"
#include "common/Machine.h"
#include "common/Text.h"
#include "store/Db.h"
#include "support/AgencyFixture.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using test::AgencyFixture;
using test::TempFolder;

// This password meets both rules the refusal cases check: at least six characters and at least one
// digit.
constexpr const char* kFilePassword = "move2024";

// A second installation on another computer (its own folder, identity and
// system database).
struct OtherInstallation {
  TempFolder folder{"wm_other"};
  FixedClock clock{CivilDate{2024, 6, 3}, 14, 0, 0};
  Session session;
  ScriptedPrompter prompter;
  std::unique_ptr<TDM1> dm;
  OtherInstallation() {
    // The machine identity is set for the whole process, so code that runs after this in the same
    // test sees the other computer.
    SetCurrentMachine(std::make_shared<FixedMachineIdentity>("PC-OTHER", "0A0B0C0D0E0F"));
    test::WriteProgramFolder(folder.path());
    session.programFolder = folder.path();
    session.clock = &clock;
    dm = std::make_unique<TDM1>(session);
    // Throwing here makes the test fail at once if the second installation cannot open its system
    // database.
    if (!dm->OpenSystemDatabase().ok) throw std::runtime_error("other system database");
  }
};

class AgenciesTest : public ::testing::Test {
 protected:
  AgencyFixture f;
  TempFolder outside{"wm_media"};
  fs::path exportFile = outside / "3760000000.exp";

  void SetUp() override {
    ASSERT_EQ(f.MakeAgency().status, AgencyOpenOutcome::Opened);
    // Two joining records, so an intact export holds exactly two hist rows.
    f.AddJoining(f.Id(1), "1130501");
    f.AddJoining(f.Id(2), "1130502");
  }
};

TEST_F(AgenciesTest, ExportIsKeyedWithTheChosenPasswordOnly) {
  ASSERT_TRUE(ExportAgency(f.dm(), test::kAgency, exportFile.string(), kFilePassword, f.prompter()));
  EXPECT_EQ(f.prompter().LastMessage(), msg::kExportDone);
  // The main databases are closed by the export, and no ".new" working file is left beside the
  // target.
  EXPECT_FALSE(f.dm().Database1().IsOpen());  // main databases closed
  EXPECT_FALSE(fs::exists(exportFile.string() + ".new"));

  Db withPassword(exportFile.string(), kFilePassword);
  EXPECT_TRUE(withPassword.Verify());
  EXPECT_EQ(withPassword.QueryInt("select count(*) from hist"), 2);
  // The agency's own password must not open the export; only the chosen password does.
  Db withAgencyPassword(exportFile.string(), f.dm().GetAgencyDatabase(test::kAgency)->password);
  EXPECT_FALSE(withAgencyPassword.Verify());
  // the agency itself still opens with its own password
  EXPECT_EQ(f.dm().OpenAgency(test::kAgency, f.prompter()).status, AgencyOpenOutcome::Opened);
}

TEST_F(AgenciesTest, ExportRefusesBadInputBeforeTouchingAnything) {
  const std::string agencyFile = (f.folder() / "DBS" / test::kAgency).string();
  // Each case must throw UserError with exactly the expected message. A path ending in "/" and a
  // bare folder both count as no file chosen.
  struct Case {
    std::string file, password, message;
  } cases[] = {
      {"", kFilePassword, msg::kChoosePathAndFile},
      {outside.path().string() + "/", kFilePassword, msg::kChoosePathAndFile},
      {outside.path().string(), kFilePassword, msg::kChoosePathAndFile},
      {exportFile.string(), "", msg::kEnterPassword},
      {exportFile.string(), "ab12", "密碼至少必須 6 個字元以上!"},
      {exportFile.string(), "abcdefg", "密碼必須包含1個數字!"},
      {agencyFile, kFilePassword, msg::kChoosePathAndFile},  // never over the agency's own database
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " / " + c.password);
    try {
      ExportAgency(f.dm(), test::kAgency, c.file, c.password, f.prompter());
      ADD_FAILURE() << "accepted";
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // None of the refused calls may create the file or leave the agency unopenable.
  EXPECT_FALSE(fs::exists(exportFile));
  EXPECT_EQ(f.dm().OpenAgency(test::kAgency, f.prompter()).status, AgencyOpenOutcome::Opened);
}

TEST_F(AgenciesTest, ExportAsksBeforeReplacingAFile) {
  WriteWholeFile(exportFile, "keep me");
  // The answers are queued before each call. No keeps the old content, Yes replaces it, and the
  // same question is asked both times.
  f.prompter().Then(Prompter::Answer::No);
  EXPECT_FALSE(ExportAgency(f.dm(), test::kAgency, exportFile.string(), kFilePassword, f.prompter()));
  EXPECT_EQ(ReadWholeFile(exportFile), "keep me");
  f.prompter().Then(Prompter::Answer::Yes);
  EXPECT_TRUE(ExportAgency(f.dm(), test::kAgency, exportFile.string(), kFilePassword, f.prompter()));
  EXPECT_EQ(f.prompter().questions, (std::vector<std::string>{msg::kAskReplaceOnExport, msg::kAskReplaceOnExport}));
  EXPECT_TRUE(Db(exportFile.string(), kFilePassword).Verify());
}

TEST_F(AgenciesTest, LoadOnAnotherComputerBringsAllData) {
  ASSERT_TRUE(ExportAgency(f.dm(), test::kAgency, exportFile.string(), kFilePassword, f.prompter()));

  OtherInstallation other;
  // a wrong password is refused in words and changes nothing
  try {
    LoadAgency(*other.dm, exportFile.string(), "wrong999", other.prompter);
    ADD_FAILURE() << "wrong password accepted";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), msg::kWrongFilePassword);
  }
  EXPECT_TRUE(other.dm->ListAgencyCodes().empty());

  ASSERT_EQ(LoadAgency(*other.dm, exportFile.string(), kFilePassword, other.prompter), test::kAgency);
  EXPECT_EQ(other.prompter.LastMessage(), msg::kLoadDone);
  EXPECT_EQ(other.dm->ListAgencyCodes(), std::vector<std::string>{test::kAgency});
  // keyed with a new agency password of this installation, not the file's
  const std::optional<AgencyDatabase> entry = other.dm->GetAgencyDatabase(test::kAgency);
  ASSERT_TRUE(entry);
  // The loaded agency is re-keyed with a password derived from this installation's clock, so the
  // file's password no longer opens it.
  EXPECT_EQ(entry->password, AgencyPassword(test::kAgency, other.clock.Now()));
  EXPECT_FALSE(Db((other.folder / "DBS" / test::kAgency).string(), kFilePassword).Verify());

  ASSERT_EQ(other.dm->OpenAgency(test::kAgency, other.prompter).status, AgencyOpenOutcome::Opened);
  EXPECT_EQ(other.dm->Database1().QueryInt("select count(*) from hist"), 2);
  EXPECT_EQ(other.dm->Database1().QueryInt("select count(*) from perc"), 2);
  // the exported file itself is left as it was
  EXPECT_TRUE(Db(exportFile.string(), kFilePassword).Verify());
}

TEST_F(AgenciesTest, LoadOverAKeptAgencyAsksAndKeepsItsPassword) {
  ASSERT_TRUE(ExportAgency(f.dm(), test::kAgency, exportFile.string(), kFilePassword, f.prompter()));
  ASSERT_EQ(f.dm().OpenAgency(test::kAgency, f.prompter()).status, AgencyOpenOutcome::Opened);
  // This third record exists only in the kept agency. The count after each answer shows whether
  // the export replaced it: 3 after No, 2 after Yes.
  f.AddJoining(f.Id(3), "1130503");  // newer than the export
  const std::string password = f.dm().GetAgencyDatabase(test::kAgency)->password;

  f.prompter().Then(Prompter::Answer::No);
  EXPECT_EQ(LoadAgency(f.dm(), exportFile.string(), kFilePassword, f.prompter()), std::nullopt);
  ASSERT_EQ(f.dm().OpenAgency(test::kAgency, f.prompter()).status, AgencyOpenOutcome::Opened);
  EXPECT_EQ(f.db().QueryInt("select count(*) from hist"), 3);

  f.prompter().Then(Prompter::Answer::Yes);
  EXPECT_EQ(LoadAgency(f.dm(), exportFile.string(), kFilePassword, f.prompter()), test::kAgency);
  EXPECT_EQ(f.prompter().questions.back(), msg::kAskReplaceOnLoad);
  // Replacing an existing agency keeps that agency's current password.
  EXPECT_EQ(f.dm().GetAgencyDatabase(test::kAgency)->password, password);
  ASSERT_EQ(f.dm().OpenAgency(test::kAgency, f.prompter()).status, AgencyOpenOutcome::Opened);
  EXPECT_EQ(f.db().QueryInt("select count(*) from hist"), 2);
}

TEST_F(AgenciesTest, LoadRefusesFilesThatAreNotExports) {
  const fs::path text = outside / "notes.txt";
  WriteWholeFile(text, "not a database at all, just some text that is long enough");
  const fs::path noCode = outside / "nocode.db";
  {
    Db db(noCode.string(), kFilePassword, Db::Create);
    db.Exec("create table Ccode (Code1 text, Code2 text, Code3 text, Code4 text)");
    // An agency code with path separators must be refused as a bad code rather than used as a file
    // name.
    db.Exec("insert into Ccode values ('../../etc', '', '', '')");
  }
  struct Case {
    fs::path file;
    std::string password, message;
  } cases[] = {
      {"", kFilePassword, msg::kChoosePathAndFile},
      {text, "", msg::kEnterPassword},
      {text, kFilePassword, msg::kWrongFilePassword},
      {outside / "missing.db", kFilePassword, msg::kWrongFilePassword},
      {noCode, kFilePassword, wm::msg::kBadAgencyCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    try {
      LoadAgency(f.dm(), c.file.string(), c.password, f.prompter());
      ADD_FAILURE() << "accepted";
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // After every refusal, the installation still holds only its original agency.
  EXPECT_EQ(f.dm().ListAgencyCodes(), std::vector<std::string>{test::kAgency});
}

}  // namespace
}  // namespace wm
