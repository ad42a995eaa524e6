#pragma once
// The batch transfer out "整批調出作業<<WF5016Frm>>", two pages:
// "整批人員退離" (tick the persons of a category, the effective date, work
// month and receiving agency; the run posts every leaving by transfer, all or
// none, after a backup) and "查詢及製作匯出檔案" (the month's transfer list per
// receiving agency; the export writes one keyed transfer file per agency).
#include <QDialog>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTabWidget;

namespace wm {

class RocDateEdit;
class TDM1;
class TickModel;
class TWF2065Frm;

class TWF5016Frm : public QDialog {
  Q_OBJECT
 public:
  explicit TWF5016Frm(TDM1& dm, QWidget* parent = nullptr);
  ~TWF5016Frm() override;

  void RunClick();     // 執行轉調
  void ExportClick();  // 匯出
  QTableView* roster() const { return wwDBGrid1_; }
  QTableView* list() const { return wdbgrd2_; }
  void ToggleRoster(int row);
  void ToggleList(int row);
  void edt3Click();  // the agency picker; the chosen code goes into 轉調機關

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string Kind() const;
  // The receiving agency chosen for the export page; "" for every agency.
  std::string ChosenTarget() const;
  void ReloadRoster();
  void SetRosterFlags(bool on);
  void ReloadList();
  void FillTargets();
  void SetListFlags(bool on);
  void TargetTyped();

  TDM1& dm_;
  QTabWidget* pages_;
  // page 1
  QComboBox* ComboBox1_;
  TickModel* rosterModel_;
  QTableView* wwDBGrid1_;
  RocDateEdit* MaskEdit1_;
  RocDateEdit* MaskEdit2_;
  QLineEdit* edt3_;
  QLineEdit* edt4_;
  QLabel* lblTotal_;
  QLabel* lblSelected_;
  // page 2
  RocDateEdit* medt1_;
  QComboBox* cbb1_;
  TickModel* listModel_;
  QTableView* wdbgrd2_;
  QLabel* lblCount_;
  QLineEdit* edt5_;
  QLineEdit* edt6_;
  std::unique_ptr<TWF2065Frm> picker_;  // alive until the screen closes
};

}  // namespace wm
