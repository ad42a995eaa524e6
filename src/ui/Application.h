#pragma once
// The program's QApplication: an exception that escapes an event handler is
// shown in an error box and the program goes on. Qt's own dialogs (print,
// file, preview) speak Traditional Chinese, and the whole program uses the
// Ming-style Traditional Chinese font.
#include <QApplication>
#include <functional>

namespace wm {

class WinmirlApplication : public QApplication {
  Q_OBJECT
 public:
  WinmirlApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  // The error display for an unexpected error: an error box, or the display
  // set with SetErrorDisplay (nullptr restores the box).
  static void ShowUnexpectedError(const QString& text);
  static void SetErrorDisplay(std::function<void(const QString&)> display);
  // True when Qt's Traditional Chinese translations were found and loaded.
  bool QtTranslationsLoaded() const { return qtTranslations_; }

 private:
  bool qtTranslations_ = false;
};

}  // namespace wm
