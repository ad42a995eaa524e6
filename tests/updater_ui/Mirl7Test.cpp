// The updater's window against the bureau simulator, driven by clicks: the
// version comparison, the verified installer started, an installer whose
// hash does not match (or is not published) refused, the cancel of a running
// download, and a failed connection.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app_ui/UiTestSupport.h"
#include "common/Crypto.h"
#include "common/IniFile.h"
#include "common/Text.h"
#include "support/BureauSim.h"
#include "update/PackageInstall.h"
#include "updater/uMirl7.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

// A click of the left mouse button in the middle of the control.
void LeftClick(QWidget* w) {
  // The point is in the widget's own coordinates; mapToGlobal supplies the matching screen
  // position, which the mouse event also carries.
  const QPoint pos = w->rect().center();
  // The press reports the left button as held. The release below reports no button held, since the
  // button is up after it. sendEvent delivers each event at once, so the click is complete when
  // this function returns.
  QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// Both a cancelled download and a truncated one end with this same error text, so two tests share
// it.
const char* const kDownloadFailed = "更新下載失敗,請確定電腦已連接上網際網路,或稍後再試";

class Mirl7Test : public ::testing::Test {
 protected:
  // The members are built before this body runs, so folder and sim are ready here. App() is called
  // before any widget is made.
  Mirl7Test() : folder("wm_mirl7") {
    App();
    // SetVersion and the connection test edit the Cli.ini written here, so it must exist before
    // either runs.
    sim.WriteCliIni(folder.path());
    // The installer is 10 + 24 + 4000 + 1 = 4035 bytes. The size test publishes 4036 from
    // installer.size(), and the cancel test expects a bar maximum of 4035 + 200000.
    installer = "#!/bin/sh\n# installer of the test\n" + std::string(4000, '#') + "\n";
    WriteWholeFile(sim.dir() / "download" / "Update.exe", installer);
  }
  std::unique_ptr<TfrmMirl7> Window() {
    TfrmMirl7::Hooks hooks;
    // The hook records the path and takes the file's hash while the file is still in place, so
    // nothing is really executed. The test can later compare what was started with the published
    // installer.
    hooks.startInstaller = [this](const QString& program, const QString& dir) {
      started.push_back(program.toStdString());
      startedHash = FileHash(program.toStdString());
      return true;
    };
    auto w = std::make_unique<TfrmMirl7>(folder.path(), hooks);
    // The window is shown here because the tests check isVisible to tell whether it closed after
    // finishing.
    w->show();
    return w;
  }
  void SetVersion(const char* version) {
    // The file is re-read each time, so other keys set earlier are kept. A null version removes
    // the key, which makes the window see no local version.
    IniFile ini = IniFile::FromFile(folder / "Cli.ini");
    if (version)
      ini.Set("program", "version", version);
    else
      ini.Remove("program", "version");
    ini.Save(folder / "Cli.ini");
  }
  void ClickUpdate(TfrmMirl7& w) { LeftClick(Child<QPushButton>(w, "SpeedButton1")); }
  int InstallerRequests() {
    int n = 0;
    // This counts the simulator's logged HTTP requests whose first field fetches the installer;
    // zero means no download was attempted.
    for (const auto& r : sim.Lines("http")) n += r.at(0) == "GET /download/Update.exe";
    return n;
  }

  PrompterScope prompter;
  TempFolder folder;
  BureauSim sim;
  std::string installer;
  std::vector<std::string> started;
  std::string startedHash;
};

TEST_F(Mirl7Test, TheSameVersionNeedsNoUpdate) {
  // A stale installer is left in the folder before the window exists; the next check shows that
  // building the window removes it.
  WriteWholeFile(folder / "Update.exe", "left over");
  auto w = Window();
  EXPECT_FALSE(fs::exists(folder / "Update.exe"));  // removed at start
  EXPECT_EQ(w->windowTitle().toStdString(), "版本更新<<frmMirl7>>");
  EXPECT_EQ(Text(*w, "StatusPanel0"), "執行狀態：");
  ClickUpdate(*w);
  EXPECT_EQ(prompter->messages(), std::vector<std::string>{"版本已是最新版本,不需更新"});
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(started.empty());
  // With equal versions the window closes after its message, without fetching the installer.
  EXPECT_EQ(InstallerRequests(), 0);
}

TEST_F(Mirl7Test, TheInstallerRunsOnlyWhenItsHashIsThePublishedOne) {
  // Both 1138 and no version at all still lead to an update, so any local version other than the
  // published one counts as different, not only an older one.
  const struct {
    const char* version;  // of Cli.ini; nullptr: no version there
    const char* hash;     // the simulator's hash mode
    const char* refusal;  // "" when the installer starts
  } cases[] = {
      {"1136", "published", ""},
      {"1138", "published", ""},  // a newer local version differs too
      {nullptr, "published", ""},
      {"1136", "wrong", "更新程式檢查碼不符,不執行更新程式"},
      {"1136", "none", "網路上未公布更新程式的檢查碼,不執行更新程式"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version ? c.version : "-") + " " + c.hash);
    SetVersion(c.version);
    sim.Mode(std::string("hash=") + c.hash);
    started.clear();
    prompter->errors.clear();
    auto w = Window();
    ClickUpdate(*w);
    // An empty refusal string marks the cases where the installer must start.
    if (*c.refusal == 0) {
      EXPECT_EQ(started, std::vector<std::string>{(folder / "Update.exe").string()});
      EXPECT_EQ(startedHash, Sha512Hex(installer));
      // The saved installer must have exactly owner read, write and execute, with no other bits
      // set.
      EXPECT_TRUE(fs::status(folder / "Update.exe").permissions() == (fs::perms::owner_all));
      EXPECT_FALSE(w->isVisible());
      EXPECT_TRUE(prompter->errors.empty());
    } else {
      EXPECT_TRUE(started.empty());
      // A refused installer is not left behind for anyone to run.
      EXPECT_FALSE(fs::exists(folder / "Update.exe"));
      ASSERT_EQ(prompter->errors.size(), 1u);
      EXPECT_EQ(prompter->errors[0].second, c.refusal);
      EXPECT_EQ(w->Status().toStdString(), c.refusal);
      EXPECT_TRUE(w->isVisible());
      EXPECT_TRUE(Child<QPushButton>(*w, "SpeedButton1")->isEnabled());
      EXPECT_EQ(Text(*w, "SpeedButton2"), "結束");
      EXPECT_TRUE(Child(*w, "Animate1")->isHidden());
    }
  }
  EXPECT_TRUE(prompter->messages().empty());
}

