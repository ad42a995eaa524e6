#pragma once
// The restructuring "機關改制作業<<WF5014frm>>": the open agency (before) and
// the new agency code (after, its name from the agency list), the effective
// date and work month; 執行改制 moves every staff member into the new
// agency's own keyed database.
#include <QDialog>

class QLineEdit;

namespace wm {

class MainWindowLink;
class RocDateEdit;
class TDM1;

class TWF5014frm : public QDialog {
  Q_OBJECT
 public:
  // main (may be null) is told that the operating agencies changed.
  explicit TWF5014frm(TDM1& dm, MainWindowLink* main = nullptr, QWidget* parent = nullptr);
  void btn1Click();  // 執行改制

 private:
  TDM1& dm_;
  MainWindowLink* main_;
  QLineEdit* edt3_;
  QLineEdit* edt4_;
  RocDateEdit* MaskEdit1_;
  RocDateEdit* MaskEdit2_;
};

}  // namespace wm
