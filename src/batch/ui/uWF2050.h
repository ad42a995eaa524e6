#pragma once
// The yearly appraisal step "年度考績整批變俸作業<<WF2050Frm>>" and the base it
// shares with the military batch change (uWF2053.h): the roster of the
// chosen category with a tick per person, a positive or negative list, the
// effective date and work month, and the run. The run shows who will change
// and who is skipped and why, asks, writes a backup of the agency, then posts
// every record in one transaction with the progress window on show.
#include <QDialog>
#include <string>

#include "batch/Appraisal.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QGridLayout;

namespace wm {

class DbQueryModel;
class RocDateEdit;
class TDM1;

class TBatchSalaryFrm : public QDialog {
  Q_OBJECT
 public:
  ~TBatchSalaryFrm() override;

  // Persons listed (the grid's rows) and ticked in the whole roster.
  int Listed() const;
  int Selected();
  void BitBtn1Click();  // 執行俸點變更
  void BitBtn4Click();  // 清除選取人員
  // Ticks or unticks the person of the grid row (a click in the 選取 column,
  // or Space on the row).
  void ToggleRow(int row);
  QTableView* grid() const { return wwDBGrid1_; }

 protected:
  TBatchSalaryFrm(TDM1& dm, bool military, QWidget* parent);
  // The request of the fields; false (with the message shown) when the
  // screen itself refuses it.
  virtual bool MakeRequest(AppraisalRequest& r);
  bool eventFilter(QObject* watched, QEvent* event) override;

  TDM1& dm_;
  const bool military_;
  QGridLayout* options_;  // where the military screen adds its lists
  QComboBox* ComboBox1_;  // 身分別
  RocDateEdit* MaskEdit1_;
  RocDateEdit* MaskEdit2_;
  QButtonGroup* RadioGroup1_;

 private:
  std::string Kind() const;
  void KindChanged();
  void Reload(const std::string& keepIdno = {});
  void ShowCounts();
  void IndexChanged();
  void SearchTyped();
  void ProposeDate();
  void MaskEdit1Exit();
  void ClearSelection();

  bool checkingDate_ = false;

  DbQueryModel* model_;
  QTableView* wwDBGrid1_;
  QComboBox* ComboBox2_;  // 索引
  QLineEdit* Edit2_;      // 查詢值
  QLabel* lblTotal_;
  QLabel* lblSelected_;
  QPushButton* BitBtn1_;
};

class TWF2050Frm : public TBatchSalaryFrm {
  Q_OBJECT
 public:
  explicit TWF2050Frm(TDM1& dm, QWidget* parent = nullptr);
};

// The effective date proposed when the clerk clicks the empty date box
// (year left blank): "0101" for civil servants ("1"); "0801" for education
// staff ("2") of an agency whose code's tenth character is Q, R or T to Z;
// otherwise "".
std::string ProposedAppraisalDay(const std::string& kind, const std::string& agencyCode);

}  // namespace wm
