/*
 * Drives the ministry file step. A chosen text file is parsed into load_; its eligible rows fill a
 * tick grid sorted by point descending, and its problem rows fill a second grid. The effective
 * date comes from the file's year, so the clerk enters only the work month. Running plans from
 * load_ and the month, shows the summary with the problem count, asks, and then runs under a wait
 * cursor and progress window. The run button is enabled only from a successful load until a
 * successful run, and CSV export writes the problem rows.
 */
#include "batch/ui/uWF2052.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>

#include "ui/DialogPrompter.h"
#include "ui/MenuButtons.h"
#include "ui/QtText.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"
#include "ui/uProgress.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"

namespace wm {

namespace {

constexpr const char* kNotLoaded = "尚未執行審定媒體資料檔載入";
constexpr const char* kExported = "匯出完成";

// Buttons made here never become the default button, so Enter in the month edit does not press
// one.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setAutoDefault(false);
  return b;
}

// Each grid is read-only and selects whole rows; the models are filled only by ShowLoad.
QTableView* Grid(QWidget* parent, const char* name, QStandardItemModel* model) {
  auto* g = new QTableView(parent);
  g->setObjectName(QString::fromUtf8(name));
  g->setModel(model);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->verticalHeader()->hide();
  g->horizontalHeader()->setStretchLastSection(true);
  return g;
}

QLabel* Label(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromUtf8(name));
  return l;
}

}  // namespace

TWF2052Frm::TWF2052Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2052Frm"));
  setWindowTitle(QStringLiteral("銓敘年度考績變俸整批轉檔作業<<WF2052Frm>>"));
  setFont(MingFont(12));
  auto* group = new QGroupBox(QStringLiteral("銓敘年度考績審定媒體資料檔載入"), this);
  edFileName_ = new QLineEdit(group);
  edFileName_->setObjectName(QStringLiteral("edFileName"));
  // Shows the path of the last successful load; only BitBtn5Click sets it.
  edFileName_->setReadOnly(true);
  auto* BitBtn5 = Button(group, "BitBtn5", "載入檔案");
  connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
  auto* row = new QHBoxLayout(group);
  row->addWidget(edFileName_, 1);
  row->addWidget(BitBtn5);

  MaskEdit1_ = new RocDateEdit(RocDateEdit::Format::Date, this);
  MaskEdit1_->setObjectName(QStringLiteral("MaskEdit1"));
  // Read-only because ShowLoad derives the date from the file's year.
  MaskEdit1_->setReadOnly(true);
  MaskEdit2_ = new RocDateEdit(RocDateEdit::Format::Month, this);
  MaskEdit2_->setObjectName(QStringLiteral("MaskEdit2"));
  lblLoaded_ = Label(this, "lblLoaded");
  lblEligible_ = Label(this, "lblEligible");
  lblSelected_ = Label(this, "lblSelected");
  lblProblems_ = Label(this, "lblProblems");

  eligibleModel_ = new QStandardItemModel(0, 4, this);
  eligibleModel_->setHorizontalHeaderLabels(
      {QStringLiteral("選取"), QStringLiteral("身分證統號"), QStringLiteral("姓名"), QStringLiteral("原俸點")});
  problemModel_ = new QStandardItemModel(0, 5, this);
  problemModel_->setHorizontalHeaderLabels({QStringLiteral("身分證統號"), QStringLiteral("姓名"),
                                            QStringLiteral("原俸點"), QStringLiteral("核定俸點"),
                                            QStringLiteral("備註")});
  wwDBGrid1_ = Grid(this, "wwDBGrid1", eligibleModel_);
  wwDBGrid2_ = Grid(this, "wwDBGrid2", problemModel_);
  // Only column 0 toggles. The tick items are not user-checkable, so this handler is the one way a
  // click changes them.
  connect(wwDBGrid1_, &QTableView::clicked, this, [this](const QModelIndex& i) {
    if (i.column() != 0) return;
    QStandardItem* tick = eligibleModel_->item(i.row(), 0);
    tick->setCheckState(tick->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    ShowSelected();
  });

  BitBtn1_ = Button(this, "BitBtn1", "執行俸點變更");
  // Stays disabled until a file has loaded.
  BitBtn1_->setEnabled(false);
  auto* csv = Button(this, "BitBtnCSV", "匯出CSV");
  auto* exit = Button(this, "BitBtn2", "離開");
  auto* help = Button(this, "BitBtn3", "說明");
  connect(BitBtn1_, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(csv, &QPushButton::clicked, this, [this] { BitBtnCSVClick(); });
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { OpenHelpPage(dm_.session(), this); });

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral("生效日期")), 0, 0, Qt::AlignRight);
  form->addWidget(MaskEdit1_, 0, 1);
  form->addWidget(new QLabel(QStringLiteral("作業月份")), 1, 0, Qt::AlignRight);
  form->addWidget(MaskEdit2_, 1, 1);
  auto* hint = new QLabel(QStringLiteral("【貴機關擬繳費之月份(薪水扣繳月份)】"));
  hint->setStyleSheet(QStringLiteral("color: red;"));
  form->addWidget(hint, 1, 2);
  auto* counts = new QHBoxLayout;
  for (QLabel* l : {lblLoaded_, lblEligible_, lblSelected_, lblProblems_}) counts->addWidget(l);
  auto* grids = new QHBoxLayout;
  grids->addWidget(wwDBGrid1_, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("問題資料")));
  right->addWidget(wwDBGrid2_, 1);
  grids->addLayout(right, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1_, csv, exit, help}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(form);
  layout->addLayout(counts);
  layout->addLayout(grids, 1);
  layout->addLayout(buttons);
  resize(1100, 620);
}

