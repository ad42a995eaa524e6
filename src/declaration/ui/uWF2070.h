#pragma once
// 媒體申報<<WF2070Frm>>: writes the month's declaration file and copies it
// into a folder (a removable disk). A failed copy is reported, never the
// success box; an existing file is replaced only by a whole copy.
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace wm {

class TDM1;

class TWF2070Frm : public QDialog {
  Q_OBJECT
 public:
  TWF2070Frm(TDM1& dm, QWidget* parent = nullptr);

  void BitBtn1Click();  // 確定
  void spbtnZipFileClick();
  const std::string& LastFileName() const { return fileName_; }

 private:
  TDM1& dm_;
  QLineEdit* MaskEdit1_ = nullptr;
  QLineEdit* Edit1_ = nullptr;
  QToolButton* spbtnZipFile_ = nullptr;
  QPushButton* BitBtn1_ = nullptr;
  std::string fileName_;
};

}  // namespace wm
