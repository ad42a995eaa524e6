#pragma once
// Pieces shared by the report screens: read-only grids filled from report
// tables, the export of a table to CSV or XLSX, and the base of the tabbed
// list screens (one tab per category with its grids, totals, print and
// export).
#include <QDialog>
#include <QPageLayout>
#include <QStringList>
#include <string>
#include <vector>

#include "common/WorkMonth.h"
#include "reports/ReportData.h"
#include "ui/TableDocument.h"

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace wm {

class TDM1;

// A read-only grid (whole rows selected) with its own item model.
QTableView* MakeReportGrid(QWidget* parent, const QString& objectName);
// Fills the grid's model with the table: headers and cells as shown
// (numbers with thousands separators, right-aligned).
void FillReportGrid(QTableView* grid, const ReportTable& table);

// Asks for a file (through the active prompter) in the program folder's
// EXPDATA and writes the table there: XLSX when the name ends in ".xlsx",
// CSV otherwise, and tells where it wrote it. Returns the file written, ""
// when cancelled. Errors are shown.
std::string ExportReportTable(TDM1& dm, const ReportTable& table, const std::string& defaultName,
                              const std::string& title);

// The base of the list screens: tabs 公務人員, 教育人員, 軍職人員 (TabSheet1-3),
// each with a header label (lblHeader1-3), the grids of GridTables
// (grdList<k>_<i>) and the footer label (lblFooter1-3); buttons BitBtn1 列印
// (preview of the current tab), BitBtn2 匯出CSV (the export table of the
// current tab with its category column) and BitBtn3 離開.
class TReportListForm : public QDialog {
  Q_OBJECT
 public:
  TReportListForm(TDM1& dm, WorkMonth month, const QString& objectName, const QString& caption,
                  QWidget* parent = nullptr);

  // The category of the current tab ("1" to "3").
  std::string CurrentKind() const;
  void SetCurrentKind(const std::string& kind);

  void PrintClick();   // BitBtn1
  void ExportClick();  // BitBtn2

 protected:
  // Builds the tabs from the virtual functions; the constructor of the
  // subclass calls it once its models are read.
  void BuildTabs();

  virtual std::vector<ReportTable> GridTables(const std::string& kind) = 0;
  virtual QString HeaderLine(const std::string& kind) { return {}; }
  virtual QStringList FooterLines(const std::string& kind) = 0;
  virtual ReportTable ExportTable(const std::string& kind) = 0;
  virtual std::vector<TableReportSection> PrintSections(const std::string& kind) = 0;
  virtual QPageLayout::Orientation PrintOrientation() const { return QPageLayout::Landscape; }
  virtual QString PrintTitle() const { return windowTitle(); }
  virtual QString ExportTitle() const { return QStringLiteral("轉出csv檔"); }
  virtual std::string ExportName(const std::string& kind) const;

  TDM1& dm_;
  WorkMonth month_;
  QTabWidget* PageControl1_ = nullptr;
  QPushButton* BitBtn1_ = nullptr;
  QPushButton* BitBtn2_ = nullptr;
  QPushButton* BitBtn3_ = nullptr;
};

}  // namespace wm
