/*
 * Connects the main window to the bureau's online services: a version check and a contact-number
 * refresh, both called back by the window, plus the texts and click-to-open links of its
 * information panel. Services is owned by the window. Every network request polls through
 * Fetching: the poll keeps repainting the window and stops the request once the shared Watchdog
 * has fired. The watchdog is armed before each request and stopped after it. busy_ keeps a contact
 * refresh from starting while another request is still running.
 */
#include "app/ui/BureauServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>

#include "ui/DialogPrompter.h"
#include "ui/QtText.h"
#include "app/ui/uMain.h"
#include "calc/CalcDM1.h"
#include "update/VersionCheck.h"

namespace wm {

namespace {

// Timer1: armed before every request; when it fires the request is broken
// off at its next poll.
class Watchdog : public QObject {
 public:
  // The watchdog is parented to the main window and lives as long as it does.
  Watchdog(QObject* parent, int ms) : QObject(parent), ms_(ms) {
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { fired_ = true; });
  }
  // Each Arm clears the fired flag before restarting the timer. A timer that is still running is
  // simply restarted from zero.
  void Arm() {
    fired_ = false;
    timer_->start(ms_);
  }
  void Stop() { timer_->stop(); }
  // Once the timer has fired, the flag stays true until the next Arm.
  bool Fired() const { return fired_; }

 private:
  QTimer* timer_;
  int ms_;
  bool fired_ = false;
};

// Opens its address when the label is clicked.
class LinkClick : public QObject {
 public:
  // Parented to the label, so the filter is deleted along with it. This is why callers can create
  // it with new and keep no pointer.
  LinkClick(QLabel* label, QUrl url) : QObject(label), url_(std::move(url)) {
    label->installEventFilter(this);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only a left-button release opens the address, and that event is consumed.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      OpenExternal(url_);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QUrl url_;
};

class Services : public QObject {
 public:
  Services(TMainFrm& main, BureauServiceOptions options)
      : QObject(&main), main_(main), options_(std::move(options)), watchdog_(new Watchdog(&main, options_.watchdogMs)) {
    // The default starts the updater detached, with no arguments, in the given working folder, and
    // reports whether it started.
    if (!options_.startUpdater) {
      options_.startUpdater = [](const QString& program, const QString& folder) {
        return QProcess::startDetached(program, {}, folder);
      };
    }
  }

  Transfer Fetching() {
    Transfer t;
    t.poll = [this] {
      // User input is excluded so that no other action can start while a request waits. Returning
      // false once the watchdog has fired tells the request to stop.
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      return !watchdog_->Fired();
    };
    return t;
  }

  void CheckForUpdates() {
    Session& session = main_.session();
    const BureauSites sites = LoadBureauSites(session.programFolder);
    bool closeWindow = false;
    VersionCheckHooks hooks;
    hooks.poll = Fetching().poll;
    hooks.armWatchdog = [this] { watchdog_->Arm(); };
    hooks.stopWatchdog = [this] { watchdog_->Stop(); };
    // closeWindow is set only after the user agrees to update. The window is closed through a
    // zero-delay timer, after the check has returned.
    hooks.newerVersion = [&](const std::string&) {
      if (!ActivePrompter().AskYesNo("網路上有較新的版本是否立即進行更新?")) return;
      const QString folder = Q(session.programFolder.string());
      const auto programs = options_.programsFolder.empty() ? session.programFolder : options_.programsFolder;
      options_.startUpdater(Q((programs / "mirl7").string()), folder);
      closeWindow = true;  // once the check has run to its end
    };
    // Reference databases are closed before a download replaces their files. The "sala" file is
    // also closed in the calculation module, if there is one.
    hooks.release = [this](const std::string& name) {
      main_.dm().CloseReferenceDatabases();
      if (name == "sala" && options_.calc) options_.calc->CloseSalaDatabase();
    };
    // While the check runs, RefreshContactNumbers returns without making a request.
    busy_ = true;
    const VersionCheckResult r = RunVersionCheck(session.programFolder, sites, hooks);
    busy_ = false;
    if (r.ok) {
      if (r.salaryTableKnown) session.salaryTableKnown = true;
    } else {
      // A failed check marks the session offline, so later refreshes show the offline phone texts
      // without going to the network.
      session.online = false;
      ActivePrompter().ShowMessage(VersionCheckFailedMessage(sites.webSite, r.marker));
    }
    if (closeWindow) QTimer::singleShot(0, &main_, [this] { main_.close(); });
  }

  void RefreshContactNumbers(const std::string& dcode) {
    QLabel* business = main_.InfoLabel(5);
    QLabel* it = main_.InfoLabel(6);
    if (!main_.session().online) {
      business->setText(Q(OfflineBusinessPhonesText()));
      it->setText(Q(OfflineItPhoneText()));
      main_.LayoutInfoLabels();
      return;
    }
    // If a request is already running, this refresh is dropped and the labels keep their current
    // text.
    if (busy_) return;  // an agency opened while another request runs
    busy_ = true;
    try {
      const BureauSites sites = LoadBureauSites(main_.session().programFolder);
      watchdog_->Arm();
      const ContactNumbers numbers = FetchContactNumbers(sites, dcode, Fetching());
      watchdog_->Stop();
      business->setText(Q(BusinessPhonesText(numbers)));
      it->setText(Q(ItPhoneText(numbers)));
      main_.LayoutInfoLabels();
    } catch (const HttpError& e) {
      watchdog_->Stop();
      ActivePrompter().ShowMessage(std::string(e.network() ? "An network error occurred while trying to connect: "
                                                           : "An unknown error occurred while trying to connect: ") +
                                   e.what());
    } catch (const std::exception& e) {
      watchdog_->Stop();
      ActivePrompter().ShowMessage(std::string("An unknown error occurred while trying to connect: ") + e.what());
    }
    busy_ = false;
  }

 private:
  TMainFrm& main_;
  BureauServiceOptions options_;
  Watchdog* watchdog_;
  bool busy_ = false;
};

}  // namespace

void InstallBureauServices(TMainFrm& main, BureauServiceOptions options) {
  auto* services = new Services(main, std::move(options));
  main.SetVersionCheck([services](TMainFrm&) { services->CheckForUpdates(); });
  main.SetContactRefresh([services](TMainFrm&, const std::string& dcode) { services->RefreshContactNumbers(dcode); });

  const BureauSites sites = LoadBureauSites(main.session().programFolder);
  const QString web = Q(sites.webSite);
  QString site = web;
  while (site.endsWith(QLatin1Char('/'))) site.chop(1);
  main.InfoLabel(2)->setText(QStringLiteral("本局網站：") + web);
  main.InfoLabel(4)->setText(QStringLiteral("服務信箱：") + QString::fromUtf8(kBureauServiceMail));
  new LinkClick(main.InfoLabel(1), QUrl(site + QStringLiteral("/np.asp?ctNode=335&mp=1")));
  new LinkClick(main.InfoLabel(2), QUrl(web));
  new LinkClick(main.InfoLabel(4), QUrl(QStringLiteral("mailto:") + QString::fromUtf8(kBureauServiceMail)));
  new LinkClick(main.InfoLabel(9), QUrl(site + QStringLiteral("/News_Content.aspx?n=666&s=12888")));
  main.LayoutInfoLabels();
}

}  // namespace wm
