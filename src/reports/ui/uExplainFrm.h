#pragma once
// The explanation of one change-list row ("異動金額說明"), opened from the
// change-list preview by a double-click or Enter on a change row: how the
// computation reached the row's days and amounts (the periods, the
// salary-point rows used, the rounding and the counts moved). Read-only;
// BitBtn1 列印 previews it for printing, BitBtn2 存成PDF writes it to a file,
// BitBtn3 關閉.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "common/WorkMonth.h"
#include "reports/ContributionList.h"
#include "ui/ReportRender.h"

class QPlainTextEdit;
class QTableView;

namespace wm {

class TCalcDM1;
class TDM1;

// The lines that explain change row row (as the change list shows it) of
// work month: the person's heading, then the record and row that match it,
// or the person's whole explanation when none matches (a stale list).
std::vector<std::string> ExplainChangeRowLines(TCalcDM1& calc, const WorkMonth& month, const ChangeListRow& row);

// The lines as A4 pages: a title, the lines wrapped to the page width, and
// "第x頁  共y頁" under each page.
class ExplainDocument : public ReportDocument {
 public:
  ExplainDocument(QString title, const std::vector<std::string>& lines);
  int PageCount() const override { return static_cast<int>(pages_.size()); }
  void PaintPage(QPainter& painter, int index) const override;
  // The printed lines of each page, after wrapping.
  const std::vector<QStringList>& Pages() const { return pages_; }

 private:
  QString title_;
  std::vector<QStringList> pages_;
};

class TExplainFrm : public QDialog {
  Q_OBJECT
 public:
  TExplainFrm(TDM1& dm, TCalcDM1& calc, WorkMonth month, const ChangeListRow& row, QWidget* parent = nullptr);
  const std::vector<std::string>& lines() const { return lines_; }
  void PrintClick();    // BitBtn1
  void SavePdfClick();  // BitBtn2

 private:
  TDM1& dm_;
  std::vector<std::string> lines_;
  std::string idno_;
  WorkMonth month_;
  QPlainTextEdit* memExplain_;
};

// Calls open with the row of grid on a double-click and on Enter (the key
// goes no further, so that it does not press the dialog's default button).
void OpenRowOnActivate(QTableView* grid, std::function<void(int row)> open);

}  // namespace wm
