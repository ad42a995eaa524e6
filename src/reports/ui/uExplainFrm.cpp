/*
 * Explains how one change-list row's amounts arose, and shows, prints or saves that explanation.
 * ExplainChangeRowLines recomputes the person's month and picks the explanation row whose fields
 * equal the listed row; when none matches, it gives the full month explanation behind a notice.
 * TExplainFrm builds those lines once in its constructor and shows them read-only. Printing and
 * PDF saving each build an ExplainDocument from the same lines, which wraps them to the page width
 * and splits them into pages. OpenRowOnActivate makes a grid call back with a row on double-click
 * or Enter.
 */
#include "reports/ui/uExplainFrm.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <filesystem>

#include "calc/ExplainMonth.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"
#include "ui/WindowFit.h"

namespace wm {
namespace {

constexpr double kMargin = 150;  // tenths of a millimetre
constexpr double kTitleHeight = 120;
constexpr double kFooterHeight = 80;
constexpr double kBodyPoints = 9;

// A row matches only when all eight compared fields equal the change row's values; any field not
// compared here plays no part in the match.
bool Matches(const ExplainRow& r, const ChangeListRow& row) {
  const ClistRow& c = r.row;
  return c.CUPDK == row.upd && c.CADDK == row.addk && c.CDATE == row.date && c.CDAYS == row.days &&
         c.CREAL == row.total && c.CSMON == row.employee && c.CDMON == row.government && c.CLEVE2 == row.leve;
}

}  // namespace

std::vector<std::string> ExplainChangeRowLines(TCalcDM1& calc, const WorkMonth& month, const ChangeListRow& row) {
  // ExplainPersonMonth may throw; the exception leaves this function, and TExplainFrm's
  // constructor catches it.
  const PersonExplanation x = ExplainPersonMonth(calc, month, row.idno);
  std::vector<std::string> out;
  out.push_back(row.idno + " " + row.name + "　" + month.Label() + "　" + row.kindText + "　生效日期 " +
                RocDateWords(row.date));
  out.push_back("異動清單所列：日數 " + std::to_string(row.days) + "　應繳總額 " + Grouped(row.total) + "　個人自繳 " +
                Grouped(row.employee) + "　政府撥繳 " + Grouped(row.government));
  // The first matching row wins, and the function returns right after it, so later identical rows
  // are never shown and the calculation messages appear only once.
  for (const ExplainEntry& e : x.entries)
    for (const ExplainRow& r : e.rows) {
      if (!Matches(r, row)) continue;
      // The entry is copied with only the matched row kept, so ExplainEntryLines describes that
      // row alone.
      ExplainEntry one = e;
      one.rows = {r};
      if (&r != &e.rows.back()) one.counts.clear();  // the counts belong to the record's last row
      out.push_back("");
      for (std::string& line : ExplainEntryLines(one)) out.push_back(std::move(line));
      for (const std::string& m : x.messages) out.push_back("計算訊息：" + m);
      return out;
    }
  // Reached only when no row matched: the notice line comes first, then the whole explanation from
  // ExplanationLines.
  out.push_back("");
  out.push_back("(本筆與依目前經歷計算之結果不同，請重新執行報表列印；以下為依目前經歷計算之說明)");
  for (std::string& line : ExplanationLines(x)) out.push_back(std::move(line));
  return out;
}

// ---- the printed explanation ------------------------------------------------------

ExplainDocument::ExplainDocument(QString title, const std::vector<std::string>& lines) : title_(std::move(title)) {
  const QFont font = ReportFont(kBodyPoints);
  const QFontMetricsF fm(font);
  const double width = kA4Short - 2 * kMargin;
  const double lineHeight = fm.lineSpacing();
  // perPage counts the body lines that fit between the title and the footer, and is at least 1;
  // with a usable height of 2400 and a line spacing of 45, it is 2400 / 45, which truncates to 53.
  const int perPage =
      std::max(1, static_cast<int>((kA4Long - 2 * kMargin - kTitleHeight - kFooterHeight) / lineHeight));
  // Lines break where the text allows it (between Chinese characters, at
  // blanks), never inside an amount such as "1,653.3333"; a piece wider than
  // the page is cut where it must be.
  const QString indent = QStringLiteral("      ");  // a continuation is indented
  QStringList wrapped;
  for (const std::string& l : lines) {
    const QString line = ToQ(l);
    QStringList pieces;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, line);
    int from = 0;
    // Each boundary ends a piece, so each piece ends at a break opportunity; the at <= line.size()
    // test stops at the end of the text.
    for (int at = breaks.toNextBoundary(); at != -1 && at <= line.size(); at = breaks.toNextBoundary()) {
      if (at > from) pieces << line.mid(from, at - from);
      from = at;
    }
    // Keeps any text after the last boundary as a final piece.
    if (from < line.size()) pieces << line.mid(from);
    QString current;
    for (const QString& piece : pieces) {
      // When a piece would overflow the line, the line is emitted and a continuation starts with
      // the indent; a line that is empty or holds only the indent is never emitted this way, so an
      // overlong piece falls through to the per-character loop.
      if (!current.isEmpty() && current != indent && fm.horizontalAdvance(current + piece) > width) {
        wrapped << current;
        current = indent;
      }
      // Adding characters one at a time cuts an overlong piece after the last character that fits.
      for (const QChar c : piece) {  // a piece wider than the page
        if (current != indent && !current.isEmpty() && fm.horizontalAdvance(current + c) > width) {
          wrapped << current;
          current = indent;
        }
        current += c;
      }
    }
    // Each source line emits at least one wrapped line, so an empty line still prints as a blank
    // line.
    wrapped << current;
  }
  // Pages are consecutive slices of perPage lines; the last page may be shorter.
  for (int i = 0; i < wrapped.size(); i += perPage) pages_.push_back(wrapped.mid(i, perPage));
  // An empty input still yields one page, with only the title and the footer.
  if (pages_.empty()) pages_.emplace_back();
}

