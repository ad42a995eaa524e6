// What a transfer file holds and when it may be kept: an export cut short
// never leaves a file under the final name, a file that is not whole is
// written again without asking, and the rows of a file are joinings like any
// other: a file with a row that a joining may not have is refused whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "batch/Transfer.h"
#include "common/Prompter.h"
#include "personnel/PersonnelOps.h"
#include "store/Db.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"
#include "support/KillAtStep.h"

namespace fs = std::filesystem;
using namespace wm;
using wm::test::AgencyFixture;
using wm::test::KilledAt;

namespace {

int64_t RowsIn(const fs::path& file, const std::string& password) {
  try {
    Db db(file.string(), password, Db::ReadOnly);
    if (!db.Verify()) return -1;
    return db.QueryInt("select count(*) from TRNHIST").value_or(-1);
  } catch (const std::exception&) {
    return -1;
  }
}

class TransferFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(out.MakeAgency(wm::test::kAgency).WorkAllowed());
    ASSERT_TRUE(in.MakeAgency(wm::test::kOtherAgency).WorkAllowed());
  }
  // a and b leave for the other agency in 11305.
  void TransferOut() {
    out.AddJoining(a, "1120101");
    out.AddJoining(b, "1120101");
    TransferOutRequest r;
    r.kind = "1";
    r.date = "1130501";
    r.workMonth = "11305";
    r.target = wm::test::kOtherAgency;
    r.chosen = std::set<std::string>{a, b};
    ASSERT_EQ(RunTransferOut(out.dm(), r, progress, nullptr).posted, 2u);
  }
  std::vector<ExportedFile> Export(const std::function<bool(const fs::path&)>& replace) {
    return ExportTransfers(out.dm(), "11305", wm::test::kOtherAgency, folder, "abc123", replace, false);
  }
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path() != final) names.push_back(e.path().filename().string());
    return names;
  }

  AgencyFixture out, in;
  NullProgress progress;
  const std::string a = out.Id(1), b = out.Id(2);
  const fs::path folder = out.folder() / "EXPDATA";
  const fs::path final = folder / "3760000000_3800000000";
  static bool No(const fs::path&) { return false; }
};

}  // namespace

// The export is killed while the rows go into the file: nothing takes the
// final name, and the next export (the clerk answers no to any question)
// writes the whole file.
TEST_F(TransferFiles, AnExportKilledWhileWritingLeavesNoFileUnderItsName) {
  TransferOut();
  ASSERT_TRUE(KilledAt("transfer-file.rows", [&] { Export(nullptr); }));
  EXPECT_FALSE(fs::exists(fs::symlink_status(final))) << "a file cut short under the final name";

  const std::vector<ExportedFile> files = Export(No);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rows, 2u);
  EXPECT_EQ(RowsIn(final, "abc123"), 2);
  EXPECT_TRUE(IsWholeTransferFile(final, "abc123"));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "the part-built file and its journal are gone";
  EXPECT_EQ(fs::status(final).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A whole file is kept when the question says no.
  EXPECT_TRUE(Export(No).empty());
}

