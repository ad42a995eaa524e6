#pragma once
// TReconcileFrm "與上月比較", opened from the change-list preview (與上月比較):
// why the month's payable total (E) differs from last month's, per person
// kind. Read-only:
//   cboKind     the person kind shown (公務人員, 教育人員, 軍職人員)
//   lblTitle    the months compared; lblTotals the kind's (E) of both months
//   grdLines    the lines, each with its cause and amounts (they add up to the
//               difference); Enter on a line moves to its persons
//   grdPersons  the persons of the current line; Esc goes back to the lines
//   lblNote     what the line's amount is when it has no persons, or why
//               nothing is compared (last month never computed)
// BitBtn1 列印 previews every kind for printing, BitBtn2 存成PDF writes it to a
// file, BitBtn3 關閉.
#include <QDialog>
#include <string>
#include <vector>

#include "common/WorkMonth.h"
#include "calc/Reconcile.h"

class QComboBox;
class QLabel;
class QTableView;

namespace wm {

class TCalcDM1;
class TDM1;

class TReconcileFrm : public QDialog {
  Q_OBJECT
 public:
  // kind: the kind shown first ("1" to "3").
  TReconcileFrm(TDM1& dm, TCalcDM1& calc, WorkMonth month, const std::string& kind, QWidget* parent = nullptr);

  const MonthReconciliation& reconciliation() const { return r_; }
  // The printed text: every kind, its lines and their persons.
  std::vector<std::string> lines() const;
  // The kind shown and its line whose persons are shown (-1: none).
  std::string CurrentKind() const;
  int CurrentLine() const;

  void PrintClick();    // BitBtn1
  void SavePdfClick();  // BitBtn2

 private:
  void ShowKind(int index);
  void ShowLine(int row);
  const KindReconciliation* Kind() const;

  TDM1& dm_;
  WorkMonth month_;
  MonthReconciliation r_;
  std::string failure_;  // the reconciliation could not be made
  QComboBox* cboKind_;
  QLabel* lblTitle_;
  QLabel* lblTotals_;
  QLabel* lblNote_;
  QTableView* grdLines_;
  QTableView* grdPersons_;
};

}  // namespace wm
