#include "app/ui/Application.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include "app/ui/DialogPrompter.h"
#include "app/ui/SystemMessage.h"

namespace wm {

namespace {
std::function<void(const QString&)>& ErrorDisplay() {
  static std::function<void(const QString&)> display;
  return display;
}
}  // namespace

void WinmirlApplication::SetErrorDisplay(std::function<void(const QString&)> display) {
  ErrorDisplay() = std::move(display);
}

WinmirlApplication::WinmirlApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("winmirl"));
  setApplicationDisplayName(QStringLiteral("公務人員Tarvane管理系統"));
  setFont(MingFont(11));
  // Qt's own texts (print dialog, file dialogs, print preview) from the
  // distribution's translations.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
  auto* qt = new QTranslator(this);
  if (qt->load(QStringLiteral("qtbase_zh_TW"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(qt);
    qtTranslations_ = true;
  } else {
    delete qt;
  }
}

// Qt's print dialog offers to print to a file in the home or the current
// folder, which it fills in once it is up: unless the program named the file,
// it goes to the program folder's EXPDATA instead, under the name Qt chose.
static void PrintToFileInExpdata(QPrintDialog& dialog) {
  auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
  if (!file || !dialog.printer() || !dialog.printer()->outputFileName().isEmpty()) return;
  const QString folder = QString::fromStdString(DefaultFileFolder());
  if (!QFileInfo(folder).isDir()) return;
  QString name = QFileInfo(file->text()).fileName();
  if (name.isEmpty()) name = QStringLiteral("print.pdf");
  file->setText(QDir(folder).filePath(name));
}

bool WinmirlApplication::notify(QObject* receiver, QEvent* event) {
  if (event->type() == QEvent::Show)
    if (auto* print = qobject_cast<QPrintDialog*>(receiver))
      QTimer::singleShot(0, print, [print] { PrintToFileInExpdata(*print); });
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowUnexpectedError(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowUnexpectedError(QStringLiteral("未預期的錯誤"));
  }
  return false;
}

void WinmirlApplication::ShowUnexpectedError(const QString& text) {
  static bool showing = false;
  if (showing) return;  // an error while the box itself is up
  showing = true;
  if (ErrorDisplay()) {
    ErrorDisplay()(text);
    showing = false;
    return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("公務人員Tarvane管理系統"), text, QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("確定"));
  box.exec();
  showing = false;
}

}  // namespace wm