// Counts the checked items in column 0 of the eligible grid for the label.
void TWF2052Frm::ShowSelected() {
  int n = 0;
  for (int r = 0; r < eligibleModel_->rowCount(); ++r)
    if (eligibleModel_->item(r, 0)->checkState() == Qt::Checked) ++n;
  lblSelected_->setText(QStringLiteral("目前選取： %1 筆").arg(n));
}

void TWF2052Frm::ShowLoad() {
  // Both grids are cleared first, so a failed load, with load_ reset, shows them empty.
  eligibleModel_->removeRows(0, eligibleModel_->rowCount());
  problemModel_->removeRows(0, problemModel_->rowCount());
  if (!load_) return;
  std::vector<const MocsRow*> eligible = load_->Eligible();
  std::stable_sort(eligible.begin(), eligible.end(),
                   [](const MocsRow* a, const MocsRow* b) { return a->pleve > b->pleve; });  // 俸點-DESC
  for (const MocsRow* r : eligible) {
    auto* tick = new QStandardItem;
    tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Every eligible row starts ticked.
    tick->setCheckState(Qt::Checked);
    eligibleModel_->appendRow(
        {tick, new QStandardItem(Q(r->idno)), new QStandardItem(Q(r->name)), new QStandardItem(Q(r->pleve))});
  }
  const std::vector<const MocsRow*> problems = load_->Problems();
  for (const MocsRow* r : problems)
    problemModel_->appendRow({new QStandardItem(Q(r->idno)), new QStandardItem(Q(r->name)),
                              new QStandardItem(Q(r->pleve)), new QStandardItem(Q(r->approvedPoint)),
                              new QStandardItem(Q(r->memo))});
  // Every column as wide as its text, the note included (the grid scrolls
  // sideways rather than cut it).
  wwDBGrid2_->horizontalHeader()->setStretchLastSection(false);
  wwDBGrid2_->resizeColumnsToContents();
  // The effective date is the file's year plus "0101". For example, year "112" gives "1120101".
  MaskEdit1_->SetValue(load_->year + "0101");
  lblLoaded_->setText(Q(load_->LoadedText()));
  lblEligible_->setText(QStringLiteral("可變俸數： %1 筆").arg(eligible.size()));
  lblProblems_->setText(QStringLiteral("問題資料： %1 筆").arg(problems.size()));
  ShowSelected();
}

