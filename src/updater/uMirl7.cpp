/*
 * Runs the updater's single window. The update button fetches Srv.ini, stops at once when the
 * version is unchanged, and otherwise downloads the installer through FetchInstaller. Progress
 * callbacks from that download drive the progress bar and the status text. A verified installer is
 * either installed as a package or started as a detached process, after which the window closes; a
 * hash problem is reported and the window returns to rest. Transfers run on the GUI thread: poll
 * pumps events so the second button can be clicked mid-download. That click sets disconnect_,
 * which breaks the fetch, and cancel_, which SpeedButton1Click reads after the download returns.
 */
#include "updater/uMirl7.h"

#include <sys/stat.h>

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <climits>

#include "store/SafeFiles.h"
#include "ui/DialogPrompter.h"
#include "ui/QtText.h"
#include "update/PackageInstall.h"

namespace wm {

namespace fs = std::filesystem;

namespace {

const char* const kErrorTitle = "錯誤";
const char* const kConnectFailed = "連線失敗,請確定電腦已連接上網際網路";
const char* const kDownloadFailed = "更新下載失敗,請確定電腦已連接上網際網路,或稍後再試";
const char* const kNotPublished = "網路上未公布更新程式的檢查碼,不執行更新程式";
const char* const kMismatch = "更新程式檢查碼不符,不執行更新程式";
// A verified installer that is a program package is installed under this name.
const char* const kPackageFile = "Update.deb";

// Every button shares this bold, 16-pixel navy look and minimum size; the parent widget owns it.
QPushButton* Button(const QString& name, const QString& caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  QFont f = b->font();
  f.setBold(true);
  f.setPixelSize(16);
  b->setFont(f);
  b->setStyleSheet(QStringLiteral("color: navy;"));
  b->setMinimumSize(110, 40);
  return b;
}

}  // namespace

TfrmMirl7::TfrmMirl7(fs::path programFolder, Hooks hooks, QWidget* parent)
    : QWidget(parent), folder_(std::move(programFolder)), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("frmMirl7"));
  setWindowTitle(QStringLiteral("版本更新<<frmMirl7>>"));
  // The defaults are filled in only for hooks the caller left empty, so a caller can supply its
  // own launcher and clock.
  if (!hooks_.startInstaller) {
    hooks_.startInstaller = [](const QString& program, const QString& folder) {
      return QProcess::startDetached(program, {}, folder);
    };
  }
  if (!hooks_.now) {
    hooks_.now = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
  }
  // Update.deb, published by InstallVerifiedPackage, is cleared here as well, so no earlier
  // download survives into this run.
  RemoveEntry(folder_ / kInstallerFile);  // left over from an earlier run
  RemoveEntry(folder_ / (std::string(kInstallerFile) + ".download"));
  RemoveEntry(folder_ / kPackageFile);

  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  SpeedButton1_ = Button(QStringLiteral("SpeedButton1"), QStringLiteral("更新"), this);
  SpeedButton2_ = Button(QStringLiteral("SpeedButton2"), QStringLiteral("結束"), this);
  buttons->addStretch(1);
  buttons->addWidget(SpeedButton1_);
  buttons->addSpacing(24);
  buttons->addWidget(SpeedButton2_);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  Animate1_ = new QLabel(this);
  Animate1_->setObjectName(QStringLiteral("Animate1"));
  Animate1_->setAlignment(Qt::AlignCenter);
  Animate1_->setMinimumHeight(40);
  Animate1_->hide();
  layout->addWidget(Animate1_);
  animation_ = new QTimer(this);
  animation_->setInterval(150);
  connect(animation_, &QTimer::timeout, this, [this] {
    // the copy animation: a block moving along
    static const char* const frames[] = {"■ □ □ □", "□ ■ □ □", "□ □ ■ □", "□ □ □ ■"};
    // frame_ modulo 4 cycles through the four frames, one every 150 ms.
    Animate1_->setText(QString::fromUtf8(frames[frame_++ % 4]));
  });

  ProgressBar1_ = new QProgressBar(this);
  ProgressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1_->setRange(0, 100);
  ProgressBar1_->setValue(0);
  layout->addWidget(ProgressBar1_);

  StatusBar1_ = new QStatusBar(this);
  StatusBar1_->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1_->setSizeGripEnabled(false);
  panel0_ = new QLabel(QStringLiteral("執行狀態："), StatusBar1_);
  panel0_->setObjectName(QStringLiteral("StatusPanel0"));
  panel1_ = new QLabel(StatusBar1_);
  panel1_->setObjectName(QStringLiteral("StatusPanel1"));
  StatusBar1_->addWidget(panel0_);
  StatusBar1_->addWidget(panel1_, 1);
  layout->addWidget(StatusBar1_);

  connect(SpeedButton1_, &QPushButton::clicked, this, &TfrmMirl7::SpeedButton1Click);
  connect(SpeedButton2_, &QPushButton::clicked, this, &TfrmMirl7::SpeedButton2Click);
  resize(460, 190);
  // The window is centred only when a primary screen exists.
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

