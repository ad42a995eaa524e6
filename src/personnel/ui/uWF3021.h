#pragma once
// The case joining screen "育嬰自繳加入<<WF3021>>": opens a parental-leave
// full self-payment case for a person on leave without pay, continued month
// by month or deferred three years, new or taken over from another agency.
// Modal; Enter moves to the next field; a save closes the screen.
#include <string>

#include "personnel/Cases.h"
#include "personnel/ui/PersonnelUi.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace wm {

class RocDateEdit;

class TWF3021Frm : public TChangeDialog {
  Q_OBJECT
 public:
  // With idno and startDate (a leaving for parental leave answered Yes) the
  // case is filled from them and the roster at once.
  TWF3021Frm(TDM1& dm, QWidget* parent = nullptr, const std::string& idno = {}, const std::string& startDate = {});

  const CaseRecord& record() const { return record_; }

  // Handlers (also driven by the tests).
  bool DBeditIDNOExit();
  bool DBeditSTDTExit();
  bool DBeditEDDTExit();
  void DBcbbLEVEEnter();
  void cbbPOSTChange();
  void cbbHADK1Change();
  void AssignCaseNumber();
  void SpeedButton2Click();  // 確定
  void SpeedButton3Click();  // 取消

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void NewRecord();
  void FillPoints();
  QWidget* FieldWidget(const std::string& field);

  CaseRecord record_;
  std::string checkedIdno_;

  QLineEdit* DBeditIDNO_;
  QLineEdit* DBeditNAME_;
  QLineEdit* DBeditSN_;
  RocDateEdit* DBeditSTDT_;
  RocDateEdit* DBeditEDDT_;
  QComboBox* DBcbbKIND_;
  QComboBox* DBcbbLEVK_;
  QComboBox* DBcbbLEVE_;
  QComboBox* cbbPOST_;
  QLabel* lblPOST_;
  QComboBox* cbbHADK1_;
  QLineEdit* DBeditSN_PRE_;
  RocDateEdit* DBeditHPRDT_;
  QLineEdit* DBEdit1_;
};

}  // namespace wm
