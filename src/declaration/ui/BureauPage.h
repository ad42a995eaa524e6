#pragma once
// The embedded browser's page for the bureau's upload and query pages:
// silent (script errors are not shown), and its file choosers go through the
// active prompter, so the clerk picks the declaration file in the program's
// own file dialog.
#include <QWebEnginePage>

class QWebEngineView;

namespace wm {

// Before the first browser is made: a process running as root needs the
// browser's sandbox off (Chromium refuses to start otherwise).
void PrepareWebEngine();

class BureauPage : public QWebEnginePage {
  Q_OBJECT
 public:
  BureauPage(QString startFolder, QObject* parent = nullptr);

 protected:
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceID) override;

 private:
  QString startFolder_;
};

// A view with a BureauPage, named wb1.
QWebEngineView* MakeBureauView(QWidget* parent, const QString& startFolder);

}  // namespace wm
