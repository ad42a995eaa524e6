// Delivering the declaration file against the bureau simulator on 127.0.0.1:
// FTP with and without TLS and its failures, mail with the bureau's default
// account through STARTTLS (in the clear only when allowed), the folder copy,
// the check before sending and the delivery log.
#include "declaration/Delivery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/Clock.h"
#include "common/Crypto.h"
#include "common/Errors.h"
#include "declaration/DeclarationFixture.h"
#include "declaration/DeclarationReader.h"
#include "store/TDM1.h"
#include "support/BureauSim.h"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::decltest;

namespace {

// Reads the file in binary mode, so bytes come back unchanged for comparison; a file that cannot
// be opened yields an empty string rather than an error.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One simulator for the whole suite; each test starts from its normal mode.
class Delivery : public ::testing::Test {
 protected:
  // The simulator is created once and shared by every test in the suite, so each test must call
  // Reset before relying on its logs or mode.
  static void SetUpTestSuite() { sim_ = new test::BureauSim(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // Each test gets a clean simulator, a fresh Cli.ini in its own temporary folder and two MONEY
  // rows, so Prepare can build a declaration without further setup.
  void SetUp() override {
    sim_->Reset();
    sim_->WriteCliIni(folder_.path());
    // Two MONEY rows are needed because an empty database is refused by the writer, as the
    // check-before-sending test shows.
    AddMoney(db_, {"1", {1000, 350, 650}, {}, {}, "", {}});
    AddMoney(db_, {"2", {2000, 700, 1300}, {}, {}, "", {}});
  }
  // Loads from disk on every call, so a test that edits Cli.ini sees the change at the next
  // Bureau() without rebuilding anything.
  BureauSettings Bureau() { return LoadBureauSettings(folder_.path()); }
  PreparedDeclaration Prepare() { return PrepareDeclaration(db_, kMonth, folder_.path()); }

  // Static and created in SetUpTestSuite; per-test state lives in folder_ and db_, which are
  // rebuilt for each test.
  static test::BureauSim* sim_;
  test::TempFolder folder_{"wm_delivery"};
  Db db_ = MakeAgencyDb();
};
test::BureauSim* Delivery::sim_ = nullptr;

}  // namespace

// ---- FTP ------------------------------------------------------------------------------

struct FtpCase {
  const char* name;
  const char* mode;
  bool tls;
  // Set by the test from which way UploadByFtp finished: a UserError gives login-failed, a
  // DeliveryError gives transfer-error, and a returned result gives stored or refused by its
  // stored flag.
  const char* expect;  // "stored", "refused", "login-failed", "transfer-error"
  // Expected value of FtpResult::plainRetry; only checked when UploadByFtp returns, since a thrown
  // error carries no result.
  bool plainRetry;
  // Each entry is the second and third fields of a simulator login record, the result and the
  // channel; the first field, the user, is checked separately.
  std::vector<std::string> logins;  // "ok tls", "refused plain" ...
};

// The cases pin the retry rule: only a break during a TLS transfer leads to one plain attempt, and
// a refused login or a refused store is never retried.
TEST_F(Delivery, FtpUploadsEachWayAndRetriesOnlyABrokenProtectedTransfer) {
  const std::vector<FtpCase> cases = {
      {"protected upload", "normal", true, "stored", false, {"ok tls"}},
      {"plain upload", "normal", false, "stored", false, {"ok plain"}},
      {"protected data channel breaks: plain once", "tls-break", true, "stored", true, {"ok tls", "ok plain"}},
      {"plain transfer breaks: no retry", "data-break", false, "transfer-error", false, {"ok plain"}},
      {"both break: one retry only", "data-break", true, "transfer-error", true, {"ok tls", "ok plain"}},
      {"login refused with TLS: never retried", "refuse-login", true, "login-failed", false, {"refused tls"}},
      {"login refused plain", "refuse-login", false, "login-failed", false, {"refused plain"}},
      {"store refused: 傳輸失敗, no retry", "refuse-store", true, "refused", false, {"ok tls"}},
  };
  // Prepared once and uploaded by every case; the upload target is deleted before each case so the
  // final byte comparison reflects that case alone.
  const PreparedDeclaration file = Prepare();
  for (const FtpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting per case clears the login and arrival logs, so the counts below cover only this
    // case's attempts.
    sim_->Reset();
    sim_->Mode(std::string("ftp=") + c.mode);
    // Removes the previous case's upload so a case that stores nothing cannot pass on leftover
    // bytes.
    fs::remove(sim_->dir() / "ftp" / "upload" / file.fileName);
    std::vector<std::string> statuses;
    std::string outcome;
    FtpResult r;
    try {
      r = UploadByFtp(Bureau(), file.file, c.tls, [&](const std::string& s) { statuses.push_back(s); });
      outcome = r.stored ? "stored" : "refused";
    } catch (const UserError& e) {
      outcome = "login-failed";
      // The user-facing error must open with the generic connection-failure text and, further on,
      // name the refused account.
      EXPECT_EQ(std::string(e.what()).rfind("連線失敗,請確定電腦可連上FTP(127.0.0.1)", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("伺服器 127.0.0.1 拒絕登入：帳號或密碼不正確"), std::string::npos)
          << "the account was refused: " << e.what();
    } catch (const DeliveryError& e) {
      outcome = "transfer-error";
      EXPECT_EQ(std::string(e.what()).rfind("傳輸中斷：與伺服器 127.0.0.1 的連線中途斷開", 0), 0u) << e.what();
    }
    EXPECT_EQ(outcome, c.expect);
    if (outcome == "stored") {
      // For the tls-break case this must be true and the message must carry the sent-without-TLS
      // note; a plain upload or a clean TLS upload gets the bare completion text.
      EXPECT_EQ(r.plainRetry, c.plainRetry);
      EXPECT_EQ(r.message, c.plainRetry ? std::string("傳輸完成；") + kSentWithoutTls : "傳輸完成");
    } else if (outcome == "refused") {
      EXPECT_EQ(r.plainRetry, c.plainRetry);
      EXPECT_EQ(r.message.rfind("傳輸失敗\n伺服器 127.0.0.1 拒絕存放檔案", 0), 0u) << r.message;
    }
    std::vector<std::string> logins;
    for (auto& l : sim_->Lines("ftp_logins")) {
      // Every login record has exactly three fields: user, result and channel.
      ASSERT_EQ(l.size(), 3u);
      EXPECT_EQ(l[0], "inp");
      logins.push_back(l[1] + " " + l[2]);
    }
    EXPECT_EQ(logins, c.logins);
    const auto arrivals = sim_->Lines("arrivals");
    if (outcome == "stored") {
      ASSERT_EQ(arrivals.size(), 1u);
      EXPECT_EQ(arrivals[0][1], file.fileName);
      // The simulator hashes what it received; matching the prepared file's SHA-512 shows the
      // whole file arrived, not a truncated one.
      EXPECT_EQ(arrivals[0][3], file.sha512);  // the whole file
      EXPECT_EQ(ReadAll(sim_->dir() / "ftp" / "upload" / file.fileName), ReadAll(file.file));
      // The status callback is called at least twice on success, first when connecting and last
      // once the transfer starts.
      EXPECT_EQ(statuses.front(), "連線中請稍後....");
      EXPECT_EQ(statuses.back(), "連線成功,傳輸中請稍後....");
    } else {
      // A failed or refused upload must leave no arrival record, even in the retry cases where a
      // plain attempt followed.
      EXPECT_TRUE(arrivals.empty());
    }
  }
}

TEST_F(Delivery, FtpWithoutServerOrWithASlowOneFailsAtTheTimeLimit) {
  const PreparedDeclaration file = Prepare();
  // Nothing listens.
  BureauSettings none = Bureau();
  // A port where nothing listens makes the connect fail at once, which must surface as a
  // UserError, not a DeliveryError.
  none.ftpPort = test::ClosedPort();
  EXPECT_THROW(UploadByFtp(none, file.file, true), UserError);

  // A server that does not greet within the limit: aborted, reported as a
  // failed connection, not retried.
  sim_->Mode("ftp=slow&delay=30");
  BureauSettings slow = Bureau();
  // The simulator holds back its greeting, so the one-second limit expires first and the libcurl
  // error code 28 appears in the message.
  slow.timeoutMs = 1000;
  try {
    UploadByFtp(slow, file.file, true);
    ADD_FAILURE() << "no time-out";
  } catch (const UserError& e) {
    EXPECT_NE(std::string(e.what()).find("(28)"), std::string::npos) << e.what();  // CURLE_OPERATION_TIMEDOUT
  }
  // Count returns text; exactly one connection shows a time-out is not followed by a plain retry.
  EXPECT_EQ(sim_->Count("ftp_connections"), "1");
}

TEST_F(Delivery, SettingsComeFromCliIniAndItsAbsenceIsTheSettingsFileMessage) {
  const BureauSettings b = Bureau();
  EXPECT_EQ(b.ftpHost, "127.0.0.1");
  EXPECT_EQ(b.serverDir, "/upload");
  EXPECT_EQ(b.ftpUser, "inp");
  // The password in Cli.ini and the default both come from the simulator's generated file.
  EXPECT_EQ(b.ftpPassword, "zt9e51");   // the deployment default
  EXPECT_EQ(b.mailPassword, "zt9e51");  // the deployment default
  {
    IniFile ini = IniFile::FromFile(folder_.path() / "Cli.ini");
    ini.Set("security", "BureauFtpPassword", "other1");
    ini.Save(folder_.path() / "Cli.ini");
  }
  // Changing the FTP password key leaves the mail password unchanged, so the two are read from
  // separate settings.
  EXPECT_EQ(Bureau().ftpPassword, "other1");
  EXPECT_EQ(Bureau().mailPassword, "zt9e51");
  EXPECT_FALSE(b.mailRequireTls);
  // The flag accepts 1, yes and TRUE with surrounding spaces and case ignored; 0, no and an empty
  // value all read as not required.
  for (const auto& [text, required] : std::vector<std::pair<const char*, bool>>{
           {"1", true}, {"yes", true}, {" TRUE ", true}, {"0", false}, {"no", false}, {"", false}}) {
    IniFile ini = IniFile::FromFile(folder_.path() / "Cli.ini");
    ini.Set("bureau", "SmtpRequireTls", text);
    ini.Save(folder_.path() / "Cli.ini");
    EXPECT_EQ(Bureau().mailRequireTls, required) << text;
  }
  // Without Cli.ini, loading must fail with the fixed settings-file message rather than fall back
  // to defaults.
  fs::remove(folder_.path() / "Cli.ini");
  try {
    Bureau();
    ADD_FAILURE();
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), kSettingsFileFaulty);
  }
}

// ---- The check before sending ----------------------------------------------------------

TEST_F(Delivery, AFileThatDoesNotCheckIsNeverWrittenOutAsReady) {
  // No MONEY rows: the writer's own refusal.
  Db empty = MakeAgencyDb();
  // With no MONEY rows the writer refuses before any file is produced.
  try {
    PrepareDeclaration(empty, kMonth, folder_.path());
    ADD_FAILURE();
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "請先執行報表列印");
  }
  // A salary point stored with three digits shifts its change line: the
  // written file does not check and is refused before any delivery.
  HistRow h;
  h.idno = "A123456789";
  // A three-digit salary point makes the change line misaligned, so the written file fails the
  // reader's check.
  h.leve = "190";
  AddHist(db_, h);
  try {
    Prepare();
    ADD_FAILURE() << "a faulty file passed";
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("申報檔檢查有誤，未傳送：第 14 行", 0), 0u) << e.what();
  }
}

