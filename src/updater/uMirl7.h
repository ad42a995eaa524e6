#pragma once
// The updater's one window: compares the bureau's program version with the
// installed one, downloads the installer with a progress bar, speed and
// remaining time, and starts it only when its FileHash is the one the bureau
// publishes beside the version. A verified program package (.deb) is handed
// to the system's package installer behind the desktop's privilege prompt.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>

#include "update/Updater.h"
#include "update/VersionCheck.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace wm {

class TfrmMirl7 : public QWidget {
 public:
  struct Hooks {
    // Starts the verified installer (program, folder) and returns at once;
    // default: a detached process.
    std::function<bool(const QString& program, const QString& folder)> startInstaller;
    // Seconds on a steady scale; default: the steady clock.
    std::function<double()> now;
  };

  // Deletes a Update.exe (and a part of one) left over from an earlier run.
  explicit TfrmMirl7(std::filesystem::path programFolder, Hooks hooks = {}, QWidget* parent = nullptr);

  void SpeedButton1Click();  // 更新
  void SpeedButton2Click();  // 結束 / 取消

  QString Status() const;

 private:
  void SetStatus(const QString& text);
  void ShowAnimation(bool show);
  void BackToIdle();
  Transfer Progress();
  // The installer fetched and checked; nullopt when the fetch failed (the
  // window is back at rest and the user told).
  std::optional<InstallerCheck> DownloadInstaller(const BureauSites& sites, const ServerSettings& server);
  void InstallVerifiedPackage(const std::filesystem::path& installer);

  std::filesystem::path folder_;
  Hooks hooks_;
  QPushButton* SpeedButton1_ = nullptr;
  QPushButton* SpeedButton2_ = nullptr;
  QLabel* Animate1_ = nullptr;
  QTimer* animation_ = nullptr;
  QProgressBar* ProgressBar1_ = nullptr;
  QStatusBar* StatusBar1_ = nullptr;
  QLabel* panel0_ = nullptr;
  QLabel* panel1_ = nullptr;
  TransferStats stats_;
  bool cancel_ = false;      // the user cancelled the download
  bool disconnect_ = false;  // break the running transfer off
  int frame_ = 0;
};

}  // namespace wm
