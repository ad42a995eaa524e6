#pragma once
// The history screen "經歷瀏覽<<WF2025Frm>>": the change records of the
// person chosen in the roster, newest deletable (Ctrl+D: any), and the
// printed history on A4 landscape (preview, printer, PDF).
#include <map>
#include <string>

#include "personnel/Posting.h"
#include "personnel/ui/PersonnelUi.h"
#include "ui/TableDocument.h"

class QLineEdit;
class QPainter;
class QPushButton;
class QTableView;

namespace wm {

class DbQueryModel;

class TWF2025Frm : public TChangeDialog {
  Q_OBJECT
 public:
  TWF2025Frm(TDM1& dm, const std::string& idno, QWidget* parent = nullptr);

  // The person shown (another number after the undo of a number correction).
  const std::string& Idno() const { return idno_; }
  DbQueryModel* model() const { return model_; }
  QTableView* grid() const { return wwDBGrid1_; }
  // The grid's current row, -1 when none.
  int CurrentRow() const;
  void SetCurrentRow(int row);

  void UpdateDeleteButton();
  void CtrlD();              // the delete button follows no row any more
  void DeleteBtnClick();     // 刪除
  void SpeedButton1Click();  // 列印: preview, print, PDF
  // The printed history into a printer (set to A4 landscape here).
  // The history as printed: A4 landscape, the grid's columns and rows.
  TableDocument Document() const;
  // The printed history as a PDF file; false when the file cannot be written.
  bool ExportPdf(const std::string& path);
  // The report variable name1.
  std::string Name1() const;

 private:
  void Reload();
  std::string Text(const char* kind, const std::string& code);

  std::string idno_;
  std::string name_;
  bool anyRow_ = false;
  std::map<std::string, std::string> texts_;
  QLineEdit* edtIdno_;
  QLineEdit* edtName_;
  QPushButton* DeleteBtn_;
  DbQueryModel* model_;
  QTableView* wwDBGrid1_;
};

}  // namespace wm
