#pragma once
// The case salary-point change "自繳俸點變更<<WF3022>>": the new kind and
// point of a running parental-leave self-payment case from an effective date
// (written as the exit of the old point and the joining of the new one).
#include <string>

#include "personnel/Cases.h"
#include "personnel/ui/PersonnelUi.h"

class QComboBox;
class QLineEdit;

namespace wm {

class RocDateEdit;

class TWF3022Frm : public TChangeDialog {
  Q_OBJECT
 public:
  TWF3022Frm(TDM1& dm, const CaseRecord& c, QWidget* parent = nullptr);

  bool DBEdit3Exit();
  void HLEVKDBLChange();
  void HLEVEDBLEnter();
  void SpeedButton2Click();  // 確定
  void SpeedButton3Click();  // 取消

 private:
  void NewEvent();
  void FillPoints();

  CaseRecord case_;
  std::string date_, levk_, leve_;
  RocDateEdit* DBEdit3_;
  QComboBox* HLEVKDBL_;
  QComboBox* HLEVEDBL_;
  QLineEdit* edtaddk_;
  RocDateEdit* HPrdtDB_;
};

}  // namespace wm
