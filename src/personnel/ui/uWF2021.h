#pragma once
// The joining screen "人員加入<<WF2021>>": enrols a newcomer, a person who
// comes by transfer from another agency (with the former agency's category,
// kind and point), or a person who has left and joins again. One joining per
// opening; a save closes the screen.
#include <string>

#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace wm {

class RocDateEdit;

class TWF2021Frm : public TChangeDialog {
  Q_OBJECT
 public:
  explicit TWF2021Frm(TDM1& dm, QWidget* parent = nullptr);

  const ChangeRecord& record() const { return record_; }
  const PersonRow& person() const { return person_; }
  bool IdChecked() const { return checked_; }
  bool Rejoining() const { return rejoining_; }

  // Handlers (also driven by the tests).
  void HidnoDBEEnter();
  bool HidnoDBEExit();
  bool PbirdDBEExit();
  bool HDateDBEExit();
  void HKindDBLChange();
  void HlevkDBLChange();
  void HleveDBLChange();
  void HleveDBLEnter();
  void HaddkDBLChange();
  void HOLEVDBLEnter();
  void SpeedButton2Click();  // 確定
  void SpeedButton3Click();  // 取消

 private:
  void NewRecord();
  void FillPoints(QComboBox* box, const std::string& kind, const std::string& levk, const std::string& current);
  QWidget* FieldWidget(const std::string& field);

  ChangeRecord record_;
  PersonRow person_;
  bool checked_ = false;
  bool rejoining_ = false;

  QLineEdit* HidnoDBE_;
  QLineEdit* PnameDBE_;
  RocDateEdit* PbirdDBE_;
  RocDateEdit* HDateDBE_;
  QComboBox* HKindDBL_;
  QComboBox* HlevkDBL_;
  QComboBox* HleveDBL_;
  QComboBox* HaddkDBL_;
  RocDateEdit* HPrdtDB_;
  QLineEdit* DBEdit1_;
  QGroupBox* GroupBox2_;
  QComboBox* HOKINDDBL_;
  QComboBox* HOLEKDBL_;
  QComboBox* HOLEVDBL_;
  QLabel* lbl1_;
  QComboBox* HcopkDBC_;
  QLineEdit* HnoteDBE_;
};

}  // namespace wm
