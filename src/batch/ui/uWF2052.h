#pragma once
// The ministry's appraisal file "銓敘年度考績變俸整批轉檔作業<<WF2052Frm>>": load
// the file, see who may move up one point and which lines are problems,
// export the problems as CSV, and run the step of every eligible person (all
// or none, after a backup, with the progress window).
#include <QDialog>
#include <optional>

#include "batch/AppraisalFile.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace wm {

class RocDateEdit;
class TDM1;

class TWF2052Frm : public QDialog {
  Q_OBJECT
 public:
  explicit TWF2052Frm(TDM1& dm, QWidget* parent = nullptr);
  void BitBtn5Click();    // 載入檔案
  void BitBtn1Click();    // 執行俸點變更
  void BitBtnCSVClick();  // 匯出CSV
  QTableView* eligible() const { return wwDBGrid1_; }
  QTableView* problems() const { return wwDBGrid2_; }

 private:
  void ShowLoad();
  void ShowSelected();

  TDM1& dm_;
  QLineEdit* edFileName_;
  RocDateEdit* MaskEdit1_;
  RocDateEdit* MaskEdit2_;
  QLabel* lblLoaded_;
  QLabel* lblEligible_;
  QLabel* lblSelected_;
  QLabel* lblProblems_;
  QStandardItemModel* eligibleModel_;
  QStandardItemModel* problemModel_;
  QTableView* wwDBGrid1_;
  QTableView* wwDBGrid2_;
  QPushButton* BitBtn1_;
  std::optional<AppraisalFileLoad> load_;
};

}  // namespace wm
