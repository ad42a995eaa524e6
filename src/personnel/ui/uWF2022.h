#pragma once
// The salary-point change screen "俸點變更<<WF2022>>": a new salary-point
// kind or point of the person chosen in the roster, from an effective date.
// The kind of the record follows the roster's person class: a change (1) for
// current staff, a leaving "退離後變俸" (3/Z) for staff who have left, an
// old-scheme self-payment change (A/1) for self-payers.
#include <string>

#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"

class QComboBox;
class QLineEdit;

namespace wm {

class RocDateEdit;

class TWF2022Frm : public TChangeDialog {
  Q_OBJECT
 public:
  TWF2022Frm(TDM1& dm, const PersonRow& person, QWidget* parent = nullptr);

  const ChangeRecord& record() const { return record_; }

  bool DBEdit3Exit();
  void HLEVKDBLChange();
  void HLEVEDBLEnter();
  void SpeedButton2Click();  // 確定
  void SpeedButton3Click();  // 取消

 private:
  void NewRecord();
  void FillPoints();

  PersonRow person_;
  ChangeRecord record_;
  RocDateEdit* DBEdit3_;
  QComboBox* HLEVKDBL_;
  QComboBox* HLEVEDBL_;
  QComboBox* HaddkDBL_;
  QLineEdit* edtaddk_;
  RocDateEdit* HPrdtDB_;
  QComboBox* HcopkDBC_;
};

}  // namespace wm
