/*
 * Lays out and paints the printed contribution lists. Each model gets a first page with title,
 * header, payment form and three bar codes; a full list also gets the whole-month grid and its
 * first change rows, followed by continuation pages of further change rows. The constructor counts
 * each model's pages up front from FirstPageRows and ContinuationRows. PageCount sums them, and
 * PaintPage maps a document-wide page index to one model and its local page. Each Paint step takes
 * a top y and returns the y below what it drew. ChangeTop repeats those same heights to know where
 * the change rows begin.
 */
#include "reports/ui/ContributionListDocument.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <algorithm>

#include "reports/ui/Code39.h"
#include "store/Codes.h"

namespace wm {

namespace {

// Geometry in tenths of a millimetre.
constexpr double kLeft = 100;
// kWidth is 1900, the full printable width. The change columns and the payment form plus stamp
// each add up to it.
constexpr double kRight = 2000;
constexpr double kWidth = kRight - kLeft;
constexpr double kTop = 70;
// No change row is started unless it ends by kBottom; the footer is drawn 30 units below it.
constexpr double kBottom = 2840;  // last change row ends here
constexpr double kTitleLine = 75;
constexpr double kHeaderLine = 48;
constexpr double kSectionLine = 52;
constexpr double kFormRow = 52;
constexpr double kNoteRow = 40;
constexpr double kWordsRow = 95;
constexpr double kSignRow = 60;
// The form's own boxes get kWidth − kStampWidth = 1400 units.
constexpr double kStampWidth = 500;  // the collecting bank's stamp box on the right of the form
constexpr double kBarHeight = 90;
// PaintBarcodes steps each of the three symbols down by this height and reserves 3 blocks plus 20
// in all.
constexpr double kBarBlock = 150;  // bars, text and gap
constexpr double kBarAreaWidth = 1000;
// The cap keeps short codes from being stretched; for example, a 200-module symbol would get
// 1000/200 = 5 per module but is held at 3.
constexpr double kMaxModule = 3.0;
constexpr double kGridHeader = 40;
constexpr double kGridRow = 34;
constexpr double kChangeHeader = 45;
constexpr double kChangeRow = 42;

// Columns of section three: header and width.
struct Column {
  const char* header;
  double width;
  int align;
};
// The widths add up to 1900, exactly kWidth. The order must match the texts array in
// PaintChangeRows; align holds Qt alignment flags.
const Column kChangeColumns[] = {
    {"異動類別", 200, Qt::AlignLeft},        {"身分證號", 180, Qt::AlignLeft},    {"出生年月日", 170, Qt::AlignLeft},
    {"俸點類別", 135, Qt::AlignHCenter},     {"薪俸點", 100, Qt::AlignHCenter},   {"姓名", 240, Qt::AlignLeft},
    {"補繳(退還)金額", 230, Qt::AlignRight}, {"生效日期", 150, Qt::AlignHCenter}, {"異動原因", 305, Qt::AlignLeft},
    {"原服務機關", 190, Qt::AlignLeft},
};

// CR LF is turned into LF before splitting, so each printed line is one entry; an empty text still
// gives one empty line.
QStringList Lines(const std::string& text) {
  QString s = ToQ(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s.split(QLatin1Char('\n'));
}

QString Amount(int64_t v) {
  return ToQ(FormatThousands(v));
}

// Draws the border, then the text inset 8 units left and right and vertically centred; grid cells
// turn wrapping off.
void Cell(QPainter& p, const QRectF& r, const QString& text, int align = Qt::AlignLeft, bool wrap = true) {
  p.drawRect(r);
  p.drawText(r.adjusted(8, 0, -8, 0), align | Qt::AlignVCenter | (wrap ? Qt::TextWordWrap : 0), text);
}

// Military lists have 17 grid rows per column, the other categories 13.
int GridRowsPerColumn(const std::string& kind) {
  return code::IsMilitary(kind) ? 17 : 13;
}
int GridColumns(const ContributionListModel& m) {
  const int per = GridRowsPerColumn(m.kind);
  // Rounds up; for example, 30 lines at 13 per column need 3 columns. No lines gives 0, which
  // PaintGrid raises to 1.
  return static_cast<int>((m.grid.size() + per - 1) / per);
}

// The smallest type a fitted text is shrunk to, in points.
constexpr double kMinFittedPoints = 4;

// Draws text wrapped in rect in the largest report font, from points down to
// kMinFittedPoints, whose wrapped lines fit the rect (a word too long for a
// line is broken anywhere). What does not fit even then is cut at the rect,
// never drawn over its neighbours.
void DrawFittedText(QPainter& p, const QRectF& rect, const QString& text, double points) {
  // At each pixel size word wrapping is tried first, with break-anywhere wrapping only when a word
  // makes the text too wide. The loop stops at the first size that fits both ways; otherwise it
  // ends on the smallest size with the last flags tried.
  const int align = Qt::AlignLeft | Qt::AlignVCenter;
  int flags = align | Qt::TextWordWrap;
  const int largest = ReportFont(points).pixelSize();
  const int smallest = ReportFont(kMinFittedPoints).pixelSize();
  for (int size = largest; size >= smallest; --size) {
    QFont font = ReportFont(points);
    font.setPixelSize(size);
    p.setFont(font);
    flags = align | Qt::TextWordWrap;
    QRectF need = p.boundingRect(rect, flags, text);
    if (need.width() > rect.width()) {
      flags = align | Qt::TextWrapAnywhere;
      need = p.boundingRect(rect, flags, text);
    }
    if (need.height() <= rect.height() && need.width() <= rect.width()) break;
  }
  p.save();
  // Clipping to rect keeps a text that never fitted inside its box.
  p.setClipRect(rect, Qt::IntersectClip);
  p.drawText(rect, flags, text);
  p.restore();
}

double FormHeight() {
  // These must match the rows PaintPaymentForm draws below its section line: 4 count rows, rows
  // (A) to (C), the two-row note, (D), (E), the words row and the signatures. That makes 703
  // units.
  return 4 * kFormRow + 3 * kFormRow + 2 * kNoteRow + kFormRow + kFormRow + kWordsRow + kSignRow;
}

double TitleHeight(const ContributionListModel& m) {
  // Matches PaintTitle, which advances one kTitleLine per line and then 15.
  return static_cast<double>(Lines(m.title).size()) * kTitleLine + 15;
}

// Top of the payment form section: title and header above it.
double HeaderBottom(const ContributionListModel& m) {
  // Matches PaintHeader's two lines and 10-unit gap below the title.
  return kTop + TitleHeight(m) + 2 * kHeaderLine + 10;
}

}  // namespace

// Only full lists have change pages. For example, 16 first-page rows, 50 changes and 60 rows per
// continuation leave 34 rows, which need one more page, so the list has 2 pages.
ContributionListDocument::ContributionListDocument(std::vector<ContributionListModel> lists)
    : lists_(std::move(lists)) {
  for (const auto& m : lists_) {
    int pages = 1;
    if (m.fullList) {
      const int rest = static_cast<int>(m.changes.size()) - FirstPageRows(m);
      if (rest > 0) pages += (rest + ContinuationRows() - 1) / ContinuationRows();
    }
    pages_.push_back(pages);
  }
}

int ContributionListDocument::PageCount() const {
  int n = 0;
  for (int p : pages_) n += p;
  return n;
}

int ContributionListDocument::PagesOf(size_t i) const {
  return pages_.at(i);
}

double ContributionListDocument::ChangeTop(const ContributionListModel& m) const {
  // Replays the first page's chain of heights. With a one-line title the header ends at 266 and
  // the grid at 1543. For a civil list the grid bottom is then 2040 and the change rows start at
  // 2137.
  const double gridTop = HeaderBottom(m) + kSectionLine + FormHeight() + 3 * kBarBlock + 20 + kSectionLine;
  const double gridBottom = gridTop + kGridHeader + GridRowsPerColumn(m.kind) * kGridRow + 15;
  return gridBottom + kSectionLine + kChangeHeader;
}

int ContributionListDocument::FirstPageRows(const ContributionListModel& m) const {
  // With the civil example, (2840 − 2137) / 42 gives 16 rows. A title tall enough to push
  // ChangeTop past kBottom gives 0 rather than a negative count.
  return std::max(0, static_cast<int>((kBottom - ChangeTop(m)) / kChangeRow));
}

int ContributionListDocument::ContinuationRows() {
  // Counts a one-line continuation title: the top is 311, so (2840 − 311) / 42 gives 60 rows.
  const double top = kTop + kTitleLine + 15 + 2 * kHeaderLine + 10 + kChangeHeader;
  return static_cast<int>((kBottom - top) / kChangeRow);
}

QRectF ContributionListDocument::BarcodeArea() const {
  // Uses the first list's geometry; an empty document gives an empty rectangle.
  if (lists_.empty()) return {};
  const double top = HeaderBottom(lists_.front()) + kSectionLine + FormHeight();
  return QRectF(kLeft, top, kBarAreaWidth + 50, 3 * kBarBlock + 20);
}

QRectF ContributionListDocument::CarryNoteArea() const {
  if (lists_.empty()) return {};
  // The note box sits below the section line, the 4 count rows and rows (A) to (C), the same
  // rectangle PaintPaymentForm draws it in.
  const double top = HeaderBottom(lists_.front()) + kSectionLine + 4 * kFormRow + 3 * kFormRow;
  return QRectF(kLeft, top, kWidth - kStampWidth, 2 * kNoteRow);
}

void ContributionListDocument::PaintPage(QPainter& painter, int index) const {
  // index is reduced by each list's page count until it falls inside one list. An index past the
  // last page draws nothing.
  for (size_t i = 0; i < lists_.size(); ++i) {
    if (index < pages_[i]) {
      painter.save();
      // A 2-unit pen for all cell borders; save and restore keep it from leaking into the caller's
      // painter.
      painter.setPen(QPen(Qt::black, 2));
      if (index == 0)
        PaintFirstPage(painter, lists_[i], 1, pages_[i]);
      else
        PaintContinuation(painter, lists_[i], index + 1, pages_[i],
                          FirstPageRows(lists_[i]) + (index - 1) * ContinuationRows());
      painter.restore();
      return;
    }
    index -= pages_[i];
  }
}

double ContributionListDocument::PaintTitle(QPainter& p, const QString& title, double y) const {
  p.setFont(ReportFont(16, true));
  QString t = title;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Each title line is centred in its own kTitleLine band.
  for (const QString& line : t.split(QLatin1Char('\n'))) {
    p.drawText(QRectF(kLeft, y, kWidth, kTitleLine), Qt::AlignHCenter | Qt::AlignVCenter, line);
    y += kTitleLine;
  }
  return y + 15;
}

double ContributionListDocument::PaintHeader(QPainter& p, const ContributionListModel& m, double y) const {
  p.setFont(ReportFont(10));
  // The first header line splits the width into three equal columns. The second gives the agency
  // name two thirds and the code one third.
  const double third = kWidth / 3;
  p.drawText(QRectF(kLeft, y, third, kHeaderLine), Qt::AlignLeft | Qt::AlignVCenter, ToQ(m.monthText));
  p.drawText(QRectF(kLeft + third, y, third, kHeaderLine), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("身分別代號：") + ToQ(m.kindCode));
  p.drawText(QRectF(kLeft + 2 * third, y, third, kHeaderLine), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("政府別代號：") + ToQ(m.levelCode));
  y += kHeaderLine;
  p.drawText(QRectF(kLeft, y, 2 * third, kHeaderLine), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("機關名稱：") + ToQ(m.agencyName));
  p.drawText(QRectF(kLeft + 2 * third, y, third, kHeaderLine), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("機關代碼：") + ToQ(m.agencyCode));
  return y + kHeaderLine + 10;
}

double ContributionListDocument::PaintPaymentForm(QPainter& p, const ContributionListModel& m, double y) const {
  const PaymentAmounts& a = m.amounts;
  p.setFont(ReportFont(11, true));
  p.drawText(QRectF(kLeft, y, kWidth, kSectionLine), Qt::AlignLeft | Qt::AlignVCenter,
             ToQ(report_text::kSectionPaymentForm));
  y += kSectionLine;
  const double top = y;
  const double formWidth = kWidth - kStampWidth;
  p.setFont(ReportFont(9));

  // Counts and sums of the whole month and of the changes.
  const double c4[] = {330, 338, 330, 352};
  // Draws label/value pairs, with values right-aligned in the odd columns.
  auto row4 = [&](const QString& l1, const QString& v1, const QString& l2, const QString& v2) {
    double x = kLeft;
    const QString texts[] = {l1, v1, l2, v2};
    for (int i = 0; i < 4; ++i) {
      Cell(p, QRectF(x, y, c4[i], kFormRow), texts[i], i % 2 ? Qt::AlignRight : Qt::AlignLeft);
      x += c4[i];
    }
    y += kFormRow;
  };
  row4(QStringLiteral("本月繳費總人數"), Amount(a.persons), QStringLiteral("本月異動筆數"), Amount(a.changeCount));
  row4(QStringLiteral("整月繳費總額(A)"), Amount(a.wholeTotal), QStringLiteral("異動繳費總額(B)"),
       Amount(a.changeTotal));
  row4(QStringLiteral("整月自繳金額合計"), Amount(a.wholeEmployee), QStringLiteral("　自繳部分"),
       Amount(a.changeEmployee));
  row4(QStringLiteral("整月政府撥繳合計"), Amount(a.wholeGovernment), QStringLiteral("　政府撥繳"),
       Amount(a.changeGovernment));

  // (A) to (D).
  const double labelWidth = 800;
  auto row2 = [&](const QString& label, const QString& value) {
    Cell(p, QRectF(kLeft, y, labelWidth, kFormRow), label);
    Cell(p, QRectF(kLeft + labelWidth, y, formWidth - labelWidth, kFormRow), value, Qt::AlignRight);
    y += kFormRow;
  };
  row2(QStringLiteral("(A) 整月繳費總額"), Amount(a.wholeTotal));
  row2(QStringLiteral("(B) 異動合計應繳金額"), Amount(a.changeTotal));
  row2(QStringLiteral("(C) 補繳(退還)上月欠溢繳金額"), Amount(a.carryTotal));
  // The carry reason is fitted into two note rows starting at 8 points.
  const QRectF noteBox(kLeft, y, formWidth, 2 * kNoteRow);
  p.drawRect(noteBox);
  DrawFittedText(p, noteBox.adjusted(8, 2, -8, -2),
                 ToQ(report_text::kCarryReasonPrompt) + QStringLiteral("：") + ToQ(a.carryNote), 8);
  // DrawFittedText leaves its fitted font on the painter, so the form font is set again.
  p.setFont(ReportFont(9));
  y += 2 * kNoteRow;
  row2(QStringLiteral("(D) 育嬰留職停薪全額自繳總額"), Amount(a.selfPaymentTotal));

  // (E) in its three parts.
  const double sixth = formWidth / 6;
  const QString e[] = {QStringLiteral("自繳部分"),  Amount(a.payableEmployee), QStringLiteral("政府撥繳"),
                       Amount(a.payableGovernment), QStringLiteral("合計(E)"), Amount(a.payableTotal)};
  for (int i = 0; i < 6; ++i)
    Cell(p, QRectF(kLeft + i * sixth, y, sixth, kFormRow), e[i], i % 2 ? Qt::AlignRight : Qt::AlignLeft);
  y += kFormRow;

  // The total in capital numerals.
  Cell(p, QRectF(kLeft, y, 380, kWordsRow), ToQ(report_text::kTotalInWordsLabel));
  // The amount in words is bold 12-point; the form font is restored right after it.
  p.setFont(ReportFont(12, true));
  Cell(p, QRectF(kLeft + 380, y, formWidth - 380, kWordsRow), ToQ(m.totalInWords));
  p.setFont(ReportFont(9));
  y += kWordsRow;

  // The collecting bank's stamp.
  const QRectF stamp(kLeft + formWidth, top, kStampWidth, y - top);
  p.drawRect(stamp);
  p.drawText(stamp.adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("收款機構蓋章(含收款日期)"));

  // Signatures.
  const QString signs[] = {QStringLiteral("機關首長："), QStringLiteral("會辦單位："), QStringLiteral("承辦單位："),
                           QStringLiteral("電話：")};
  // The four signature labels share the full width in quarters below the form and the stamp.
  for (int i = 0; i < 4; ++i)
    p.drawText(QRectF(kLeft + i * kWidth / 4, y, kWidth / 4, kSignRow), Qt::AlignLeft | Qt::AlignVCenter, signs[i]);
  return y + kSignRow;
}

double ContributionListDocument::PaintBarcodes(QPainter& p, const ContributionListModel& m, double y) const {
  const Code39Symbol symbols[] = {Code39Symbol(m.barcodes.code1), Code39Symbol(m.barcodes.code2),
                                  Code39Symbol(m.barcodes.code3)};
  // Starting at 1 avoids a division by zero when every symbol is invalid (Modules() 0). The widest
  // symbol sets a module width shared by all three; for example, 400 modules gives 2.5.
  double modules = 1;
  for (const auto& s : symbols) modules = std::max(modules, s.Modules());
  const double module = std::min(kMaxModule, kBarAreaWidth / modules);
  const QFont font = ReportFont(9);
  double by = y;
  for (const auto& s : symbols) {
    s.Draw(p, QPointF(kLeft, by), module, kBarHeight, font);
    by += kBarBlock;
  }
  // Routing text and note beside the bar codes.
  const double x = kLeft + kBarAreaWidth + 80;
  p.setFont(ReportFont(9, true));
  double ry = y;
  p.drawText(QRectF(x, ry, kRight - x, 60), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, ToQ(m.routing));
  ry += 80;
  p.setFont(ReportFont(8));
  if (!m.routingNote.empty())
    for (const QString& line : Lines(m.routingNote)) {
      p.drawText(QRectF(x, ry, kRight - x, 36), Qt::AlignLeft | Qt::AlignVCenter, line);
      ry += 36;
    }
  // The height is fixed at three blocks plus 20, however many note lines were drawn.
  return y + 3 * kBarBlock + 20;
}

double ContributionListDocument::PaintGrid(QPainter& p, const ContributionListModel& m, double y) const {
  p.setFont(ReportFont(11, true));
  p.drawText(QRectF(kLeft, y, kWidth, kSectionLine), Qt::AlignLeft | Qt::AlignVCenter,
             ToQ(report_text::kSectionWholeMonth));
  y += kSectionLine;
  // At least one column, so an empty grid still draws its headers. Each group gets an equal share
  // of the width, split 40/18/42 percent.
  const int columns = std::max(1, GridColumns(m));
  const int per = GridRowsPerColumn(m.kind);
  const double groupWidth = kWidth / columns;
  const double w[] = {groupWidth * 0.40, groupWidth * 0.18, groupWidth * 0.42};
  p.setFont(ReportFont(8));
  for (int g = 0; g < columns; ++g) {
    double x = kLeft + g * groupWidth;
    const QString heads[] = {QStringLiteral("俸(薪)點"), QStringLiteral("人數"), QStringLiteral("金額小計")};
    for (int c = 0; c < 3; ++c) {
      Cell(p, QRectF(x, y, w[c], kGridHeader), heads[c], Qt::AlignHCenter);
      x += w[c];
    }
    for (int r = 0; r < per; ++r) {
      // Lines fill the grid column by column; for example, with 13 per column, index 13 is the
      // first row of the second column.
      const size_t k = static_cast<size_t>(g * per + r);
      if (k >= m.grid.size()) break;
      const auto& line = m.grid[k];
      const double ry = y + kGridHeader + r * kGridRow;
      x = kLeft + g * groupWidth;
      Cell(p, QRectF(x, ry, w[0], kGridRow), ToQ(line.label), Qt::AlignLeft, false);
      Cell(p, QRectF(x + w[0], ry, w[1], kGridRow), Amount(line.persons), Qt::AlignRight, false);
      Cell(p, QRectF(x + w[0] + w[1], ry, w[2], kGridRow), Amount(line.amount), Qt::AlignRight, false);
    }
  }
  // The height always counts per rows, even when the last column is short.
  return y + kGridHeader + per * kGridRow + 15;
}

double ContributionListDocument::PaintChangeHeader(QPainter& p, double y) const {
  p.setFont(ReportFont(8, true));
  double x = kLeft;
  for (const auto& c : kChangeColumns) {
    Cell(p, QRectF(x, y, c.width, kChangeHeader), QString::fromUtf8(c.header), Qt::AlignHCenter);
    x += c.width;
  }
  return y + kChangeHeader;
}

void ContributionListDocument::PaintChangeRows(QPainter& p, const ContributionListModel& m, double y, int from,
                                               int to) const {
  p.setFont(ReportFont(8));
  // to is clamped to the number of changes, so the last page may be partly empty.
  for (int i = from; i < to && i < static_cast<int>(m.changes.size()); ++i) {
    const auto& r = m.changes[static_cast<size_t>(i)];
    const QString texts[] = {ToQ(r.kindText), ToQ(r.idno),     ToQ(r.birth), ToQ(r.levk),   ToQ(r.leve),
                             ToQ(r.name),     Amount(r.total), ToQ(r.date),  ToQ(r.reason), ToQ(r.formerAgency)};
    double x = kLeft;
    for (size_t c = 0; c < std::size(kChangeColumns); ++c) {
      Cell(p, QRectF(x, y, kChangeColumns[c].width, kChangeRow), texts[c], kChangeColumns[c].align);
      x += kChangeColumns[c].width;
    }
    y += kChangeRow;
  }
}

void ContributionListDocument::PaintFooter(QPainter& p, int page, int pages) const {
  p.setFont(ReportFont(9));
  p.drawText(QRectF(kLeft, kBottom + 30, kWidth, 50), Qt::AlignHCenter | Qt::AlignVCenter, PageFooterText(page, pages));
}

void ContributionListDocument::PaintFirstPage(QPainter& p, const ContributionListModel& m, int page, int pages) const {
  double y = PaintTitle(p, ToQ(m.title), kTop);
  y = PaintHeader(p, m, y);
  y = PaintPaymentForm(p, m, y);
  y = PaintBarcodes(p, m, y);
  // The grid and change rows appear only for full lists, matching the constructor's page count.
  if (m.fullList) {
    y = PaintGrid(p, m, y);
    p.setFont(ReportFont(11, true));
    p.drawText(QRectF(kLeft, y, kWidth, kSectionLine), Qt::AlignLeft | Qt::AlignVCenter,
               ToQ(report_text::kSectionChanges));
    y = PaintChangeHeader(p, y + kSectionLine);
    PaintChangeRows(p, m, y, 0, FirstPageRows(m));
  }
  PaintFooter(p, page, pages);
}

void ContributionListDocument::PaintContinuation(QPainter& p, const ContributionListModel& m, int page, int pages,
                                                 int firstRow) const {
  double y = PaintTitle(p, ToQ(m.continuationTitle), kTop);
  p.setFont(ReportFont(10));
  // The continued mark is right-aligned over the first title line.
  p.drawText(QRectF(kLeft, kTop, kWidth, kTitleLine), Qt::AlignRight | Qt::AlignVCenter, ToQ(m.continuedMark));
  y = PaintHeader(p, m, y);
  y = PaintChangeHeader(p, y);
  // Draws the page's slice of rows, from firstRow up to ContinuationRows rows further.
  PaintChangeRows(p, m, y, firstRow, firstRow + ContinuationRows());
  PaintFooter(p, page, pages);
}

}  // namespace wm
