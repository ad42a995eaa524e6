#pragma once
// Which screen each toolbar button of the main window opens.

namespace wm {

class TMainFrm;
class TCalcDM1;

// Buttons left without a screen show "尚未提供".
void RegisterScreens(TMainFrm& main, TCalcDM1& calc);

}  // namespace wm
