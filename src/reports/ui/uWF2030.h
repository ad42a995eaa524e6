#pragma once
// TWF2030Frm "報表列印": the report menu. The month to print (MaskEdit1) and
// the filing date (MaskEdit2), the options RadioGroup1_0 to RadioGroup1_5 (the
// last shown, in red, only while back pay is offered), and the buttons
// BitBtn1 預覽, BitBtn2 離開 and BitBtn3 說明. Preview checks the month and the
// salary-point table, computes a stale month and opens the option's screen
// modally.
#include <QWidget>
#include <string>

#include "calc/BackPay.h"

class QButtonGroup;
class QRadioButton;

namespace wm {

class RocDateEdit;
class TCalcDM1;
class TDM1;
class MainWindowLink;

class TWF2030Frm : public QWidget {
  Q_OBJECT
 public:
  TWF2030Frm(TDM1& dm, TCalcDM1& calc, QWidget* parent = nullptr);

  int ItemIndex() const;
  void SetItemIndex(int index);
  // True while option 5 (back pay) is on offer.
  bool BackPayShown() const;

  void BitBtn1Click();  // 預覽

 private:
  TDM1& dm_;
  TCalcDM1& calc_;
  RocDateEdit* MaskEdit1_;
  RocDateEdit* MaskEdit2_;
  QButtonGroup* RadioGroup1_;
  QRadioButton* backPayOption_ = nullptr;
  BackPayOffer offer_;
};

// The report button of the main window (SpeedButton2) opens the menu.
void RegisterReportScreens(MainWindowLink& main, TCalcDM1& calc);

}  // namespace wm
