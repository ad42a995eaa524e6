/*
 * Lays out TableReportSection data as bordered A4 tables and splits them into pages. GridRows and
 * GridSection turn an item model's display texts and captions into a section. The constructor then
 * works out each section's page count from RowsPerPage. PaintPage maps a document-wide page index
 * to a section and its local page, and PaintSectionPage draws the title, header lines, column
 * header, that page's rows, the footer lines on the last page and the page number.
 */
#include "ui/TableDocument.h"

#include <QPainter>
#include <algorithm>

namespace wm {

std::vector<QStringList> GridRows(const QAbstractItemModel& model) {
  std::vector<QStringList> rows;
  rows.reserve(static_cast<size_t>(model.rowCount()));
  for (int r = 0; r < model.rowCount(); ++r) {
    QStringList row;
    // Display texts only, so the printout shows what the grid shows.
    for (int c = 0; c < model.columnCount(); ++c) row << model.index(r, c).data(Qt::DisplayRole).toString();
    rows.push_back(std::move(row));
  }
  return rows;
}

TableReportSection GridSection(const QAbstractItemModel& model, const QString& title, const QStringList& headerLines,
                               const std::vector<double>& weights) {
  TableReportSection s;
  s.title = title;
  s.headerLines = headerLines;
  for (int c = 0; c < model.columnCount(); ++c) {
    TableReportColumn col;
    col.header = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    // Columns beyond the given weights get weight 1.
    col.weight = c < static_cast<int>(weights.size()) ? weights[static_cast<size_t>(c)] : 1;
    s.columns.push_back(col);
  }
  s.rows = GridRows(model);
  return s;
}


namespace {

// All sizes are logical units, tenths of a millimetre.
constexpr double kMargin = 100;
constexpr double kTop = 70;
constexpr double kTitleLine = 75;
constexpr double kHeaderLine = 45;
constexpr double kColumnHeader = 48;
constexpr double kRow = 40;
constexpr double kFooterLine = 45;
constexpr double kPageFooter = 110;  // reserved at the bottom for "第x頁  共y頁"

double RowsTop(const TableReportSection& s) {
  // For example, two header lines give 70 + 75 + 15 + 90 + 10 + 48 = 308; the 15 and 10 match the
  // gaps PaintSectionPage adds.
  return kTop + kTitleLine + 15 + s.headerLines.size() * kHeaderLine + 10 + kColumnHeader;
}

}  // namespace

TableDocument::TableDocument(std::vector<TableReportSection> sections, QPageLayout::Orientation orientation)
    : sections_(std::move(sections)), orientation_(orientation) {
  for (const auto& s : sections_) {
    const int per = RowsPerPage(s);
    const int n = static_cast<int>(s.rows.size());
    // Ceiling division with at least one page, so an empty section still prints its title and
    // column header; 130 rows at 63 per page gives (130 + 62) / 63 = 3.
    pages_.push_back(std::max(1, (n + per - 1) / per));
  }
}

int TableDocument::RowsPerPage(const TableReportSection& s) const {
  // Footer lines are reserved on every page, though painted only on the last. In portrait with two
  // header lines and no footer lines: (2860 − 308) / 40 = 63.8, so 63 rows.
  const double bottom = PageRect().height() - kPageFooter - s.footerLines.size() * kFooterLine;
  return std::max(1, static_cast<int>((bottom - RowsTop(s)) / kRow));
}

int TableDocument::PageCount() const {
  int n = 0;
  for (int p : pages_) n += p;
  return n;
}

void TableDocument::PaintPage(QPainter& painter, int index) const {
  for (size_t i = 0; i < sections_.size(); ++i) {
    // Subtracts each section's pages until index falls inside one; an index past the end paints
    // nothing.
    if (index < pages_[i]) {
      painter.save();
      PaintSectionPage(painter, sections_[i], index + 1, pages_[i]);
      painter.restore();
      return;
    }
    index -= pages_[i];
  }
}

void TableDocument::PaintSectionPage(QPainter& p, const TableReportSection& s, int page, int pages) const {
  const QRectF sheet = PageRect();
  const double left = kMargin;
  const double width = sheet.width() - 2 * kMargin;
  p.setPen(QPen(Qt::black, 2));

  double y = kTop;
  p.setFont(ReportFont(16, true));
  p.drawText(QRectF(left, y, width, kTitleLine), Qt::AlignHCenter | Qt::AlignVCenter, s.title);
  y += kTitleLine + 15;
  p.setFont(ReportFont(10));
  for (const QString& line : s.headerLines) {
    p.drawText(QRectF(left, y, width, kHeaderLine), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += kHeaderLine;
  }
  y += 10;

  double total = 0;
  for (const auto& c : s.columns) total += c.weight;
  std::vector<double> widths;
  // Each column's width is its weight's share of the width between the margins; if the weights
  // total zero, every column has zero width.
  for (const auto& c : s.columns) widths.push_back(total > 0 ? width * c.weight / total : 0);

  // Draws one bordered row and moves the shared y down by its height.
  auto row = [&](const QStringList& cells, double height, bool header) {
    double x = left;
    for (size_t c = 0; c < s.columns.size(); ++c) {
      const QRectF r(x, y, widths[c], height);
      p.drawRect(r);
      const int align = header ? Qt::AlignHCenter : s.columns[c].align;
      // Rows with fewer cells than columns get blank cells.
      const QString text = c < static_cast<size_t>(cells.size()) ? cells[static_cast<qsizetype>(c)] : QString();
      p.drawText(r.adjusted(6, 0, -6, 0), align | Qt::AlignVCenter | Qt::TextWordWrap, text);
      x += widths[c];
    }
    y += height;
  };

  p.setFont(ReportFont(8, true));
  QStringList heads;
  for (const auto& c : s.columns) heads << c.header;
  row(heads, kColumnHeader, true);

  p.setFont(ReportFont(8));
  const int per = RowsPerPage(s);
  // page is 1-based here; page 2 at 63 per page shows rows 63 to 125.
  const int from = (page - 1) * per;
  const int to = std::min(static_cast<int>(s.rows.size()), from + per);
  for (int i = from; i < to; ++i) row(s.rows[static_cast<size_t>(i)], kRow, false);

  // Footer lines (counts, totals) follow the rows only on the section's last page.
  if (page == pages) {
    y += 10;
    p.setFont(ReportFont(9, true));
    for (const QString& line : s.footerLines) {
      p.drawText(QRectF(left, y, width, kFooterLine), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += kFooterLine;
    }
  }
  p.setFont(ReportFont(9));
  // The page number sits in the reserved bottom band, 20 units below its top.
  p.drawText(QRectF(left, sheet.height() - kPageFooter + 20, width, 50), Qt::AlignHCenter | Qt::AlignVCenter,
             PageFooterText(page, pages));
}

}  // namespace wm