// ---- Mail -----------------------------------------------------------------------------

TEST_F(Delivery, MailWithTheBureauDefaultAccountNeedsNoStoredPassword) {
  const PreparedDeclaration file = Prepare();
  // The host has surrounding spaces and the password is empty; the account must still be chosen as
  // the bureau default, so the host is trimmed and no stored password is needed.
  SaveMailSettings(db_, {" 127.0.0.1 ", "winmirl", "", "clerk@agency.test"});
  const MailSettings settings = ReadMailSettings(db_);
  const MailAccount account = ChooseMailAccount(Bureau(), settings);
  EXPECT_TRUE(account.bureauDefault);
  TestMailConnection(Bureau(), account);
  SendDeclarationMail(Bureau(), account, settings.email, file.file);

  const auto auth = sim_->Lines("smtp_auth");
  // Two authentications are expected because TestMailConnection and SendDeclarationMail each open
  // their own session.
  ASSERT_EQ(auth.size(), 2u);  // the test, then the mail
  for (auto& a : auth) EXPECT_EQ(a, (std::vector<std::string>{"winmirl", "ok", "tls"}));
  const auto mails = sim_->Lines("mails");
  ASSERT_EQ(mails.size(), 1u);
  // A mail record lists the login user, the sender taken from the settings' email, the recipient,
  // the subject and the attachment's file name.
  EXPECT_EQ(mails[0], (std::vector<std::string>{"winmirl", "clerk@agency.test", "declare@bureau.test", kMailSubject,
                                                file.fileName}));
  const auto arrivals = sim_->Lines("arrivals");
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0][0], "mail");
  // The attachment is hashed by the simulator, and its match shows the whole declaration was
  // mailed.
  EXPECT_EQ(arrivals[0][3], file.sha512);
}

