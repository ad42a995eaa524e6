#pragma once
// The bureau's services of the main window: the version check of the first
// activation (Srv.ini, the offer of the updater, the depm and sala
// downloads), the contact numbers after each agency change, the help button
// and the links of the information panel. Every request runs under the
// window's 10-second watchdog Timer1.
#include <QObject>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <string>

#include "ui/Help.h"  // OpenExternal

namespace wm {

class TMainFrm;
class TCalcDM1;

struct BureauServiceOptions {
  int watchdogMs = 10000;
  // The calculation module, whose salary-point file is closed before a
  // download replaces it.
  TCalcDM1* calc = nullptr;
  // The folder of the programs (where mirl7 is); empty: the program folder
  // (a portable folder holds them).
  std::filesystem::path programsFolder;
  // Starts the updater (program, folder); default: a detached process.
  std::function<bool(const QString& program, const QString& folder)> startUpdater;
};

// Hooks the services into the window (its version check and contact
// refresh, the help button and the information-panel links).
void InstallBureauServices(TMainFrm& main, BureauServiceOptions options = {});

}  // namespace wm
