#pragma once
// The case history "自繳經歷瀏覽<<WF3025Frm>>": the events of one
// parental-leave self-payment case, the newest deletable (Ctrl+D: any; the
// joining of a salary-point change goes with its paired exit), and the
// printed history on A4 landscape (preview, printer, PDF).
#include <map>
#include <string>

#include "personnel/Cases.h"
#include "personnel/ui/PersonnelUi.h"
#include "ui/TableDocument.h"

class QLineEdit;
class QPushButton;
class QTableView;

namespace wm {

class DbQueryModel;

class TWF3025Frm : public TChangeDialog {
  Q_OBJECT
 public:
  TWF3025Frm(TDM1& dm, const CaseRecord& c, QWidget* parent = nullptr);

  DbQueryModel* model() const { return model_; }
  QTableView* grid() const { return wwDBGrid1_; }
  int CurrentRow() const;
  void SetCurrentRow(int row);
  // True when the case row went with its last event.
  bool CaseRemoved() const { return removed_; }

  void UpdateDeleteButton();
  void CtrlD();              // the delete button follows no row any more
  void DeleteBtnClick();     // 刪除
  void SpeedButton1Click();  // 列印: preview, print, PDF
  // The history as printed: A4 landscape, the grid's columns and rows.
  TableDocument Document() const;
  bool ExportPdf(const std::string& path);
  // The report variable name1.
  std::string Name1() const;

 private:
  void Reload();
  std::string Text(const char* kind, const std::string& code);

  CaseRecord case_;
  bool anyRow_ = false;
  bool removed_ = false;
  std::map<std::string, std::string> texts_;
  QPushButton* DeleteBtn_;
  DbQueryModel* model_;
  QTableView* wwDBGrid1_;
};

}  // namespace wm