// An installer longer than the size published beside its hash is broken off
// and nothing of it stays in the folder, announced or not.
TEST_F(Mirl7Test, AnInstallerOverItsPublishedSizeIsRefused) {
  SetVersion("1136");
  for (const char* mode : {"oversize", "unannounced"}) {
    SCOPED_TRACE(mode);
    // Both modes publish a limit of 4036 bytes, that is installer.size() + 1, in the same mode
    // string.
    sim.Mode(std::string("download=") + mode + "&size=" + std::to_string(installer.size() + 1));
    prompter->errors.clear();
    auto w = Window();
    ClickUpdate(*w);
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(prompter->errors.size(), 1u);
    EXPECT_EQ(prompter->errors[0].second, "更新程式超過公布的大小上限,已停止下載,不執行更新程式");
    EXPECT_TRUE(Child<QPushButton>(*w, "SpeedButton1")->isEnabled());
    EXPECT_EQ(Text(*w, "SpeedButton2"), "結束");
    EXPECT_FALSE(fs::exists(folder / "Update.exe"));
    // The partial download file must be gone as well as the final one.
    EXPECT_FALSE(fs::exists(folder / "Update.exe.download"));
  }
}

TEST_F(Mirl7Test, CancellingARunningDownload) {
  SetVersion("1136");
  // Enlarging the file to 204035 bytes, together with the drip mode, keeps the download running
  // long enough for the timer to click.
  WriteWholeFile(sim.dir() / "download" / "Update.exe", installer + std::string(200000, '#'));
  sim.Mode("download=drip");
  // The scripted answers are used in order: the first cancel question gets No and the second gets
  // Yes.
  prompter->script.Then(Prompter::Answer::No).Then(Prompter::Answer::Yes);
  auto w = Window();
  auto* end = Child<QPushButton>(*w, "SpeedButton2");
  // Once the download runs (the end button reads 取消), the clerk clicks it
  // twice: No keeps the download going, Yes breaks it off.
  int clicks = 0;
  int64_t barMaximum = -1;
  // The timer can only fire during ClickUpdate if the window processes events while the download
  // runs. Otherwise clicks stays 0.
  QTimer clerk;
  QObject::connect(&clerk, &QTimer::timeout, [&] {
    // The handler acts only while the end button shows the cancel text, and stops after two
    // clicks.
    if (end->text() != QStringLiteral("取消") || clicks >= 2) return;
    if (Child<QProgressBar>(*w, "ProgressBar1")->value() == 0) return;  // bytes arrived
    // The maximum is read once bytes have arrived, when it should equal the full length of the
    // file.
    barMaximum = Child<QProgressBar>(*w, "ProgressBar1")->maximum();
    ++clicks;
    LeftClick(end);
  });
  clerk.start(20);
  ClickUpdate(*w);
  clerk.stop();
  EXPECT_EQ(clicks, 2);
  // 4035 + 200000 = 204035, the length of the enlarged installer.
  EXPECT_EQ(barMaximum, static_cast<int64_t>(installer.size() + 200000));
  EXPECT_EQ(prompter->script.questions, (std::vector<std::string>{"是否取消更新下載", "是否取消更新下載"}));
  ASSERT_EQ(prompter->errors.size(), 1u);
  EXPECT_EQ(prompter->errors[0].second, kDownloadFailed);
  EXPECT_EQ(w->Status().toStdString(), "更新下載失敗");
  EXPECT_EQ(end->text().toStdString(), "結束");
  EXPECT_TRUE(Child<QPushButton>(*w, "SpeedButton1")->isEnabled());
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(fs::exists(folder / "Update.exe"));
  EXPECT_TRUE(w->isVisible());

  // 結束 now closes the window
  LeftClick(end);
  EXPECT_FALSE(w->isVisible());
}

