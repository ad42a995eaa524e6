/*
 * Supplies the embedded browser for the bureau's pages. MakeBureauView first runs PrepareWebEngine
 * and then gives a new view a BureauPage. That page sends every file chooser of the site to the
 * active prompter and drops script console output.
 */
#include "declaration/ui/BureauPage.h"

#include <unistd.h>

#include <QWebEngineView>

#include "ui/DialogPrompter.h"
#include "ui/QtText.h"

namespace wm {

void PrepareWebEngine() {
  // The sandbox is only switched off for a process running as root, and a value already set in the
  // environment is kept. It has to run before the first view exists.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

BureauPage::BureauPage(QString startFolder, QObject* parent)
    : QWebEnginePage(parent), startFolder_(std::move(startFolder)) {}

QStringList BureauPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
  // The requested mode, the old files and the type filters are all ignored. One file is picked,
  // starting at the folder given at construction. A cancelled dialog yields an empty list.
  const std::string file = ActivePrompter().ChooseFile(UiPrompter::FileMode::Open, "選取檔案", S(startFolder_), "");
  if (file.empty()) return {};
  return {Q(file)};
}

void BureauPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) {
  // Silent: the page's script errors are not the clerk's concern.
}

QWebEngineView* MakeBureauView(QWidget* parent, const QString& startFolder) {
  PrepareWebEngine();
  auto* view = new QWebEngineView(parent);
  view->setObjectName(QStringLiteral("wb1"));
  // The view is the page's parent, so the page is deleted with it.
  view->setPage(new BureauPage(startFolder, view));
  return view;
}

}  // namespace wm
