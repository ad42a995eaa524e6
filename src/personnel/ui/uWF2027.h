#pragma once
// The old-scheme self-payment exit "育嬰自繳人員退出<<WF2027>>": ends the
// parental-leave full self-payment of a person kept in the roster under the
// old scheme, and may record the return to duty with pay at the same date.
#include <string>

#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"

namespace wm {

class RocDateEdit;

class TWF2027Frm : public TChangeDialog {
  Q_OBJECT
 public:
  TWF2027Frm(TDM1& dm, const PersonRow& person, QWidget* parent = nullptr);

  const ChangeRecord& record() const { return record_; }

  bool DBEdit3Exit();
  void SpeedButton2Click();  // 確定
  void SpeedButton3Click();  // 取消

 private:
  void NewRecord();

  PersonRow person_;
  ChangeRecord record_;
  RocDateEdit* DBEdit3_;
  RocDateEdit* HPrdtDB_;
};

}  // namespace wm