TEST_F(Delivery, MailFailuresAreConnectionFailuresWithoutThePassword) {
  const PreparedDeclaration file = Prepare();
  struct Case {
    const char* name;
    MailSettings settings;
    const char* mode;
    // A nonzero value replaces the bureau's mail port, used here to point at a closed port.
    int port;           // 0: the simulator's
    const char* cause;  // how the detail begins
  };
  const std::vector<Case> cases = {
      {"wrong password of the agency's own account",
       {"127.0.0.1", "clerk", "Secret9!", "c@a.test"},
       "normal",
       0,
       "伺服器 127.0.0.1 拒絕登入"},
      {"no server", {"127.0.0.1", "winmirl", "", "c@a.test"}, "normal", test::ClosedPort(), "無法連上伺服器 127.0.0.1"},
      {"server refuses every login",
       {"127.0.0.1", "winmirl", "", "c@a.test"},
       "refuse-login",
       0,
       "伺服器 127.0.0.1 拒絕登入"},
      {"slow server", {"127.0.0.1", "winmirl", "", "c@a.test"}, "slow&delay=30", 0, "連線逾時：伺服器 127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->Reset();
    sim_->Mode(std::string("smtp=") + c.mode);
    BureauSettings b = Bureau();
    // A 1.5 second limit keeps the slow-server case short; the same limit applies to the other
    // cases.
    b.timeoutMs = 1500;
    if (c.port) b.mailPort = c.port;
    const MailAccount account = ChooseMailAccount(b, c.settings);
    // Both the connection test and the real send must fail the same way, with the generic what()
    // and a detail that explains the cause.
    for (int send = 0; send < 2; ++send) {
      try {
        if (send)
          SendDeclarationMail(b, account, c.settings.email, file.file);
        else
          TestMailConnection(b, account);
        ADD_FAILURE() << "no failure";
      } catch (const MailConnectError& e) {
        EXPECT_STREQ(e.what(), kMailConnectFailed);
        EXPECT_EQ(e.detail().rfind(c.cause, 0), 0u) << e.detail();
        // Neither the agency's own password nor the bureau default password may leak into the
        // detail text shown to the user.
        EXPECT_EQ(e.detail().find("Secret9!"), std::string::npos);
        EXPECT_EQ(e.detail().find("zt9e51"), std::string::npos);
      }
    }
    // Failed connections must leave no mail at the simulator.
    EXPECT_TRUE(sim_->Lines("mails").empty());
  }
}

TEST_F(Delivery, MailLogsInThroughStarttlsAndInTheClearOnlyWithPermission) {
  const PreparedDeclaration file = Prepare();
  struct Case {
    const char* name;
    // With none, plain login only happens if the clerk allows it and Cli.ini does not require TLS.
    const char* server;   // smtp_tls mode: "starttls" offered (AUTH refused before it), "none"
    bool allowPlain;      // the clerk's box in the mail settings
    bool requireTls;      // Cli.ini [bureau] SmtpRequireTls
    bool trusted;         // the server's certificate is among FtpCaFile's
    const char* refusal;  // nullptr: the mail goes; else what() of both calls
    const char* login;    // how both logins reached the server: "tls", "plain"; "" none did
  };
  const std::vector<Case> cases = {
      {"offered: the login goes through TLS", "starttls", false, false, true, nullptr, "tls"},
      {"offered and the clerk allows the clear: still TLS", "starttls", true, false, true, nullptr, "tls"},
      {"offered and TLS required", "starttls", false, true, true, nullptr, "tls"},
      {"not offered: refused before AUTH", "none", false, false, true, kMailNeedsStarttls, ""},
      {"not offered, the clerk allows the clear", "none", true, false, true, nullptr, "plain"},
      {"not offered, allowed, but TLS required", "none", true, true, true, kMailTlsRequired, ""},
      {"a certificate not trusted is never a reason for the clear", "starttls", true, false, false, kMailConnectFailed,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->Reset();
    sim_->Mode(std::string("smtp_tls=") + c.server);
    // Cli.ini is rewritten each case, since the previous case may have added SmtpRequireTls or
    // removed the CA file.
    sim_->WriteCliIni(folder_.path());
    {
      IniFile ini = IniFile::FromFile(folder_.path() / "Cli.ini");
      if (c.requireTls) ini.Set("bureau", "SmtpRequireTls", "yes");
      // Without the CA file the simulator's certificate cannot be verified, so the TLS handshake
      // fails even though STARTTLS is offered.
      if (!c.trusted) ini.Remove("bureau", "FtpCaFile");
      ini.Save(folder_.path() / "Cli.ini");
    }
    // The fifth field is the clerk's permission to log in without TLS; it is written to the
    // database and read back so the stored value is what takes effect.
    SaveMailSettings(db_, {"127.0.0.1", "winmirl", "", "clerk@agency.test", c.allowPlain});
    const MailSettings settings = ReadMailSettings(db_);
    const MailAccount account = ChooseMailAccount(Bureau(), settings);
    for (int send = 0; send < 2; ++send) {
      try {
        if (send)
          SendDeclarationMail(Bureau(), account, settings.email, file.file);
        else
          TestMailConnection(Bureau(), account);
        // Reaching this line means the call succeeded, which is only correct when the case expects
        // no refusal.
        EXPECT_EQ(c.refusal, nullptr) << "went through";
      } catch (const MailConnectError& e) {
        ASSERT_NE(c.refusal, nullptr) << e.what() << "\n" << e.detail();
        EXPECT_STREQ(e.what(), c.refusal);
        // Every refusal here, whether STARTTLS was missing, TLS was required or the certificate
        // was untrusted, reports a TLS setup failure in its detail.
        EXPECT_EQ(e.detail().rfind("與伺服器 127.0.0.1 建立安全通道（TLS）失敗", 0), 0u) << e.detail();
        EXPECT_EQ(e.detail().find("zt9e51"), std::string::npos);
      }
    }
    std::vector<std::vector<std::string>> logins;
    // A successful case logs in twice, once per call, over the channel named by the case; a
    // refused case logs in zero times.
    if (*c.login) logins.assign(2, {"winmirl", "ok", c.login});
    EXPECT_EQ(sim_->Lines("smtp_auth"), logins);
    // A refused login never reached the server, not even as a refused AUTH.
    EXPECT_EQ(sim_->Count("smtp_auth_commands"), std::to_string(logins.size()));
    EXPECT_EQ(sim_->Lines("mails").size(), c.refusal ? 0u : 1u);
  }
}

TEST_F(Delivery, TheClearLoginPermissionIsKeptWithTheRowAndOlderRowsDoNotGiveIt) {
  Db legacy(":memory:", "", Db::Create);
  // The legacy layout has no column for the clear-login permission, so reading must default it to
  // false.
  schema::CreateMainTables(legacy, schema::MainLayout::Legacy);
  schema::SeedTemplateRows(legacy);
  legacy.Exec("update SetMail set MAILSRV = 'mail.agency.test', USER = 'clerk', PASSWORD = 'plain1'");
  EXPECT_FALSE(ReadMailSettings(legacy).allowPlainLogin);
  // Upgrading the schema keeps the existing row and its clear password while still leaving the
  // permission off.
  TDM1::UpgradeMainDatabase(legacy);
  EXPECT_FALSE(ReadMailSettings(legacy).allowPlainLogin);
  EXPECT_EQ(ReadMailSettings(legacy).password, "plain1");
  for (bool allow : {true, false}) {
    SaveMailSettings(legacy, {"mail.agency.test", "clerk", "plain1", "", allow});
    const MailSettings read = ReadMailSettings(legacy);
    EXPECT_EQ(read.allowPlainLogin, allow);
    // The flag passes from the settings into the chosen account both for the agency's own account
    // and for the bureau default.
    EXPECT_EQ(ChooseMailAccount(Bureau(), read).allowPlainLogin, allow);  // the agency's own account
    EXPECT_EQ(ChooseMailAccount(Bureau(), {"127.0.0.1", "winmirl", "", "", allow}).allowPlainLogin, allow);
  }
  // Repeated saves update the single SetMail row instead of adding rows.
  EXPECT_EQ(legacy.QueryInt("select count(*) from SetMail").value_or(0), 1);
}

TEST_F(Delivery, TheMailPasswordIsKeptProtected) {
  SaveMailSettings(db_, {"mail.agency.test", "clerk", "Secret9!", "clerk@agency.test"});
  // (No desktop keyring answers in the tests' session.)
  const std::string stored = db_.QueryText("select PASSWORD from SetMail").value_or("");
  // With no keyring available the password is stored with a P: prefix and never in the clear, yet
  // reads back as the original.
  EXPECT_EQ(stored.rfind("P:", 0), 0u);
  EXPECT_EQ(stored.find("Secret9!"), std::string::npos);
  EXPECT_EQ(ReadMailSettings(db_).password, "Secret9!");
  EXPECT_EQ(db_.QueryInt("select count(*) from SetMail").value_or(0), 1);
  // A row of an older release, in clear, is still read.
  db_.Exec("update SetMail set PASSWORD = 'plain1'");
  EXPECT_EQ(ReadMailSettings(db_).password, "plain1");
  // The host, user and password are trimmed, and a user other than the bureau's makes the account
  // the agency's own.
  const MailAccount own = ChooseMailAccount(Bureau(), {" mail.agency.test ", " clerk ", " plain1 ", ""});
  EXPECT_FALSE(own.bureauDefault);
  EXPECT_EQ(own.host, "mail.agency.test");
  EXPECT_EQ(own.user, "clerk");
  EXPECT_EQ(own.password, "plain1");
}

// ---- Folder copy ----------------------------------------------------------------------

TEST_F(Delivery, FolderCopyReplacesOnlyWithAWholeCopyAndReportsFailures) {
  const PreparedDeclaration file = Prepare();
  test::TempFolder disk("wm_disk");
  // CopyTarget joins the folder and the file name, and a trailing separator on the folder gives
  // the same path.
  EXPECT_EQ(CopyTarget(disk.path().string(), file.fileName), disk.path() / file.fileName);
  EXPECT_EQ(CopyTarget(disk.path().string() + "/", file.fileName), disk.path() / file.fileName);
  // A drive root that already ends in a backslash gets no second separator.
  EXPECT_EQ(CopyTarget("C:\\", "12345678.90X").string(), "C:\\12345678.90X");

  const fs::path target = disk.path() / file.fileName;
  std::ofstream(target) << "last month's file";
  // Copying over an existing file replaces its content entirely, and the result must still parse
  // as a declaration.
  CopyDeclaration(file.file, target);
  EXPECT_EQ(ReadAll(target), ReadAll(file.file));
  EXPECT_NO_THROW(ReadDeclarationFile(target));

  // The copy cannot be written beside the target: the old file stays whole.
  std::ofstream(target, std::ios::trunc) << "last month's file";
  // A non-empty folder with the .part name blocks writing the temporary copy beside the target, so
  // the copy fails before the old file is touched.
  fs::create_directory(disk.path() / (file.fileName + ".part"));
  fs::create_directory(disk.path() / (file.fileName + ".part") / "x");
  EXPECT_THROW(CopyDeclaration(file.file, target), UserError);
  // The target keeps its old content because the replacement happens only after a complete .part
  // copy exists.
  EXPECT_EQ(ReadAll(target), "last month's file");

  // No such folder; the target's name is a folder.
  EXPECT_THROW(CopyDeclaration(file.file, disk.path() / "missing" / file.fileName), UserError);
  const fs::path asFolder = disk.path() / "sub";
  fs::create_directories(asFolder / file.fileName / "inner");
  // When the target name is a folder, the copy fails, the folder and its contents stay, and no
  // .part file is left behind.
  EXPECT_THROW(CopyDeclaration(file.file, asFolder / file.fileName), UserError);
  EXPECT_TRUE(fs::is_directory(asFolder / file.fileName / "inner"));
  EXPECT_FALSE(fs::exists(asFolder / (file.fileName + ".part")));
}

// ---- The delivery log -----------------------------------------------------------------

TEST_F(Delivery, EveryDeliveryIsLoggedAndOlderDatabasesGetTheLog) {
  Db legacy(":memory:", "", Db::Create);
  schema::CreateMainTables(legacy, schema::MainLayout::Legacy);
  // The legacy layout lacks the log table and the upgrade must create it.
  EXPECT_FALSE(legacy.TableExists("DELIVLOG"));
  TDM1::UpgradeMainDatabase(legacy);
  EXPECT_TRUE(legacy.TableExists("DELIVLOG"));

  FixedClock clock({2024, 6, 3}, 9, 15, 0);
  // The record holds the method, the declaration month, the file name, a 128-character hash
  // matching a SHA-512 hex digest, the success flag and the outcome text.
  RecordDelivery(db_, {{}, kHowFtp, "11305", "37500000.00X", std::string(128, 'A'), true, "傳輸完成"}, clock);
  // Set changes only the date; the expected stamp of the second record shows the time of day is
  // kept.
  clock.Set({2024, 6, 4});
  RecordDelivery(db_, {{}, kHowMail, "11304", "37500000.00X", std::string(128, 'B'), false, "x"}, clock);
  const auto all = ReadDeliveries(db_);
  ASSERT_EQ(all.size(), 2u);
  // ReadDeliveries returns the newest record first, so the later mail delivery is at index 0.
  EXPECT_EQ(all[0].when, "2024-06-04 09:15:00");  // newest first
  EXPECT_EQ(all[0].how, kHowMail);
  EXPECT_FALSE(all[0].ok);
  EXPECT_EQ(all[1].outcome, "傳輸完成");
  EXPECT_EQ(all[1].sha512, std::string(128, 'A'));
  // Passing a month limits the result to records for that month.
  ASSERT_EQ(ReadDeliveries(db_, "11305").size(), 1u);
}

// ---- The bureau's pages ---------------------------------------------------------------

TEST_F(Delivery, QueryAddressCarriesTheNumberAndTheEncodedCode) {
  struct Case {
    std::vector<uint32_t> draws;
    uint32_t expected;
  };
  for (const Case& c : std::vector<Case>{
           {{5, 9999998, 9999999}, 9999999}, {{12345678}, 12345678}, {{100000000 + 3, 99999999}, 99999999}}) {
    size_t i = 0;
    EXPECT_EQ(DrawQueryNumber([&] { return c.draws.at(i++); }), c.expected);
  }
  // Ten equal digits give ten different letters, so the encoding depends on each digit's position.
  EXPECT_EQ(EncodeAgencyCodeForQuery("0000000000"), "ACEGIKMOQS");
  // The address is the base, the fixed query page, then the number followed directly by the
  // encoded agency code.
  EXPECT_EQ(DeclarationQueryAddress("http://h", "0000000000", 12345678),
            "http://h/TransOk/TransChk.aspx?File=12345678ACEGIKMOQS");

  // The simulator decodes it: nothing yet, then the FTP upload arrived.
  const std::string address = DeclarationQueryAddress("", kAgency, 12345678);
  EXPECT_NE(sim_->Get(address).find("尚未收到機關 " + std::string(kAgency)), std::string::npos);
  UploadByFtp(Bureau(), Prepare().file, true);
  EXPECT_NE(sim_->Get(address).find("已收到機關 " + std::string(kAgency)), std::string::npos);
  // A different agency code in the same address still reports nothing received, so the simulator
  // decodes the code and not only the number.
  EXPECT_NE(sim_->Get(DeclarationQueryAddress("", "3750000001", 12345678)).find("尚未收到"), std::string::npos);
}

TEST_F(Delivery, TheSimulatedDownloadServerServesTheReferenceFilesWithTheirHashes) {
  fs::create_directories(sim_->dir() / "download");
  std::ofstream(sim_->dir() / "download" / "depm.jpg", std::ios::binary) << "depm bytes";
  // The simulator builds Srv.ini on request from the files present in its download folder.
  const std::string srv = sim_->Get("/download/Srv.ini");
  IniFile ini;
  ini.Parse(srv);
  EXPECT_EQ(ini.Get("program", "version"), "1137");
  // The listed hash must match FileHash of the file actually served, so a client can verify what
  // it downloads.
  EXPECT_EQ(ini.Get("file", "depm"), FileHash(sim_->dir() / "download" / "depm.jpg"));
  EXPECT_EQ(ini.Get("file", "sala"), "");  // no such file offered
  EXPECT_EQ(sim_->Get("/download/depm.jpg"), "depm bytes");
  const std::string contact = sim_->Get("/Contact/Contact.aspx?DCode=" + std::string(kAgency));
  // The contact page for the agency must list both contact entries.
  EXPECT_NE(contact.find("本局業務組"), std::string::npos);
  EXPECT_NE(contact.find("本局資訊室"), std::string::npos);
  // The upload page must offer a multipart form, the encoding needed for a file upload.
  EXPECT_NE(sim_->Get("/uploads/default.aspx").find("enctype=\"multipart/form-data\""), std::string::npos);
}
