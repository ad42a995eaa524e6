#pragma once
// The leaving screen "人員退離<<WF2023Frm>>": the person chosen in the roster
// leaves the scheme at this agency. A transfer out (reason "A") names the
// receiving agency through the agency picker and writes the transfer record;
// a parental leave without pay (reason "G") may ask for full self-payment,
// which the roster window then takes over.
#include <memory>
#include <string>

#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace wm {

class RocDateEdit;
class TWF2065Frm;

class TWF2023Frm : public TChangeDialog {
  Q_OBJECT
 public:
  TWF2023Frm(TDM1& dm, const PersonRow& person, QWidget* parent = nullptr);
  ~TWF2023Frm() override;

  const ChangeRecord& record() const { return record_; }
  const std::string& ReceivingAgency() const { return receivingCode_; }

  // The parental-leave full self-payment request of the last save.
  bool SelfPaymentRequested() const { return requested_; }
  const std::string& RequestIdno() const { return requestIdno_; }
  const std::string& RequestDate() const { return requestDate_; }

  bool DBEdit3Exit();
  void DBLookupComboBox1Change();
  void SpeedButton2Click();  // 確定
  void SpeedButton3Click();  // 取消

 private:
  void NewRecord();
  void HideReceivingAgency();
  void ClearRequest();

  PersonRow person_;
  ChangeRecord record_;
  std::unique_ptr<TWF2065Frm> picker_;  // alive until the screen closes
  std::string receivingCode_;
  bool requested_ = false;
  std::string requestIdno_, requestDate_;

  RocDateEdit* DBEdit3_;
  QComboBox* DBLookupComboBox1_;
  RocDateEdit* MaskEdit1_;
  QLabel* Label9_;
  QLineEdit* edt1_;
};

}  // namespace wm
