#pragma once
// A paginated list: a title and header lines repeated on every page, a
// bordered table with a column header, the rows, and footer lines (counts and
// totals) after the last row. Several sections make one document; each
// starts on a new page and numbers its own pages.
#include <QString>
#include <QStringList>
#include <QAbstractItemModel>
#include <vector>

#include "ui/ReportRender.h"

namespace wm {

struct TableReportColumn {
  QString header;
  double weight = 1;  // share of the page width
  int align = Qt::AlignLeft;
};

struct TableReportSection {
  QString title;
  QStringList headerLines;
  std::vector<TableReportColumn> columns;
  std::vector<QStringList> rows;
  QStringList footerLines;
};

// The rows of a grid as the clerk sees them (the display texts of its model).
std::vector<QStringList> GridRows(const QAbstractItemModel& model);

// A one-section document of a grid: the title, header lines, the columns
// (the grid's captions, each with its share of the width) and every row.
TableReportSection GridSection(const QAbstractItemModel& model, const QString& title, const QStringList& headerLines,
                               const std::vector<double>& weights);

class TableDocument : public ReportDocument {
 public:
  explicit TableDocument(std::vector<TableReportSection> sections,
                         QPageLayout::Orientation orientation = QPageLayout::Portrait);

  int PageCount() const override;
  void PaintPage(QPainter& painter, int index) const override;
  QPageLayout::Orientation Orientation() const override { return orientation_; }

  const std::vector<TableReportSection>& sections() const { return sections_; }
  int RowsPerPage(const TableReportSection& s) const;

 private:
  void PaintSectionPage(QPainter& p, const TableReportSection& s, int page, int pages) const;
  std::vector<TableReportSection> sections_;
  QPageLayout::Orientation orientation_;
  std::vector<int> pages_;
};

}  // namespace wm
