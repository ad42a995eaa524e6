// winmirl: the desktop program. Start-up order: the main window (its creation
// step checks the program folder), the single-instance guard, the login; then
// the main window runs until it is closed.
#include <unistd.h>

#include <QDialog>
#include <QDir>
#include <filesystem>
#include <memory>

#include "admin/Backup.h"
#include "app/Screens.h"
#include "app/ui/BureauServices.h"
#include "app/ui/LoginF.h"
#include "app/ui/uMain.h"
#include "calc/CalcDM1.h"
#include "common/CommandLine.h"
#include "common/IniFile.h"
#include "common/Settings.h"
#include "store/ProgramFolder.h"
#include "store/SafeFiles.h"
#include "store/Session.h"
#include "store/TDM1.h"
#include "ui/Application.h"
#include "ui/SingleInstance.h"
#include "ui/SystemMessage.h"

namespace {

const char* const kUsage =
    "用法：winmirl\n"
    "  繳納系統的桌面程式（需要圖形畫面）。程式資料夾：本程式旁有 Cli.ini 時為該資料夾，\n"
    "  否則為使用者自己的 $XDG_DATA_HOME/winmirl（預設 ~/.local/share/winmirl）。\n"
    "  不需畫面的作業（計算、列印成 PDF、申報、備份與回存）請用 winmirl-cli，說明見 winmirl-cli --help。\n";

}  // namespace

int main(int argc, char** argv) {
  if (wm::AnsweredHelp(argc, argv, kUsage)) return 0;
  wm::WinmirlApplication app(argc, argv);

  wm::Session session;
  try {
    session.programFolder =
        wm::PrepareProgramFolder(std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()));
  } catch (const std::exception& e) {
    wm::ShowSystemMessage(QString::fromUtf8(e.what()), 11);
    return 1;
  }
  try {
    wm::SetSecurity(wm::LoadSecuritySettings(wm::IniFile::FromFile(session.programFolder / "Cli.ini")));
  } catch (const std::exception&) {
    // an unreadable Cli.ini leaves the built-in settings
  }

  wm::TDM1 dm(session);
  // The calculation module follows every agency switch of the data module.
  wm::TCalcDM1 calc(session.Resolve(std::string_view("sala")).string());
  dm.AddFollower(&calc);
  std::unique_ptr<wm::TMainFrm> mainFrm;
  try {
    mainFrm = std::make_unique<wm::TMainFrm>(session, dm);
  } catch (const std::exception& e) {
    wm::ShowSystemMessage(QString::fromUtf8(e.what()), 11);
    return 1;
  }

  wm::SingleInstance guard(QStringLiteral("winmirlpro-%1").arg(::getuid()));
  if (!guard.Acquire()) {
    wm::ShowSystemMessage(QStringLiteral("Tarvane繳納系統程式已在執行!!"), 11);
    return 0;
  }
  // A restore stopped by a crash is finished (or thrown away) before sys opens.
  // While another process restores, its work folder is left alone.
  try {
    wm::FinishInterruptedRestore(session.programFolder);
  } catch (const wm::RestoreInProgress& e) {
    wm::ShowSystemMessage(QString::fromUtf8(e.what()), 11);
    return 1;
  } catch (const std::exception&) {
  }
  // Every write of this program waits for a restore or backup of the folder
  // by another program, and they for it.
  wm::SetProgramWriteLock(session.programFolder / wm::kRestoreLockFile);

  {
    wm::TfrmLogin login(dm);
    if (login.Refused() || login.exec() != QDialog::Accepted) return 0;
  }

  wm::RegisterScreens(*mainFrm, calc);
  // The version check, reference downloads, contact numbers and links.
  wm::BureauServiceOptions bureau;
  bureau.calc = &calc;
  bureau.programsFolder = QCoreApplication::applicationDirPath().toStdString();
  wm::InstallBureauServices(*mainFrm, bureau);
  QObject::connect(&guard, &wm::SingleInstance::activationRequested, mainFrm.get(), [&mainFrm] {
    if (mainFrm->isMinimized()) mainFrm->showMaximized();
    mainFrm->raise();
    mainFrm->activateWindow();
  });
  mainFrm->showMaximized();
  return app.exec();
}