// The scope destroys the first window before the second is built. The unanswering address comes
// from the port that ClosedPort returns.
TEST_F(Mirl7Test, FailedConnectionAndFailedDownload) {
  {
    IniFile ini = IniFile::FromFile(folder / "Cli.ini");
    ini.Set("bureau", "BaseUrl", "http://127.0.0.1:" + std::to_string(ClosedPort()));
    ini.Save(folder / "Cli.ini");
    auto w = Window();
    ClickUpdate(*w);
    EXPECT_EQ(w->Status().toStdString(), "連線失敗");
    ASSERT_EQ(prompter->errors.size(), 1u);
    EXPECT_EQ(prompter->errors[0].second, "連線失敗,請確定電腦已連接上網際網路");
    EXPECT_TRUE(Child<QPushButton>(*w, "SpeedButton1")->isEnabled());
  }
  // Rewriting Cli.ini puts back the simulator's BaseUrl that the block above overwrote.
  sim.WriteCliIni(folder.path());
  SetVersion("1136");
  sim.Mode("download=truncate");
  prompter->errors.clear();
  auto w = Window();
  ClickUpdate(*w);
  EXPECT_EQ(w->Status().toStdString(), "更新下載失敗");
  ASSERT_EQ(prompter->errors.size(), 1u);
  EXPECT_EQ(prompter->errors[0].second, kDownloadFailed);
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(fs::exists(folder / "Update.exe"));
}

