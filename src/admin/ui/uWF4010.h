#pragma once
// The salary-point and contribution table query: TWF4010Frm asks for the date
// ("俸﹝薪﹞點及繳費對照表查詢作業<<WF4010Frm>>"); TWF4011Frm shows the table in
// force on it, one tab per identity kind, and prints it.
#include <QDialog>
#include <QWidget>
#include <string>
#include <vector>

#include "admin/SalaryTableQuery.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace wm {

class RocDateEdit;
class TDM1;

class TWF4010Frm : public QWidget {
  Q_OBJECT
 public:
  explicit TWF4010Frm(TDM1& dm, QWidget* parent = nullptr);
  void BitBtn1Click();  // 確定
  void BitBtn3Click();  // 說明

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDM1& dm_;
  RocDateEdit* MaskEdit1_;
  QLabel* lblLatest_;
  QPushButton* BitBtn1_;
  QPushButton* BitBtn2_;
  QPushButton* BitBtn3_;
};

class TWF4011Frm : public QDialog {
  Q_OBJECT
 public:
  TWF4011Frm(TDM1& dm, std::string date, QWidget* parent = nullptr);

  // The identity kind of the current tab ("1" to "3").
  std::string CurrentKind() const;
  const SalaryTableView& view() const { return view_; }
  void BitBtn1Click();  // 列印

 private:
  void Reload();

  TDM1& dm_;
  std::string date_;
  LevkText texts_;
  SalaryTableView view_;
  QLineEdit* DBEdit1_;
  QLineEdit* DBEdit2_;
  QTabWidget* PageControl1_;
  std::vector<QTableView*> grids_;
  std::vector<QStandardItemModel*> models_;
  QPushButton* BitBtn1_;
  QPushButton* BitBtn2_;
};

}  // namespace wm