void ExplainDocument::PaintPage(QPainter& painter, int index) const {
  // Uses the same body font and line spacing as the constructor, which keeps each page's lines
  // within the space the pagination assumed.
  const QRectF page = PageRect();
  painter.setFont(ReportFont(14, true));
  DrawText(painter, QRectF(kMargin, kMargin, page.width() - 2 * kMargin, kTitleHeight), title_,
           Qt::AlignHCenter | Qt::AlignTop);
  const QFont font = ReportFont(kBodyPoints);
  painter.setFont(font);
  const double lineHeight = QFontMetricsF(font).lineSpacing();
  double y = kMargin + kTitleHeight;
  // at() throws std::out_of_range for a page index past the last page.
  for (const QString& line : pages_.at(static_cast<size_t>(index))) {
    DrawText(painter, QRectF(kMargin, y, page.width() - 2 * kMargin, lineHeight), line,
             Qt::AlignLeft | Qt::AlignVCenter);
    y += lineHeight;
  }
  // The footer box sits just above the bottom margin and shows the page number among the total
  // pages.
  DrawText(painter, QRectF(kMargin, page.height() - kMargin - kFooterHeight, page.width() - 2 * kMargin, kFooterHeight),
           PageFooterText(index + 1, PageCount()), Qt::AlignHCenter | Qt::AlignBottom);
}

// ---- the window --------------------------------------------------------------------

TExplainFrm::TExplainFrm(TDM1& dm, TCalcDM1& calc, WorkMonth month, const ChangeListRow& row, QWidget* parent)
    : QDialog(parent), dm_(dm), idno_(row.idno), month_(month) {
  setObjectName(QStringLiteral("ExplainFrm"));
  setWindowTitle(QStringLiteral("異動金額說明"));
  setFont(MingFont(11));
  // A failure to explain the row still opens the window, showing the id, the name and the error
  // text as its only lines.
  try {
    lines_ = ExplainChangeRowLines(calc, month_, row);
  } catch (const std::exception& e) {
    lines_ = {row.idno + " " + row.name, std::string("無法說明本筆金額：") + e.what()};
  }
  memExplain_ = new QPlainTextEdit(this);
  memExplain_->setObjectName(QStringLiteral("memExplain"));
  memExplain_->setReadOnly(true);
  memExplain_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QString text;
  // Each line ends with a newline; on screen the text box wraps at the widget width, independently
  // of the printed wrapping.
  for (const std::string& l : lines_) text += ToQ(l) + QLatin1Char('\n');
  memExplain_->setPlainText(text);

  auto* BitBtn1 = new QPushButton(QStringLiteral("列印"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  auto* BitBtn2 = new QPushButton(QStringLiteral("存成PDF"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  auto* BitBtn3 = new QPushButton(QStringLiteral("關閉"), this);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) {
    // With autoDefault off, no button becomes the dialog's default, so Enter in the text box does
    // not print or close the window.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(memExplain_, 1);
  layout->addLayout(buttons);
  FitToScreen(this, QSize(1100, 680));
  connect(BitBtn1, &QPushButton::clicked, this, &TExplainFrm::PrintClick);
  connect(BitBtn2, &QPushButton::clicked, this, &TExplainFrm::SavePdfClick);
  connect(BitBtn3, &QPushButton::clicked, this, &QDialog::accept);
  memExplain_->setFocus();
}

void TExplainFrm::PrintClick() {
  ReportOutput::Preview(ExplainDocument(windowTitle(), lines_), this, windowTitle());
}

void TExplainFrm::SavePdfClick() {
  namespace fs = std::filesystem;
  // As in ExportReportTable, errors from creating the folder are ignored.
  const fs::path folder = dm_.session().programFolder / "EXPDATA";
  std::error_code ec;
  fs::create_directories(folder, ec);
  UiPrompter& prompter = ActivePrompter();
  // The suggested name is "explain_", the id, "_", the month text and ".pdf".
  const std::string file = prompter.ChooseFile(UiPrompter::FileMode::Save, "存成PDF", folder.string(),
                                               "explain_" + idno_ + "_" + month_.text() + ".pdf");
  if (file.empty()) return;
  try {
    // A failed export shows the exception text and skips the success message.
    ReportOutput::ExportPdf(ExplainDocument(windowTitle(), lines_), ToQ(file));
  } catch (const std::exception& e) {
    prompter.ShowMessage(e.what());
    return;
  }
  prompter.ShowMessage("檔案已轉出：" + file);
}

// ---- opening from a grid ---------------------------------------------------------------

namespace {

// An event filter parented to the grid, so it is deleted with the grid.
class EnterOpensRow : public QObject {
 public:
  EnterOpensRow(QTableView* grid, std::function<void(int)> open) : QObject(grid), grid_(grid), open_(std::move(open)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // Return and Enter are consumed even when no cell is current, so the grid never handles them
    // itself; every other event passes through.
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    if (grid_->currentIndex().isValid()) open_(grid_->currentIndex().row());
    return true;
  }

 private:
  QTableView* grid_;
  std::function<void(int)> open_;
};

}  // namespace

void OpenRowOnActivate(QTableView* grid, std::function<void(int row)> open) {
  // A double-click passes the clicked row; the grid is the connection's context, so the connection
  // ends when the grid is destroyed.
  QObject::connect(grid, &QTableView::doubleClicked, grid, [open](const QModelIndex& index) { open(index.row()); });
  grid->installEventFilter(new EnterOpensRow(grid, std::move(open)));
}

}  // namespace wm
