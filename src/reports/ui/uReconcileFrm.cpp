/*
 * Shows the month's reconciliation with last month. The constructor computes it once into r_, or
 * keeps the error text in failure_. Changing the combo calls ShowKind, which fills the lines grid
 * for that kind; moving the current row of the lines grid calls ShowLine, which fills the persons
 * grid and the note, so the persons always follow the line. GridKeys moves focus between the two
 * grids by keyboard. Printing and PDF both render lines(), which covers every kind, not only the
 * one shown.
 */
#include "reports/ui/uReconcileFrm.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>

#include "calc/CalcDM1.h"
#include "calc/Explain.h"
#include "reports/ReportData.h"
#include "reports/ui/ReportUi.h"
#include "reports/ui/uExplainFrm.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/ReportRender.h"
#include "ui/SystemMessage.h"
#include "ui/WindowFit.h"
#include "ui/uProgress.h"

namespace wm {
namespace {

// Enter on the lines moves to the persons; Esc on the persons goes back.
class GridKeys : public QObject {
 public:
  // Parented to the lines grid, so the filter is deleted with the dialog's widgets; it watches
  // both grids.
  GridKeys(QTableView* lines, QTableView* persons) : QObject(lines), lines_(lines), persons_(persons) {
    lines_->installEventFilter(this);
    persons_->installEventFilter(this);
  }
  // Only key presses are looked at; every other event passes on unchanged.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == lines_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      // With an empty persons grid Enter stays on the lines; otherwise focus moves, and if no cell
      // is current yet the first row becomes current so the keys work at once.
      if (persons_->model()->rowCount() > 0) {
        persons_->setFocus();
        if (!persons_->currentIndex().isValid()) persons_->setCurrentIndex(persons_->model()->index(0, 0));
      }
      return true;  // never the dialog's default button
    }
    // Esc is swallowed here so it only returns to the lines instead of closing the dialog, which
    // QDialog does on Esc.
    if (watched == persons_ && key == Qt::Key_Escape) {
      lines_->setFocus();
      return true;
    }
    if (watched == persons_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) return true;
    return false;
  }

 private:
  QTableView* lines_;
  QTableView* persons_;
};

// With no kind the table has headers only. Otherwise rows are numbered from 1, a line with no
// persons gets （無個人明細） before its detail, and a last 合計 row holds the kind's totals; e.g. 3 lines
// give 4 rows, the fourth unnumbered.
ReportTable LinesTable(const KindReconciliation* k) {
  ReportTable t;
  t.headers = {"序號", "差異原因", "說明", "本月", "上月", "差額", "自繳差額", "政府撥繳差額"};
  if (!k) return t;
  int64_t n = 0;
  for (const ReconcileLine& l : k->lines)
    t.rows.push_back({++n, l.text, l.itemized ? l.detail : std::string("（無個人明細）") + l.detail, l.current.total,
                      l.previous.total, l.amounts.total, l.amounts.employee, l.amounts.government});
  t.rows.push_back({std::string(), std::string("合計"), std::string(), k->current.total, k->previous.total,
                    k->difference.total, k->difference.employee, k->difference.government});
  return t;
}

ReportTable PersonsTable(const ReconcileLine* l) {
  ReportTable t;
  t.headers = {"身分證號", "姓名", "明細", "本月", "上月", "差額", "自繳差額", "政府撥繳差額"};
  if (!l) return t;
  for (const ReconcilePerson& p : l->persons)
    t.rows.push_back({p.idno, p.name, p.detail, p.current.total, p.previous.total, p.amounts.total, p.amounts.employee,
                      p.amounts.government});
  return t;
}

}  // namespace

