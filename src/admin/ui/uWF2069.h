#pragma once
// The repair of abnormal data ("異常資料處理<<WF2069Frm>>"): the roster row of
// one person, or of everyone after a safety archive, rebuilt from the history.
#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace wm {

class TDM1;

class TWF2069Frm : public QDialog {
  Q_OBJECT
 public:
  explicit TWF2069Frm(TDM1& dm, QWidget* parent = nullptr);
  void BitBtn1Click();  // 確定

 private:
  void ChoiceChanged();

  TDM1& dm_;
  QRadioButton* RadioButton1_;
  QRadioButton* RadioButton2_;
  QLineEdit* MaskEdit1_;
  QPushButton* BitBtn1_;
  QPushButton* BitBtn2_;
};

}  // namespace wm
