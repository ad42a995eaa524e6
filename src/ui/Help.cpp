#include "ui/Help.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/QtText.h"
#include "ui/WindowFit.h"
#include "store/Session.h"

namespace wm {

namespace {

std::function<void(const QUrl&)>& Opener() {
  static std::function<void(const QUrl&)> opener;
  return opener;
}

}  // namespace

void OpenExternal(const QUrl& url) {
  if (Opener())
    Opener()(url);
  else
    QDesktopServices::openUrl(url);
}

void SetExternalOpener(std::function<void(const QUrl&)> opener) {
  Opener() = std::move(opener);
}

bool ExternalOpenerReplaced() {
  return static_cast<bool>(Opener());
}


namespace fs = std::filesystem;

// For a desktop without a browser; brought forward at each request.
void ShowHelpWindow(const QUrl& url) {
  static QPointer<QDialog> window;
  // Over a modal screen the window must belong to it, or the screen blocks it.
  QWidget* owner = QApplication::activeModalWidget();
  if (window && window->parentWidget() != owner) {
    window->close();
    window = nullptr;
  }
  if (!window) {
    window = new QDialog(owner, Qt::Window);
    window->setObjectName(QStringLiteral("HelpWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("使用說明"));
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    FitToScreen(window, QSize(1000, 720));
  }
  auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
  QUrl page = url;
  page.setFragment(QString());
  if (browser->source() != page) browser->setSource(page);
  if (url.hasFragment())
    browser->scrollToAnchor(url.fragment());
  else
    browser->moveCursor(QTextCursor::Start);
  window->show();
  window->raise();
  window->activateWindow();
}

namespace {

// F1: the help at the section of the screen the key was pressed on.
class HelpKey : public QObject {
 public:
  fs::path folder;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;  // the window passes it on to its focus widget
    OpenHelpFor(folder, widget);
    return true;
  }
};

}  // namespace

fs::path HelpFile(const fs::path& programFolder) {
  return programFolder / "doc" / "help.html";
}

QUrl HelpUrl(const fs::path& programFolder, const QString& anchor) {
  QUrl url = QUrl::fromLocalFile(Q(HelpFile(programFolder).string()));
  if (!anchor.isEmpty()) url.setFragment(anchor);
  return url;
}

std::set<QString> HelpAnchors(const fs::path& programFolder) {
  std::set<QString> anchors;
  QFile file(Q(HelpFile(programFolder).string()));
  if (!file.open(QIODevice::ReadOnly)) return anchors;
  static const QRegularExpression id(QStringLiteral("\\sid=\"([^\"]+)\""));
  const QString text = QString::fromUtf8(file.readAll());
  for (auto it = id.globalMatch(text); it.hasNext();) anchors.insert(it.next().captured(1));
  return anchors;
}

QString HelpAnchorFor(const QWidget* from, const std::set<QString>& anchors) {
  for (const QWidget* w = from; w; w = w->parentWidget())
    if (!w->objectName().isEmpty() && anchors.count(w->objectName())) return w->objectName();
  return {};
}

// The desktops' openers (xdg-open and those it calls) drop the anchor of a
// local file's address, and the help would open at its top. The browser is
// given instead a small page that forwards to the section; it is written
// into the program folder's TEMP (else the system's temporary folder).
QUrl HelpForwardingPage(const fs::path& programFolder, const QUrl& target) {
  if (!target.hasFragment()) return target;
  QString folder = Q((programFolder / "TEMP").string());
  if (!QDir(folder).exists()) folder = QDir::tempPath();
  const QString path = QDir(folder).filePath(QStringLiteral("help-section.html"));
  const QString address = target.toString(QUrl::FullyEncoded).toHtmlEscaped();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return target;
  file.write(QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-Hant-TW\"><head><meta charset=\"utf-8\">"
                            "<meta http-equiv=\"refresh\" content=\"0; url=%1\"><title>使用說明</title></head>"
                            "<body><a href=\"%1\">使用說明</a></body></html>\n")
                 .arg(address)
                 .toUtf8());
  if (!file.commit()) return target;
  return QUrl::fromLocalFile(path);
}

void OpenHelp(const fs::path& programFolder, const QString& anchor) {
  const QUrl url = HelpUrl(programFolder, anchor);
  if (ExternalOpenerReplaced()) {
    OpenExternal(url);
    return;
  }
  if (QDesktopServices::openUrl(HelpForwardingPage(programFolder, url))) return;
  ShowHelpWindow(url);
}

void OpenHelpFor(const fs::path& programFolder, const QWidget* screen) {
  OpenHelp(programFolder, HelpAnchorFor(screen, HelpAnchors(programFolder)));
}

void OpenHelpPage(const Session& session, const QWidget* screen) {
  OpenHelpFor(session.programFolder, screen);
}

void InstallHelpKey(const fs::path& programFolder) {
  static QPointer<HelpKey> filter;
  if (!filter) {
    filter = new HelpKey;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
  }
  filter->folder = programFolder;
}

}  // namespace wm