// Whatever stands under the final name and is not a whole transfer file for
// this password is written again, even when the question would say no; it is
// never reported as the file that exists.
TEST_F(TransferFiles, AFileThatIsNotWholeIsWrittenAgain) {
  TransferOut();
  struct Case {
    const char* what;
    std::function<void()> leave;
  } cases[] = {
      {"an empty file", [&] { WriteOwnerOnlyFile(final, ""); }},
      {"bytes that are no database", [&] { WriteOwnerOnlyFile(final, std::string(4096, '\x5a')); }},
      {"a keyed file without rows, its journal beside it",
       [&] {
         {
           Db cut(final.string(), "abc123", Db::Create);
           cut.Exec(
               "CREATE TABLE TRNHIST (HIDNO VARCHAR(10) NOT NULL, HPRDT VARCHAR(5) NOT NULL, HLEVE VARCHAR(4) NOT "
               "NULL, HVDAT VARCHAR(7) NOT NULL)");
         }
         fs::path journal = final;
         journal += "-journal";
         WriteOwnerOnlyFile(journal, std::string(512, '\0'));
       }},
      {"a whole file keyed with another password",
       [&] {
         ExportTransfers(out.dm(), "11305", wm::test::kOtherAgency, folder, "xyz789", nullptr, false);
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    c.leave();
    ASSERT_TRUE(fs::exists(final)) << c.what;
    EXPECT_FALSE(IsWholeTransferFile(final, "abc123")) << c.what;
    const std::vector<ExportedFile> files = Export(No);
    ASSERT_EQ(files.size(), 1u) << c.what << ": kept as if it were whole";
    EXPECT_EQ(files[0].rows, 2u) << c.what;
    EXPECT_EQ(RowsIn(final, "abc123"), 2) << c.what;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.what;
  }
  // The file written opens at the receiving agency.
  const fs::path sent = in.folder() / "inbox" / final.filename();
  fs::create_directories(sent.parent_path());
  fs::copy_file(final, sent);
  EXPECT_EQ(OpenTransferFile(in.dm(), sent, "abc123").rows.size(), 2u);
}

// Rows that no joining may have: the whole file is refused before anything
// is written, each row named with its place, identity number and the
// joining rule's message.
TEST_F(TransferFiles, RowsThatAJoiningMayNotHaveRefuseTheWholeFile) {
  TransferOut();
  const fs::path sent = in.folder() / "inbox" / final.filename();
  ASSERT_EQ(ExportTransfers(out.dm(), "11305", "", sent.parent_path(), "abc123", nullptr, false).size(), 1u);
  const TransferRow good = OpenTransferFile(in.dm(), sent, "abc123").rows.at(0);
  std::string badCheckDigit = out.Id(20);
  badCheckDigit.back() = badCheckDigit.back() == '9' ? '0' : static_cast<char>(badCheckDigit.back() + 1);
  std::string lowerCase = out.Id(21);
  lowerCase[0] = static_cast<char>(lowerCase[0] - 'A' + 'a');

  struct Row {
    const char* what;
    std::string idno;
    std::function<void(TransferRow&)> edit;
    std::string message;
  };
  const Row rows[] = {
      {"wrong check digit", badCheckDigit, [](TransferRow&) {}, personnel_msg::kBadIdNumber},
      {"lower case", lowerCase, [](TransferRow&) {}, personnel_msg::kBadIdNumber},
      {"category 9", out.Id(22),
       [](TransferRow& r) {
         r.HKIND = "9";
         r.Hodat = "9";
       },
       "身分別「9」不在代碼表中"},
      {"point kind 9", out.Id(23),
       [](TransferRow& r) {
         r.HLEVK = "9";
         r.Holek = "9";
       },
       "俸點類別「9」不在代碼表中"},
      {"point 9999", out.Id(24),
       [](TransferRow& r) {
         r.HLEVE = "9999";
         r.Holev = "9999";
       },
       "俸(薪)點「9999」不在11305的薪點表中"},
      {"40-character name", out.Id(25), [](TransferRow& r) { r.Pname = std::string(40, 'N'); },
       personnel_msg::kNameTooLong},
      {"no name", out.Id(26), [](TransferRow& r) { r.Pname.clear(); }, posting_msg::kIncomplete},
      {"born after the joining", out.Id(27), [](TransferRow& r) { r.Pbird = "1130601"; },
       personnel_msg::kUnderSixteen},
  };
  {
    Db file(sent.string(), "abc123");
    for (const Row& row : rows) {
      TransferRow r = good;
      r.HIDNO = row.idno;
      row.edit(r);
      auto text = [](const std::string& s) { return s.empty() ? Value(nullptr) : Value(s); };
      Stmt st = file.Prepare(
          "insert into TRNHIST (HIDNO, HPRDT, HLEVE, HVDAT, HDATE, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, HCOPK, "
          "HNOTE, Hodep, Holek, HFLAG, Holev, Hodat, Pname, Pbird) values (:HIDNO, :HPRDT, :HLEVE, :HVDAT, :HDATE, "
          ":HUPDK, :HDEPM, :HKIND, :HORGA, :HADDK, :HLEVK, :HCOPK, :HNOTE, :Hodep, :Holek, :HFLAG, :Holev, :Hodat, "
          ":Pname, :Pbird)");
      st.Bind(":HIDNO", text(r.HIDNO)).Bind(":HPRDT", text(r.HPRDT)).Bind(":HLEVE", text(r.HLEVE));
      st.Bind(":HVDAT", text(r.HVDAT)).Bind(":HDATE", text(r.HDATE)).Bind(":HUPDK", text(r.HUPDK));
      st.Bind(":HDEPM", text(r.HDEPM)).Bind(":HKIND", text(r.HKIND)).Bind(":HORGA", text(r.HORGA));
      st.Bind(":HADDK", text(r.HADDK)).Bind(":HLEVK", text(r.HLEVK)).Bind(":HCOPK", text(r.HCOPK));
      st.Bind(":HNOTE", text(r.HNOTE)).Bind(":Hodep", text(r.Hodep)).Bind(":Holek", text(r.Holek));
      st.Bind(":HFLAG", text(r.HFLAG)).Bind(":Holev", text(r.Holev)).Bind(":Hodat", text(r.Hodat));
      st.Bind(":Pname", text(r.Pname)).Bind(":Pbird", text(r.Pbird));
      st.Run();
    }
  }
  const TransferFile file = OpenTransferFile(in.dm(), sent, "abc123");
  ASSERT_EQ(file.rows.size(), 2u + std::size(rows));
  auto place = [&](const std::string& idno) {
    for (size_t i = 0; i < file.rows.size(); ++i)
      if (file.rows[i].HIDNO == idno) return i + 1;
    return size_t{0};
  };

  std::vector<TransferRowRefusal> refused = CheckTransferRows(in.dm(), file, "11305");
  try {
    RunTransferIn(in.dm(), file, "11305", {a, b}, progress, nullptr);  // only the good rows ticked
    ADD_FAILURE() << "the file was imported";
  } catch (const TransferFileRefused& e) {
    EXPECT_EQ(e.refusals().size(), refused.size());
    const std::string text = e.what();
    EXPECT_EQ(text.rfind(transfer_msg::kFileRefused, 0), 0u) << text;
    for (const Row& row : rows)
      EXPECT_NE(text.find(transfer_msg::RefusedRow(place(row.idno), row.idno, row.message)), std::string::npos)
          << row.what << "\n"
          << text;
  }
  ASSERT_EQ(refused.size(), std::size(rows));
  for (const Row& row : rows) {
    bool found = false;
    for (const TransferRowRefusal& r : refused) {
      if (r.idno != row.idno) continue;
      found = true;
      EXPECT_EQ(r.row, place(row.idno)) << row.what;
      EXPECT_EQ(r.message, row.message) << row.what;
    }
    EXPECT_TRUE(found) << row.what << " accepted";
  }
  EXPECT_EQ(in.HistCount(), 0) << "nothing of the file was written";
  EXPECT_EQ(in.db().QueryInt("select count(*) from perc").value_or(-1), 0);
  EXPECT_FALSE(fs::exists(in.folder() / "IMPBACKUP" / final.filename())) << "a refused file is not kept as imported";
}
