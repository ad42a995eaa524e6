#pragma once
// The operating agencies kept on this machine ("作業機關管理<<WF2066Frm>>"):
// add, delete, export and load. A screen of the main window: when it closes
// the agency that was open before is opened again.
#include <QWidget>
#include <string>

class QPushButton;
class QTableView;

namespace wm {

class DbQueryModel;
class TDM1;
class MainWindowLink;

class TWF2066Frm : public QWidget {
  Q_OBJECT
 public:
  // main: told to rebuild its agency list after a change (may be null).
  TWF2066Frm(TDM1& dm, MainWindowLink* main, QWidget* parent = nullptr);

  void FormActivate();  // reloads the list
  void btnAddClick();
  void btnDeleteClick();
  void btnExportClick();
  void btnLoadClick();
  // The code of the selected row ("" when none).
  std::string SelectedCode() const;
  bool SelectCode(const std::string& dcode);
  int RowCount() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Changed();
  void ReopenPrevious();

  TDM1& dm_;
  MainWindowLink* main_;
  std::string previous_;  // the agency open when the screen was created
  bool reopened_ = false;
  DbQueryModel* model_;
  QTableView* DBGrid1_;
  QPushButton* btnAdd_;
  QPushButton* btnLoad_;
  QPushButton* btnExport_;
  QPushButton* btnDelete_;
  QPushButton* btnExit_;
};

}  // namespace wm
