// Batch transfer between two agencies of two program folders: out, export
// of the keyed transfer file, import with the password; the same file
// refused twice and a file for another agency refused.
#include "batch/Transfer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/Prompter.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "store/Db.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;
using wm::test::AgencyFixture;

namespace {

// Two agencies, each in its own program folder: out sends a and b, stays remains. The fixture
// members are built in declaration order, and a, b and stays call out.Id, so out must stay
// declared before them.
class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(out.MakeAgency(wm::test::kAgency).WorkAllowed());
    ASSERT_TRUE(in.MakeAgency(wm::test::kOtherAgency).WorkAllowed());
  }
  // Builds the usual transfer out: kind "1" on 1130501 in work month 11305 to the other agency,
  // with a and b chosen. Tests change single fields of the copy it returns.
  TransferOutRequest Request() {
    TransferOutRequest r;
    r.kind = "1";
    r.date = "1130501";
    r.workMonth = "11305";
    r.target = wm::test::kOtherAgency;
    r.chosen = std::set<std::string>{a, b};
    return r;
  }
  // Turns a thrown std::exception into its what() text and gives "(accepted)" when nothing throws,
  // so a refusal can be compared with its message in one EXPECT_EQ.
  std::string Message(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(accepted)";
  }

  AgencyFixture out, in;
  NullProgress progress;
  const std::string a = out.Id(1), b = out.Id(2), stays = out.Id(3);
};

}  // namespace

