#pragma once
// The other-changes screen "其他異動<<WF2024>>": corrects the identity
// number, the name or the birth date of the person chosen in the roster, as
// a change record of kind "4" that keeps the value before the correction.
#include <string>

#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"

class QComboBox;
class QLineEdit;

namespace wm {

class RocDateEdit;

class TWF2024Frm : public TChangeDialog {
  Q_OBJECT
 public:
  TWF2024Frm(TDM1& dm, const PersonRow& person, QWidget* parent = nullptr);

  const ChangeRecord& record() const { return record_; }
  // The person's identity number after the save (the new one after a correction).
  std::string PersonIdno() const { return record_.HIDNO.empty() ? person_.Pidno : record_.HIDNO; }

  bool DBEdit3Exit();
  void DBLookupComboBox1Change();
  void MaskEdit2Enter();
  void SpeedButton2Click();  // 確定
  void SpeedButton3Click();  // 取消

 private:
  void NewRecord();
  std::string NewValue() const;

  PersonRow person_;
  ChangeRecord record_;
  std::string date_;
  RocDateEdit* DBEdit3_;
  QComboBox* DBLookupComboBox1_;
  QLineEdit* MaskEdit2_;
  RocDateEdit* DBEdit5_;
};

}  // namespace wm