QString TfrmMirl7::Status() const {
  return panel1_->text();
}

void TfrmMirl7::SetStatus(const QString& text) {
  panel1_->setText(text);
  // The immediate repaint lets the text appear during a transfer, when the event loop runs only
  // inside poll.
  panel1_->repaint();
}

void TfrmMirl7::ShowAnimation(bool show) {
  Animate1_->setVisible(show);
  if (show)
    animation_->start();
  else
    animation_->stop();
}

void TfrmMirl7::BackToIdle() {
  // Restoring the caption "結束" makes SpeedButton2Click close the window instead of asking about a
  // cancel.
  SpeedButton2_->setText(QStringLiteral("結束"));
  SpeedButton1_->setEnabled(true);
  ShowAnimation(false);
}

Transfer TfrmMirl7::Progress() {
  Transfer t;
  // Every callback captures this, so the Transfer must not outlive the window. Processing events
  // here is what lets a cancel click run; once disconnect_ is set, poll returns false and the
  // fetch is broken off.
  t.poll = [this] {
    QApplication::processEvents();
    return !disconnect_;
  };
  t.begin = [this](int64_t size) {
    stats_.Begin(hooks_.now(), size);
    // QProgressBar takes int, so a larger size is clamped to INT32_MAX, and work clamps each count
    // to the same maximum.
    ProgressBar1_->setMaximum(static_cast<int>(std::min<int64_t>(stats_.maximum(), INT32_MAX)));
  };
  t.work = [this](int64_t n) {
    SetStatus(Q(stats_.Work(hooks_.now(), n)));
    ProgressBar1_->setValue(static_cast<int>(std::min<int64_t>(n, ProgressBar1_->maximum())));
    StatusBar1_->repaint();
  };
  t.end = [this] {
    SetStatus(QStringLiteral("傳輸完成"));
    ProgressBar1_->setValue(0);
    stats_.End();
  };
  return t;
}

