#pragma once
// The help page and the button row shared by the menu windows.
#include <functional>

#include "ui/Help.h"

class QHBoxLayout;
class QWidget;

namespace wm {

class TDM1;
struct Session;

// The centred button row of a menu window: BitBtn1 with the caption given
// (the default button, runs run), 離開 BitBtn2 (closes the window) and 說明
// BitBtn3 (the help at the window's section).
QHBoxLayout* MakeMenuButtonRow(QWidget* window, TDM1& dm, const char* caption, std::function<void()> run);

}  // namespace wm
