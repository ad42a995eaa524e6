#pragma once
// What a work screen may ask of the main window, without the main window's
// header: screen libraries register their screens through it, and the
// agency screens tell it that the operating agencies changed. TMainFrm
// implements it.
#include <QString>
#include <functional>

class QWidget;

namespace wm {

class TDM1;

class MainWindowLink {
 public:
  // What a button or menu item without its screen says.
  static constexpr const char* kNotYetAvailable = "尚未提供";
  // A screen for a toolbar button, made when the button is pressed.
  using ScreenMaker = std::function<QWidget*(TDM1&)>;
  virtual void AddScreen(const QString& buttonName, ScreenMaker make, bool separateWindow = false) = 0;
  // Cleared after the operating agencies changed, so the list is rebuilt.
  virtual void SetAgencyListFilled(bool filled) = 0;
  virtual void EnableWorkButtons(bool enable) = 0;

 protected:
  ~MainWindowLink() = default;
};

}  // namespace wm