void TWF2052Frm::BitBtn5Click() {
  UiPrompter& prompter = ActivePrompter();
  const std::string path = prompter.ChooseFile(UiPrompter::FileMode::Open, "*.TXT|*.txt", DefaultFileFolder(), "");
  // An empty path means the clerk cancelled; the current load is kept.
  if (path.empty()) return;
  try {
    load_ = LoadAppraisalFile(dm_, ReadWholeFile(path));
  } catch (const std::exception& e) {
    // A failed load discards any earlier one, so the grids are emptied and the run button
    // disabled.
    load_.reset();
    ShowLoad();
    BitBtn1_->setEnabled(false);
    prompter.ShowMessage(e.what());
    return;
  }
  edFileName_->setText(Q(path));
  ShowLoad();
  prompter.ShowMessage(appraisal_file_msg::kLoaded);
  BitBtn1_->setEnabled(true);
  // After a load the next entry needed is the work month.
  MaskEdit2_->setFocus();
}

void TWF2052Frm::BitBtn1Click() {
  UiPrompter& prompter = ActivePrompter();
  if (!load_) return;
  const std::string entered = MaskEdit2_->Value();
  // Only a full five-character month is parsed. Any other length goes straight to the message.
  const std::optional<WorkMonth> month = entered.size() == 5 ? WorkMonth::Parse(entered) : std::nullopt;
  if (!month) {
    MaskEdit2_->setFocus();
    prompter.ShowMessage(personnel_msg::kWholeWorkMonth);
    return;
  }
  // The question shows what the run will do: the same plan the run makes.
  AppraisalPlan plan;
  try {
    // This is the same plan the run makes, so the question shows what will happen. A refusal is
    // told now, before asking.
    plan = PlanAppraisalFile(dm_, *load_, *month);
  } catch (const UserError& e) {
    prompter.ShowMessage(e.what());
    return;
  }
  if (plan.Refused()) {
    prompter.ShowMessage(BatchRunFailure(plan.refusedIdno, plan.refusal).what());
    return;
  }
  // Problem rows are counted in the question but are not changed by the run.
  const std::string summary =
      AppraisalSummary(plan) + "\n問題資料：" + std::to_string(load_->Problems().size()) + " 筆（不變俸）";
  if (!prompter.AskYesNo(summary + "\n\n" + appraisal_msg::kConfirmStep)) return;
  AppraisalRun run;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    // Created inside the try, so the progress window is gone before the catch shows the error.
    TProgressFrm progress(this);
    run = RunAppraisalFile(dm_, *load_, *month, progress);
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    prompter.ShowError("錯誤", e.what());
    return;
  }
  QApplication::restoreOverrideCursor();
  prompter.ShowMessage(AppraisalDoneText(run));
  // Disabled after a successful run so the same load cannot be posted twice; loading a file
  // re-enables it. A failed run leaves it enabled.
  BitBtn1_->setEnabled(false);
}

void TWF2052Frm::BitBtnCSVClick() {
  UiPrompter& prompter = ActivePrompter();
  // Without a load there are no problem rows to export.
  if (!load_) {
    prompter.ShowMessage(kNotLoaded);
    return;
  }
  // The default file name starts with the year from the loaded file.
  const std::string name = load_->year + "年度銓敘年度考績變俸整批轉檔作業問題資料表.csv";
  const std::string path = prompter.ChooseFile(UiPrompter::FileMode::Save, "Comma Separated Values (*.csv)",
                                               dm_.session().programFolder.string(), name);
  if (path.empty()) return;
  size_t replaced = 0;
  try {
    // ProblemCsv reports through replaced how many values it replaced. A nonzero count adds
    // ProblemCsvNote to the message.
    ReplaceWithOwnerOnlyFile(path, ProblemCsv(*load_, &replaced));
  } catch (const std::exception& e) {
    prompter.ShowError("錯誤", e.what());
    return;
  }
  if (replaced > 0)
    prompter.ShowMessage(std::string(kExported) + "\n" + ProblemCsvNote(replaced));
  else
    prompter.ShowMessage(kExported);
}

}  // namespace wm