void TfrmMirl7::SpeedButton1Click() {
  SpeedButton1_->setEnabled(false);
  ShowAnimation(true);
  // Cleared before each attempt, so a cancel from an earlier download does not break this one.
  disconnect_ = false;
  const BureauSites sites = LoadBureauSites(folder_);
  ServerSettings server;
  try {
    server = FetchServerSettings(sites, Progress());
  } catch (const std::exception&) {
    SpeedButton1_->setEnabled(true);
    ShowAnimation(false);
    SetStatus(QStringLiteral("連線失敗"));
    ActivePrompter().ShowError(kErrorTitle, kConnectFailed);
    return;
  }
  SetStatus(QStringLiteral("版本檢查..."));
  if (!VersionDiffers(folder_, server.version)) {
    ActivePrompter().ShowMessage("版本已是最新版本,不需更新");
    close();
    return;
  }
  // The caption "取消" is the state that tells SpeedButton2Click a download is running.
  SpeedButton2_->setText(QStringLiteral("取消"));
  const std::optional<InstallerCheck> check = DownloadInstaller(sites, server);
  // A nullopt means DownloadInstaller has already reset the window and told the user.
  if (!check) return;
  const fs::path installer = folder_ / kInstallerFile;
  // A cancel that arrived during the download is honoured only now, after the fetch returned. Any
  // installer that arrived is deleted.
  if (cancel_) {
    cancel_ = false;
    RemoveEntry(installer);
    SetStatus(QStringLiteral("取消更新下載"));
    BackToIdle();
    return;
  }
  switch (*check) {
    case InstallerCheck::Verified:
      // An installer accepted by IsDebianPackage goes to the package path. Any other one is made
      // owner-executable (0700) and started with the program folder as its working folder.
      if (IsDebianPackage(installer)) {
        InstallVerifiedPackage(installer);
        return;
      }
      ::chmod(installer.c_str(), 0700);
      hooks_.startInstaller(Q(installer.string()), Q(folder_.string()));
      close();
      return;
    case InstallerCheck::NotPublished:
      BackToIdle();
      SetStatus(QString::fromUtf8(kNotPublished));
      ActivePrompter().ShowError(kErrorTitle, kNotPublished);
      return;
    case InstallerCheck::Mismatch:
      BackToIdle();
      SetStatus(QString::fromUtf8(kMismatch));
      ActivePrompter().ShowError(kErrorTitle, kMismatch);
      return;
  }
}

void TfrmMirl7::InstallVerifiedPackage(const fs::path& installer) {
  // The system's installer takes a package by its .deb name.
  const fs::path package = folder_ / kPackageFile;
  try {
    // Publishing under the .deb name comes first; a failure there returns the window to rest
    // without installing anything.
    PublishFile(installer, package);
  } catch (const std::exception& e) {
    BackToIdle();
    ActivePrompter().ShowError(kErrorTitle, std::string(kPackageInstallFailed) + e.what());
    return;
  }
  // The finish button is disabled while the package installer runs, yet events are still pumped,
  // so the window stays responsive but cannot be closed.
  SpeedButton2_->setEnabled(false);
  SetStatus(QStringLiteral("安裝更新套件中，請依系統畫面輸入管理員密碼..."));
  const PackageInstallResult r = InstallPackage(package, [] { QApplication::processEvents(); });
  SpeedButton2_->setEnabled(true);
  const std::string text = PackageInstallText(r, package);
  // Only after a successful install is Update.deb removed. After a failure it stays until the next
  // start, when the constructor deletes it.
  if (r.outcome == PackageInstall::Installed) {
    RemoveEntry(package);
    SetStatus(QStringLiteral("更新完成"));
    ActivePrompter().ShowMessage(text);
    close();
    return;
  }
  BackToIdle();
  SetStatus(QStringLiteral("更新套件未安裝"));
  ActivePrompter().ShowError(kErrorTitle, text);
}

std::optional<InstallerCheck> TfrmMirl7::DownloadInstaller(const BureauSites& sites, const ServerSettings& server) {
  try {
    return FetchInstaller(folder_, sites, server, Progress());
  } catch (const ResponseTooLarge&) {
    cancel_ = false;
    BackToIdle();
    const std::string text = InstallerTooLargeText(server);
    SetStatus(QString::fromStdString(text));
    ActivePrompter().ShowError(kErrorTitle, text);
    return std::nullopt;
  } catch (const std::exception&) {
    cancel_ = false;
    BackToIdle();
    SetStatus(QStringLiteral("更新下載失敗"));
    ActivePrompter().ShowError(kErrorTitle, kDownloadFailed);
    return std::nullopt;
  }
}

void TfrmMirl7::SpeedButton2Click() {
  // Any caption other than "取消" means no download is running, so the click simply closes the
  // window.
  if (SpeedButton2_->text() != QStringLiteral("取消")) {
    close();
    return;
  }
  // Answering No leaves the download running untouched.
  if (!ActivePrompter().AskWarningYesNo("是否取消更新下載")) return;
  cancel_ = true;
  SpeedButton2_->setText(QStringLiteral("結束"));
  SpeedButton1_->setEnabled(true);
  // Setting this makes the next poll return false, which breaks the running fetch.
  disconnect_ = true;
  ShowAnimation(false);
}

}  // namespace wm