// A real program package (a .deb with one file) published as the installer:
// once verified it goes to the system's installer through the privilege
// helper, here a recording stand-in for pkexec first on PATH.
TEST_F(Mirl7Test, AVerifiedPackageIsHandedToTheSystemInstallerBehindThePrivilegePrompt) {
  TempFolder work("wm_mirl7_pkg");
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "DEBIAN");
  fs::create_directories(tree / "usr/share/winmirl-test");
  WriteWholeFile(tree / "DEBIAN/control",
                 "Package: winmirl-test\nVersion: 1.137\nArchitecture: all\nMaintainer: Test <t@example.test>\n"
                 "Description: package of the updater test\n");
  WriteWholeFile(tree / "usr/share/winmirl-test/readme", "test\n");
  const fs::path deb = work / "winmirl-test.deb";
  // dpkg-deb must be installed, and the assert stops the test if the build fails.
  // --root-owner-group makes the packed files owned by root.
  ASSERT_EQ(
      std::system(("dpkg-deb --root-owner-group --build '" + tree.string() + "' '" + deb.string() + "' >/dev/null 2>&1")
                      .c_str()),
      0);
  const std::string package = ReadWholeFile(deb);
  WriteWholeFile(sim.dir() / "download" / "Update.exe", package);

  const fs::path bin = work / "bin";
  fs::create_directories(bin);
  const fs::path record = work / "pkexec-args";
  // The original PATH is restored right after each ClickUpdate, so one case's PATH does not leak
  // into the next.
  const char* const oldPath = std::getenv("PATH");
  const std::string path = oldPath ? oldPath : "/usr/bin:/bin";
  const struct {
    const char* name;
    int exitCode;  // of the stand-in; -1: no privilege helper on PATH
    std::string error;
    std::string says = "E: broken";  // what the stand-in writes to standard error
  } cases[] = {
      {"installed", 0, ""},
      {"password refused", 127, std::string(kPrivilegeRefused) + (folder / "Update.deb").string()},
      {"prompt dismissed", 126, std::string(kPrivilegeRefused) + (folder / "Update.deb").string()},
      {"no privilege service", 127, std::string(kNoPrivilegeService) + (folder / "Update.deb").string(),
       "Error getting authority: Error initializing authority: Could not connect: No such file or directory"},
      {"installer failed", 100, std::string(kPackageInstallFailed) + "E: broken"},
      {"no privilege helper", -1, std::string(kNoPrivilegeHelper) + (folder / "Update.deb").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record);
    fs::remove(bin / "pkexec");
    if (c.exitCode >= 0) {
      WriteWholeFile(bin / "pkexec", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.string() +
                                         "'\necho '" + c.says + "' >&2\nexit " + std::to_string(c.exitCode) + "\n");
      fs::permissions(bin / "pkexec", fs::perms::owner_all);
    }
    ::setenv("PATH", (bin.string() + ":" + (c.exitCode >= 0 ? path : std::string("/nonexistent"))).c_str(), 1);
    SetVersion("1136");
    prompter->errors.clear();
    prompter->script.messages.clear();
    started.clear();
    auto w = Window();
    ClickUpdate(*w);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(started.empty());  // never run as a program
    if (c.exitCode >= 0) {
      const std::string args = ReadWholeFile(record);
      // The package is saved as Update.deb and passed to apt-get with -y and --allow-downgrades,
      // so the install runs without asking and also accepts an older version.
      EXPECT_EQ(args, "/usr/bin/apt-get\ninstall\n-y\n--allow-downgrades\n" + (folder / "Update.deb").string() + "\n");
    }
    if (c.error.empty()) {
      EXPECT_TRUE(prompter->errors.empty());
      EXPECT_EQ(prompter->messages(), std::vector<std::string>{kPackageInstalled});
      EXPECT_FALSE(w->isVisible());
      // After a successful install the saved package is deleted.
      EXPECT_FALSE(fs::exists(folder / "Update.deb"));
    } else {
      ASSERT_EQ(prompter->errors.size(), 1u);
      EXPECT_EQ(prompter->errors[0].second, c.error);
      EXPECT_TRUE(w->isVisible());
      EXPECT_TRUE(Child<QPushButton>(*w, "SpeedButton1")->isEnabled());
      // The verified package stays for the staff to install by hand.
      EXPECT_EQ(FileHash(folder / "Update.deb"), Sha512Hex(package));
    }
    // In every case the download never stays under the name Update.exe.
    EXPECT_FALSE(fs::exists(folder / "Update.exe"));
  }
}

}  // namespace
}  // namespace wm
