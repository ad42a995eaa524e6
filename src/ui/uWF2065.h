#pragma once
// The agency code picker: choose an agency of the agency reference list by
// code, by part of its name, or by clicking a row. Modal; the caller reads
// the chosen agency from the boxes after OK.
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;
class QTableView;

namespace wm {

class DbQueryModel;
class TDM1;

class TWF2065Frm : public QDialog {
  Q_OBJECT
 public:
  explicit TWF2065Frm(TDM1& dm, QWidget* parent = nullptr);

  // The chosen agency (valid after OK).
  std::string Code() const;       // edt1
  std::string Name() const;       // edt2
  std::string LevelText() const;  // edt3
  std::string Address() const;    // edt4
  std::string LevelCode() const;  // edt5
  bool Selected() const { return selected_; }

  // Text of a government level (depm.dorga): "A" 中央政府 ... "E" 公營事業機構.
  static std::string GovernmentLevelText(const std::string& dorga);

  void FormActivate();
  void edt1Change();
  void edt2Change();
  void dbgrd1CellClick(int row);
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadAll();
  void MoveTo(int row);
  void FillFromRow(int row);
  void ClearBoxes();

  TDM1& dm_;
  DbQueryModel* model_;
  QLineEdit* edt1_;
  QLineEdit* edt2_;
  QLineEdit* edt3_;
  QLineEdit* edt4_;
  QLineEdit* edt5_;
  QTableView* dbgrd1_;
  QPushButton* BitBtn1_;
  QPushButton* BitBtn2_;
  bool selected_ = false;
  bool picking_ = false;
  bool nameFiltered_ = false;
};

}  // namespace wm
