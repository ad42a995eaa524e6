#pragma once
// Which screen each toolbar button of the main window opens.

namespace wm {

class TMainFrm;

// Buttons left without a screen show "尚未提供".
void RegisterScreens(TMainFrm& main);

}  // namespace wm
