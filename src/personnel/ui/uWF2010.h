#pragma once
// The data-entry menu "[WF2010]資料登錄": the clerk confirms the work month
// and chooses the people to work on; each confirmation opens a roster window
// (or, for the new scheme, the parental-leave case list).
#include <QPointer>
#include <QWidget>
#include <vector>

#include "ui/Enterfrm.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace wm {

class Marquee;
class RocDateEdit;
class TDM1;
class MainWindowLink;
class TWF2020Frm;

// An Enter form: Enter and the arrow keys move between the month, the
// choices and the buttons.
class TWF2010Frm : public TEnterForm {
  Q_OBJECT
 public:
  explicit TWF2010Frm(TDM1& dm, QWidget* parent = nullptr);
  ~TWF2010Frm() override;

  // RadioGroup1: 0 現職, 1 退離, 2 育嬰全額自繳(舊案), 3 育嬰全額自繳(新案).
  int ItemIndex() const;
  void SetItemIndex(int index);
  // The roster window of the latest confirmation (nullptr once it is closed).
  TWF2020Frm* LastRoster() const;
  std::vector<TWF2020Frm*> Rosters() const;

  void BitBtn1Click();  // 確定

 private:
  TDM1& dm_;
  QLineEdit* edt1_;
  RocDateEdit* MaskEdit1_;
  QButtonGroup* RadioGroup1_;
  Marquee* Marquee1_;
  Marquee* Marquee2_;
  QPointer<TWF2020Frm> lastRoster_;
};

// The data-entry button of the main window opens the menu.
void RegisterDataEntryScreen(MainWindowLink& main);

}  // namespace wm
