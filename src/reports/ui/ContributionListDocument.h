#pragma once
// The printed contribution list: page 1 holds the title, the header, the
// payment form with its bar codes and routing text, the whole-month grid and
// the first change rows; further pages continue the change rows under the
// continuation title. Copy 3 is the payment form alone. Several lists (one per
// category or copy) make one document; each numbers its own pages.
#include <QRectF>
#include <vector>

#include "reports/ContributionList.h"
#include "ui/ReportRender.h"

namespace wm {

class ContributionListDocument : public ReportDocument {
 public:
  explicit ContributionListDocument(std::vector<ContributionListModel> lists);

  int PageCount() const override;
  void PaintPage(QPainter& painter, int index) const override;

  const std::vector<ContributionListModel>& lists() const { return lists_; }
  // Pages of list i.
  int PagesOf(size_t i) const;
  // Change rows that fit on the first page and on a continuation page.
  int FirstPageRows(const ContributionListModel& m) const;
  static int ContinuationRows();

  // Where the payment form's bar codes are drawn on the first page of a list
  // (for scanning tests), in logical units.
  QRectF BarcodeArea() const;
  // The box of the (C) reason on the first page of a list: the prompt and
  // the note are wrapped, and shrunk when need be, to stay inside it.
  QRectF CarryNoteArea() const;

 private:
  void PaintFirstPage(QPainter& p, const ContributionListModel& m, int page, int pages) const;
  void PaintContinuation(QPainter& p, const ContributionListModel& m, int page, int pages, int firstRow) const;
  double PaintTitle(QPainter& p, const QString& title, double y) const;
  double PaintHeader(QPainter& p, const ContributionListModel& m, double y) const;
  double PaintPaymentForm(QPainter& p, const ContributionListModel& m, double y) const;
  double PaintBarcodes(QPainter& p, const ContributionListModel& m, double y) const;
  double PaintGrid(QPainter& p, const ContributionListModel& m, double y) const;
  double PaintChangeHeader(QPainter& p, double y) const;
  void PaintChangeRows(QPainter& p, const ContributionListModel& m, double y, int from, int to) const;
  void PaintFooter(QPainter& p, int page, int pages) const;
  double ChangeTop(const ContributionListModel& m) const;

  std::vector<ContributionListModel> lists_;
  std::vector<int> pages_;  // pages per list
};

}  // namespace wm