TEST_F(Transfer, OutExportInAndTheSameFileRefusedTwice) {
  out.AddJoining(a, "1120101");
  AgencyFixture::Joining j;
  j.leve = "0200";
  j.name = "林美";
  out.AddJoining(b, "1120101", j);
  out.AddJoining(stays, "1120101");

  // Only the two chosen people are posted; stays is left as joined.
  const TransferOutRun run = RunTransferOut(out.dm(), Request(), progress, nullptr);
  EXPECT_EQ(run.posted, 2u);
  EXPECT_EQ(ReadPerson(out.db(), a)->Pupdk, "3");
  EXPECT_EQ(ReadPerson(out.db(), stays)->Pupdk, "2");
  const ChangeRecord leaving = ReadHistory(out.db(), a).front();
  // The leaving row is "3A" and holds until 1130430, the day before the transfer date 1130501.
  EXPECT_EQ(leaving.HUPDK + leaving.HADDK, "3A");
  EXPECT_EQ(leaving.HVDAT, "1130430");
  // trhist keeps the target agency of each transfer, which the export reads.
  EXPECT_EQ(out.db().QueryText("select trdep from trhist where hidno = :id", {{":id", a}}).value_or(""),
            wm::test::kOtherAgency);

  const fs::path folder = out.folder() / "EXPDATA";
  // An export with the password "short" is refused; the same export with "abc123" goes through
  // below.
  EXPECT_NE(Message([&] { ExportTransfers(out.dm(), "11305", "", folder, "short", nullptr, false); }), "(accepted)");
  const auto files = ExportTransfers(out.dm(), "11305", "", folder, "abc123", nullptr, false);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].file.filename().string(), "3760000000_3800000000");
  EXPECT_EQ(files[0].rows, 2u);
  {
    // Opened without a password, the file fails Verify, which shows that the export is keyed. Only
    // the owner may read and write it.
    Db plain(files[0].file.string());
    EXPECT_FALSE(plain.Verify()) << "the transfer file is encrypted";
    EXPECT_EQ(fs::status(files[0].file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  // After the export, both trhist rows are marked transferred.
  EXPECT_EQ(out.db().QueryInt("select count(*) from trhist where IS_TRAN = 'T'").value_or(-1), 2);
  // Exported again: the question decides.
  EXPECT_TRUE(ExportTransfers(
                  out.dm(), "11305", "", folder, "abc123", [](const fs::path&) { return false; }, false)
                  .empty());

  // The receiving agency, in another program folder.
  const fs::path sent = in.folder() / "inbox" / files[0].file.filename();
  fs::create_directories(sent.parent_path());
  fs::copy_file(files[0].file, sent);
  // A wrong password and an empty one give different messages.
  EXPECT_EQ(Message([&] { OpenTransferFile(in.dm(), sent, "wrong1"); }), transfer_msg::kWrongPassword);
  EXPECT_EQ(Message([&] { OpenTransferFile(in.dm(), sent, ""); }), transfer_msg::kEnterPasswordFirst);
  ASSERT_EQ(OpenTransferFile(in.dm(), sent, "abc123").rows.size(), 2u);
  // Opening alone marks nothing, so the file opens a second time; only the import further down
  // makes it refused.
  const TransferFile file = OpenTransferFile(in.dm(), sent, "abc123");  // opened again
  ASSERT_EQ(file.rows.size(), 2u);
  // Kind "1" from the transfer out comes back as the category in Hodat.
  EXPECT_EQ(file.rows[0].Hodat, "1") << "the category travels in Hodat";
  EXPECT_EQ(file.rows[0].HDEPM, wm::test::kOtherAgency);

  // With an empty id set, both rows of the file are posted.
  const TransferInRun imported = RunTransferIn(in.dm(), file, "11305", {}, progress, nullptr);
  EXPECT_EQ(imported.posted, 2u);
  const PersonRow p = *ReadPerson(in.db(), b);
  EXPECT_EQ(p.Pname, "林美");
  EXPECT_EQ(p.Pleve, "0200");
  EXPECT_EQ(p.Pdepm, wm::test::kOtherAgency);
  EXPECT_EQ(p.Pupdk + p.Paddk, "2B");
  const ChangeRecord joining = ReadHistory(in.db(), b).front();
  EXPECT_EQ(joining.HNOTE, transfer_msg::kImportNote);
  EXPECT_EQ(joining.Hodep, wm::test::kAgency);
  EXPECT_EQ(joining.HORGA, "C");
  // The imported file is kept under its own name in IMPBACKUP, and opening it again afterwards is
  // refused.
  EXPECT_TRUE(fs::exists(in.folder() / "IMPBACKUP" / "3760000000_3800000000"));

  EXPECT_EQ(Message([&] { OpenTransferFile(in.dm(), sent, "abc123"); }),
            std::string("3760000000_3800000000") + transfer_msg::kAlreadyImported);
  // A file named for another agency.
  const fs::path other = in.folder() / "inbox" / "3760000000_3999999990";
  // The bytes are the same as those of the imported file and only the name differs, so this
  // refusal comes from the agency code in the name.
  fs::copy_file(sent, other);
  EXPECT_EQ(Message([&] { OpenTransferFile(in.dm(), other, "abc123"); }),
            std::string("3760000000_3999999990") + transfer_msg::kNotForThisAgency);
}

// A person still employed at the receiving agency is reported and skipped;
// the others are imported, one who left earlier with a new joining.
TEST_F(Transfer, AnEnrolledPersonIsSkippedAndTheOthersImported) {
  out.AddJoining(a, "1120101");
  out.AddJoining(b, "1120101");
  RunTransferOut(out.dm(), Request(), progress, nullptr);
  // Exported straight into the receiving inbox, for the one target only.
  const auto files =
      ExportTransfers(out.dm(), "11305", wm::test::kOtherAgency, in.folder() / "inbox", "abc123", nullptr, false);
  ASSERT_EQ(files.size(), 1u);
  // b is still employed at the receiving agency, so b's row must be skipped.
  in.AddJoining(b, "1120101");
  // a worked here before and left: a new joining, the same roster row.
  in.AddJoining(a, "1100101");
  in.AddLeaving(a, "1101231");
  const TransferFile file = OpenTransferFile(in.dm(), files[0].file, "abc123");
  const TransferInRun run = RunTransferIn(in.dm(), file, "11305", {}, progress, nullptr);
  // Of the two rows only a's posts; b is named in alreadyEnrolled instead of failing the run.
  EXPECT_EQ(run.posted, 1u);
  EXPECT_EQ(run.alreadyEnrolled, std::vector<std::string>{b});
  // b keeps only the joining added here; the file's row for b added nothing.
  EXPECT_EQ(in.HistCount(b), 1);
  EXPECT_EQ(ReadPerson(in.db(), a)->Pupdk + ReadPerson(in.db(), a)->Paddk, "2B");
  // a now has three history rows (the old joining, the leaving and the new transfer joining) but
  // still one perc row.
  EXPECT_EQ(in.HistCount(a), 3);
  EXPECT_EQ(in.db().QueryInt("select count(*) from perc where pidno = :id", {{":id", a}}).value_or(-1), 1);
}

TEST_F(Transfer, RunChecks) {
  out.AddJoining(a, "1120101");
  // Each case changes one field of Request and expects the message of its refusal. 1130515 is
  // mid-month, 1130415 falls before the work month, and "12345" and a non-paying agency are no
  // valid targets.
  struct Case {
    std::string date, month, target, message;
  } cases[] = {
      {"", "11305", wm::test::kOtherAgency, transfer_msg::kEnterDates},
      {"1130515", "11305", wm::test::kOtherAgency, posting_msg::kLeaveTransferThisMonth},
      {"1130415", "11305", wm::test::kOtherAgency, posting_msg::kTransferNextFirst},
      {"1130501", "11305", "12345", transfer_msg::kChooseTarget},
      {"1130501", "11305", wm::test::kNotPayingAgency, transfer_msg::kChooseTarget},
  };
  for (const Case& c : cases) {
    TransferOutRequest r = Request();
    r.date = c.date;
    // The month text goes through WorkMonth::Of, the same as the other requests.
    r.workMonth = WorkMonth::Of(c.month);
    r.target = c.target;
    EXPECT_EQ(Message([&] { RunTransferOut(out.dm(), r, progress, nullptr); }), c.message) << c.date;
  }
  // The single joining row remains: none of the refused runs wrote history.
  EXPECT_EQ(out.HistCount(), 1);
}

// A military person's file row carries the category "3" in Hodat, which the
// joining by transfer checks against the former kind "3": the import posts.
TEST(MilitaryTransfer, TheCategoryInHodatLetsTheJoiningPass) {
  AgencyFixture out, in;
  // Both fixtures use the military agency code, each in its own folder, so the transfer goes
  // between two copies of one agency.
  ASSERT_TRUE(out.MakeAgency(wm::test::kMilitaryAgency).WorkAllowed());
  ASSERT_TRUE(in.MakeAgency(wm::test::kMilitaryAgency).WorkAllowed());
  AgencyFixture::Joining j;
  j.kind = "3";
  j.levk = "3";
  j.leve = "0100";
  const std::string soldier = out.Id(7);
  out.AddJoining(soldier, "1120101", j);
  NullProgress progress;
  TransferOutRequest r;
  r.kind = "3";
  r.date = "1130501";
  r.workMonth = "11305";
  r.target = wm::test::kMilitaryAgency;
  r.chosen = std::set<std::string>{soldier};
  ASSERT_EQ(RunTransferOut(out.dm(), r, progress, nullptr).posted, 1u);
  const auto files = ExportTransfers(out.dm(), "11305", "", in.folder() / "inbox", "abc123", nullptr, false);
  ASSERT_EQ(files.size(), 1u);
  const TransferFile file = OpenTransferFile(in.dm(), files[0].file, "abc123");
  ASSERT_EQ(file.rows.size(), 1u);
  EXPECT_EQ(file.rows[0].Hodat, "3");
  EXPECT_EQ(RunTransferIn(in.dm(), file, "11305", {}, progress, nullptr).posted, 1u);
  // A military joining by transfer is posted with HORGA "A", whereas the civil import above gets
  // "C".
  EXPECT_EQ(ReadHistory(in.db(), soldier).front().HORGA, "A");
}

// A person in an unfinished parental self-payment leaves with "A"/"3", travels
// as "A"/"2" and continues the self-payment at the receiving agency.
TEST_F(Transfer, AnUnfinishedSelfPaymentMovesAsSuch) {
  out.AddJoining(a, "1120101");
  // An "A" change with the added kind "1" starts the self-payment, giving "A1".
  PostChange(out.dm(), out.FromRoster(a, "A", "1120201", "1"));
  ASSERT_EQ(ReadPerson(out.db(), a)->Pupdk + ReadPerson(out.db(), a)->Paddk, "A1");
  TransferOutRequest r = Request();
  r.chosen = std::set<std::string>{a};
  ASSERT_EQ(RunTransferOut(out.dm(), r, progress, nullptr).posted, 1u);
  const ChangeRecord leaving = ReadHistory(out.db(), a).front();
  EXPECT_EQ(leaving.HUPDK + leaving.HADDK, "A3");
  // trhist keeps the leaving kind "A3" as posted. The export turns it into "A2" (checked below),
  // and the receiving agency posts that as its joining.
  EXPECT_EQ(out.db().QueryText("select hupdk || haddk from trhist where hidno = :id", {{":id", a}}).value_or(""), "A3");
  const auto files = ExportTransfers(out.dm(), "11305", "", in.folder() / "inbox", "abc123", nullptr, false);
  ASSERT_EQ(files.size(), 1u);
  const TransferFile file = OpenTransferFile(in.dm(), files[0].file, "abc123");
  ASSERT_EQ(file.rows.size(), 1u);
  EXPECT_EQ(file.rows[0].HUPDK + file.rows[0].HADDK, "A2");
  EXPECT_EQ(RunTransferIn(in.dm(), file, "11305", {}, progress, nullptr).posted, 1u);
  EXPECT_EQ(ReadPerson(in.db(), a)->Pupdk + ReadPerson(in.db(), a)->Paddk, "A2");
}

// The kept copy says a file was imported; when a restore took its joinings
// out of the agency's data, the same file may be imported again.
TEST_F(Transfer, AFileWhoseJoiningsARestoreTookAwayIsImportedAgain) {
  out.AddJoining(a, "1120101");
  out.AddJoining(b, "1120101");
  RunTransferOut(out.dm(), Request(), progress, nullptr);
  const auto files = ExportTransfers(out.dm(), "11305", "", out.folder() / "EXPDATA", "abc123", nullptr, false);
  ASSERT_EQ(files.size(), 1u);
  const fs::path sent = in.folder() / "inbox" / files[0].file.filename();
  fs::create_directories(sent.parent_path());
  fs::copy_file(files[0].file, sent);

  // The receiving agency as an archive made before the import keeps it.
  const fs::path agency = in.folder() / "DBS" / wm::test::kOtherAgency;
  // The main databases are closed before the agency file is copied, and the agency is opened again
  // before any further work.
  in.dm().CloseMainDatabases();
  CopyDatabaseFile(agency, in.folder() / "before.db");
  ASSERT_TRUE(in.dm().OpenAgency(wm::test::kOtherAgency, in.prompter()).WorkAllowed());
  EXPECT_EQ(RunTransferIn(in.dm(), OpenTransferFile(in.dm(), sent, "abc123"), "11305", {}, progress, nullptr).posted,
            2u);
  // After the import, the IMPBACKUP copy makes the same file refused.
  EXPECT_EQ(Message([&] { OpenTransferFile(in.dm(), sent, "abc123"); }),
            sent.filename().string() + transfer_msg::kAlreadyImported);

  in.dm().CloseMainDatabases();
  // The agency file is replaced by the archive taken before the import, so the imported joinings
  // are gone while IMPBACKUP still holds the copy.
  ReplaceDatabaseFile(in.folder() / "before.db", agency);  // the restore
  ASSERT_TRUE(in.dm().OpenAgency(wm::test::kOtherAgency, in.prompter()).WorkAllowed());
  ASSERT_EQ(in.HistCount(), 0);
  // The file opens again even though the copy is kept, so the already-imported refusal also
  // depends on the agency's own data.
  const TransferFile again = OpenTransferFile(in.dm(), sent, "abc123");
  EXPECT_EQ(RunTransferIn(in.dm(), again, "11305", {}, progress, nullptr).posted, 2u);
  EXPECT_EQ(in.HistCount(), 2);
  EXPECT_TRUE(fs::exists(in.folder() / "IMPBACKUP" / sent.filename()));
}