TReconcileFrm::TReconcileFrm(TDM1& dm, TCalcDM1& calc, WorkMonth month, const std::string& kind, QWidget* parent)
    : QDialog(parent), dm_(dm), month_(std::move(month)) {
  setObjectName(QStringLiteral("ReconcileFrm"));
  setWindowTitle(QStringLiteral("與上月比較"));
  setFont(MingFont(11));
  // The progress window lives only inside this block, so it closes before the dialog is built; on
  // failure r_ is never assigned and the error text is shown instead.
  try {
    TProgressFrm progress(this);
    r_ = ReconcileMonth(calc, month_, "", progress);
  } catch (const std::exception& e) {
    failure_ = std::string("無法與上月比較：") + e.what();
  }

  lblTitle_ = new QLabel(this);
  lblTitle_->setObjectName(QStringLiteral("lblTitle"));
  // An empty r_.month means the reconciliation was not made, so the title falls back to the
  // requested month.
  lblTitle_->setText(ToQ(r_.month.empty() ? month_.text() : ReconcileTitle(r_)));
  cboKind_ = new QComboBox(this);
  cboKind_->setObjectName(QStringLiteral("cboKind"));
  // The combo's item index equals the index into r_.kinds, which Kind() relies on; the item data
  // is the kind code used to find the starting kind.
  for (const KindReconciliation& k : r_.kinds) cboKind_->addItem(ToQ(k.kindText), ToQ(k.kind));
  lblTotals_ = new QLabel(this);
  lblTotals_->setObjectName(QStringLiteral("lblTotals"));
  grdLines_ = MakeReportGrid(this, QStringLiteral("grdLines"));
  grdPersons_ = MakeReportGrid(this, QStringLiteral("grdPersons"));
  lblNote_ = new QLabel(this);
  lblNote_->setObjectName(QStringLiteral("lblNote"));
  lblNote_->setWordWrap(true);
  new GridKeys(grdLines_, grdPersons_);

  auto* BitBtn1 = new QPushButton(QStringLiteral("列印"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  auto* BitBtn2 = new QPushButton(QStringLiteral("存成PDF"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  auto* BitBtn3 = new QPushButton(QStringLiteral("關閉"), this);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  // Printing is offered only when two months were actually compared.
  const bool compared = failure_.empty() && r_.basis != ReconcileBasis::PreviousMissing;
  BitBtn1->setEnabled(compared);
  BitBtn2->setEnabled(compared);

  auto* top = new QHBoxLayout;
  top->addWidget(lblTitle_);
  top->addSpacing(20);
  top->addWidget(new QLabel(QStringLiteral("身分別"), this));
  top->addWidget(cboKind_);
  top->addSpacing(20);
  top->addWidget(lblTotals_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) {
    // No button becomes the default on focus, so Enter in the grids never presses one.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(new QLabel(QStringLiteral("差異原因（Enter：看此項人員）"), this));
  layout->addWidget(grdLines_, 3);
  layout->addWidget(new QLabel(QStringLiteral("此項人員（Esc：回差異原因）"), this));
  layout->addWidget(grdPersons_, 2);
  layout->addWidget(lblNote_);
  layout->addLayout(buttons);
  FitToScreen(this, QSize(1240, 700));

  connect(BitBtn1, &QPushButton::clicked, this, &TReconcileFrm::PrintClick);
  connect(BitBtn2, &QPushButton::clicked, this, &TReconcileFrm::SavePdfClick);
  connect(BitBtn3, &QPushButton::clicked, this, &QDialog::accept);
  connect(cboKind_, qOverload<int>(&QComboBox::currentIndexChanged), this, &TReconcileFrm::ShowKind);
  connect(grdLines_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { ShowLine(current.isValid() ? current.row() : -1); });

  // Nothing to show: both grids get empty tables, the combo is locked and the note explains why,
  // preferring the failure text.
  if (!failure_.empty() || r_.basis == ReconcileBasis::PreviousMissing) {
    lblNote_->setText(ToQ(failure_.empty() ? ReconcileMissingText(r_) : failure_));
    FillReportGrid(grdLines_, LinesTable(nullptr));
    FillReportGrid(grdPersons_, PersonsTable(nullptr));
    cboKind_->setEnabled(false);
    BitBtn3->setFocus();
    return;
  }
  int index = cboKind_->findData(ToQ(kind));
  if (index < 0) index = 0;
  // Adding the first combo item already made index 0 current, so choosing index 0 emits no change
  // signal; ShowKind is then called directly, otherwise the signal calls it.
  if (cboKind_->currentIndex() == index)
    ShowKind(index);
  else
    cboKind_->setCurrentIndex(index);
  grdLines_->setFocus();
}

// Null when the combo is empty or its index is outside r_.kinds.
const KindReconciliation* TReconcileFrm::Kind() const {
  const int i = cboKind_->currentIndex();
  if (i < 0 || i >= static_cast<int>(r_.kinds.size())) return nullptr;
  return &r_.kinds[static_cast<size_t>(i)];
}

std::string TReconcileFrm::CurrentKind() const {
  const KindReconciliation* k = Kind();
  return k ? k->kind : std::string();
}

int TReconcileFrm::CurrentLine() const {
  const QModelIndex i = grdLines_->currentIndex();
  const KindReconciliation* k = Kind();
  // The 合計 row sits one past the last line, so selecting it gives -1, as does having no kind.
  if (!k || !i.isValid() || i.row() >= static_cast<int>(k->lines.size())) return -1;
  return i.row();
}

void TReconcileFrm::ShowKind(int) {
  const KindReconciliation* k = Kind();
  lblTotals_->setText(k ? ToQ(KindHeading(*k)) : QString());
  FillReportGrid(grdLines_, LinesTable(k));
  // Column 2 (說明) takes the spare width; the mode is set again after every fill.
  grdLines_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  // Making row 0 current fires currentRowChanged, which shows its persons; with no lines ShowLine
  // is called directly to clear them.
  if (k && !k->lines.empty())
    grdLines_->setCurrentIndex(grdLines_->model()->index(0, 0));
  else
    ShowLine(-1);
}

void TReconcileFrm::ShowLine(int row) {
  const KindReconciliation* k = Kind();
  const ReconcileLine* l =
      k && row >= 0 && row < static_cast<int>(k->lines.size()) ? &k->lines[static_cast<size_t>(row)] : nullptr;
  FillReportGrid(grdPersons_, PersonsTable(l));
  grdPersons_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  // No line (the 合計 row, no kind, or no lines): the note only says the months match when the kind
  // has no lines at all.
  if (!l) {
    lblNote_->setText(k && k->lines.empty() ? QStringLiteral("本月與上月金額相同，無差異原因") : QString());
    return;
  }
  lblNote_->setText(ToQ(l->itemized ? l->text + "：" + l->detail : l->text + "：此項無個人明細。" + l->detail));
}

std::vector<std::string> TReconcileFrm::lines() const {
  if (!failure_.empty()) return {month_.text(), failure_};
  return ReconciliationLines(r_);
}

void TReconcileFrm::PrintClick() {
  ReportOutput::Preview(ExplainDocument(windowTitle() + QStringLiteral("　") + lblTitle_->text(), lines()), this,
                        windowTitle());
}

void TReconcileFrm::SavePdfClick() {
  namespace fs = std::filesystem;
  // Errors creating EXPDATA are held in ec rather than thrown, so a failure here never stops the
  // save.
  const fs::path folder = dm_.session().programFolder / "EXPDATA";
  std::error_code ec;
  fs::create_directories(folder, ec);
  UiPrompter& prompter = ActivePrompter();
  const std::string file =
      prompter.ChooseFile(UiPrompter::FileMode::Save, "存成PDF", folder.string(), "reconcile_" + month_.text() + ".pdf");
  // An empty name ends the save without writing anything.
  if (file.empty()) return;
  try {
    ReportOutput::ExportPdf(ExplainDocument(windowTitle() + QStringLiteral("　") + lblTitle_->text(), lines()),
                            ToQ(file));
  } catch (const std::exception& e) {
    // An export error is shown and the success message is skipped.
    prompter.ShowMessage(e.what());
    return;
  }
  prompter.ShowMessage("檔案已轉出：" + file);
}

}  // namespace wm
