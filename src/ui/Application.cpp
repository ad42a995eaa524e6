#include "ui/Application.h"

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

#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"

namespace wm {

namespace {

// The dates in Qt's own dialogs (the file dialog's 修改日期) follow the
// system locale's time format, English month names in a C locale. They are
// written "2026/12/13 10:37" unless the whole locale is set (LC_ALL): the
// time format of zh_CN, digits only, year first, 24 hours (Qt 6.4's zh_TW
// format prints its day period as a literal "B"). Read when the application
// object is made.
int& WithChineseDates(int& argc) {
  if (qEnvironmentVariableIsEmpty("LC_ALL")) qputenv("LC_TIME", "zh_CN.UTF-8");
  return argc;
}

// Texts of Qt's file dialog that the distribution's translation lacks.
class MissingQtTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                    int n = -1) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileSystemModel") != 0) return {};
    static const std::pair<const char*, const char*> texts[] = {
        {"Folder", "資料夾"}, {"Drive", "磁碟機"}, {"File", "檔案"}, {"%1 File", "%1 檔案"}, {"Alias", "捷徑"},
        {"Shortcut", "捷徑"}};
    for (const auto& [english, chinese] : texts)
      if (qstrcmp(source, english) == 0) return QString::fromUtf8(chinese);
    return {};
  }
};

std::function<void(const QString&)>& ErrorDisplay() {
  static std::function<void(const QString&)> display;
  return display;
}
}  // namespace

void WinmirlApplication::SetErrorDisplay(std::function<void(const QString&)> display) {
  ErrorDisplay() = std::move(display);
}

WinmirlApplication::WinmirlApplication(int& argc, char** argv) : QApplication(WithChineseDates(argc), argv) {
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
  installTranslator(new MissingQtTexts(this));  // asked first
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

// Its meta-object code in its own object file, so that a program takes only
// the parts of the kit it uses.
#include "moc_Application.cpp"
