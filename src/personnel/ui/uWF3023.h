#pragma once
// The case exit "自繳退出<<WF3023>>": in mode "4" the return to duty or the
// end of a case's self-payment, in mode "5" its transfer to another agency
// (the receiving agency chosen with the agency picker by clicking 轉調機關).
#include <memory>
#include <string>

#include "personnel/Cases.h"
#include "personnel/ui/PersonnelUi.h"

class QLineEdit;

namespace wm {

class RocDateEdit;
class TWF2065Frm;

class TWF3023Frm : public TChangeDialog {
  Q_OBJECT
 public:
  TWF3023Frm(TDM1& dm, const CaseRecord& c, const std::string& mode, QWidget* parent = nullptr);
  ~TWF3023Frm() override;

  const std::string& mode() const { return mode_; }
  // The HADDK the event will have.
  const std::string& ExitKind() const { return haddk_; }
  const std::string& ReceivingAgency() const { return receivingCode_; }

  bool DBEdit3Exit();
  void edt1Click();          // 轉調機關: the agency picker
  void SpeedButton2Click();  // 確定
  void SpeedButton3Click();  // 取消

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void NewEvent();

  CaseRecord case_;
  std::string mode_;
  std::string haddk_;
  std::string date_;
  std::string receivingCode_;
  RocDateEdit* DBEdit3_;
  QLineEdit* edtReason_;
  RocDateEdit* HPrdtDB_;
  QLineEdit* edt1_ = nullptr;
  std::unique_ptr<TWF2065Frm> picker_;
};

}  // namespace wm
