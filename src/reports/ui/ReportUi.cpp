/*
 * Shared report-screen pieces: MakeReportGrid creates a read-only table view that owns a
 * QStandardItemModel, FillReportGrid replaces that model's contents from a ReportTable, and
 * ExportReportTable writes a table to a file the user chooses. TReportListForm is the base of the
 * tabbed list dialogs. Its constructor lays out the tab widget and three buttons; the subclass
 * then calls BuildTabs, which asks the virtual functions for each category's header, grids and
 * footer. Print and export both act on the selected tab's category, which is the tab index plus
 * one.
 */
#include "reports/ui/ReportUi.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>

#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"
#include "ui/WindowFit.h"
#include "store/TDM1.h"

namespace wm {

QTableView* MakeReportGrid(QWidget* parent, const QString& objectName) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(objectName);
  // The model is parented to the grid and is deleted with it; FillReportGrid only works on a grid
  // whose model is a QStandardItemModel.
  grid->setModel(new QStandardItemModel(grid));
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->verticalHeader()->setDefaultSectionSize(22);
  grid->setAlternatingRowColors(true);
  return grid;
}

void FillReportGrid(QTableView* grid, const ReportTable& table) {
  // A grid whose model is not a QStandardItemModel is left unchanged.
  auto* model = qobject_cast<QStandardItemModel*>(grid->model());
  if (!model) return;
  // clear() drops the old headers and rows as well, so a second fill replaces the contents instead
  // of appending.
  model->clear();
  QStringList headers;
  for (const auto& h : table.headers) headers << ToQ(h);
  model->setHorizontalHeaderLabels(headers);
  for (const auto& row : table.rows) {
    QList<QStandardItem*> items;
    for (const auto& cell : row) {
      auto* item = new QStandardItem;
      if (const auto* n = std::get_if<int64_t>(&cell)) {
        item->setText(ToQ(FormatThousands(*n)));
        // The raw number is kept under Qt::UserRole next to the formatted text, so readers of the
        // model need not parse "1,234".
        item->setData(static_cast<qlonglong>(*n), Qt::UserRole);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      } else {
        item->setText(ToQ(std::get<std::string>(cell)));
      }
      item->setEditable(false);
      items << item;
    }
    model->appendRow(items);
  }
  // Column widths are fitted only after every row is in, so the widest cell of each column counts.
  grid->resizeColumnsToContents();
}

std::string ExportReportTable(TDM1& dm, const ReportTable& table, const std::string& defaultName,
                              const std::string& title) {
  namespace fs = std::filesystem;
  // Errors from creating the folder land in ec and are not checked; the file dialog still opens on
  // that path.
  const fs::path folder = dm.session().programFolder / "EXPDATA";
  std::error_code ec;
  fs::create_directories(folder, ec);
  UiPrompter& prompter = ActivePrompter();
  const std::string file = prompter.ChooseFile(UiPrompter::FileMode::Save, title, folder.string(), defaultName);
  // An empty choice means the user cancelled: nothing is written, no message is shown, and "" is
  // returned.
  if (file.empty()) return {};
  try {
    const fs::path path(file);
    // Only the exact extensions .xlsx and .XLSX select XLSX; mixed case such as .Xlsx, or any
    // other extension, writes CSV.
    if (path.extension() == ".xlsx" || path.extension() == ".XLSX")
      WriteXlsx(path, {table});
    else
      WriteCsv(path, table);
  } catch (const std::exception& e) {
    prompter.ShowMessage(e.what());
    return {};
  }
  prompter.ShowMessage("檔案已轉出：" + file);
  return file;
}

// ---- TReportListForm ------------------------------------------------------------

TReportListForm::TReportListForm(TDM1& dm, WorkMonth month, const QString& objectName, const QString& caption,
                                 QWidget* parent)
    : QDialog(parent), dm_(dm), month_(std::move(month)) {
  setObjectName(objectName);
  setWindowTitle(caption);
  setFont(MingFont(11));
  PageControl1_ = new QTabWidget(this);
  PageControl1_->setObjectName(QStringLiteral("PageControl1"));
  BitBtn1_ = new QPushButton(QStringLiteral("列印"), this);
  BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn2_ = new QPushButton(QStringLiteral("匯出CSV"), this);
  BitBtn2_->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2_->setToolTip(ExportTitle());
  BitBtn3_ = new QPushButton(QStringLiteral("離開"), this);
  BitBtn3_->setObjectName(QStringLiteral("BitBtn3"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1_, BitBtn2_, BitBtn3_}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1_, 1);
  layout->addLayout(buttons);
  FitToScreen(this, QSize(1100, 700));
  connect(BitBtn1_, &QPushButton::clicked, this, &TReportListForm::PrintClick);
  connect(BitBtn2_, &QPushButton::clicked, this, &TReportListForm::ExportClick);
  connect(BitBtn3_, &QPushButton::clicked, this, &QDialog::accept);
}

void TReportListForm::BuildTabs() {
  // Tabs are added for categories "1" to "3" in order, so tab index i always holds category i + 1;
  // CurrentKind and SetCurrentKind depend on that mapping.
  for (int k = 1; k <= 3; ++k) {
    const std::string kind = std::to_string(k);
    auto* tab = new QWidget(PageControl1_);
    tab->setObjectName(QStringLiteral("TabSheet%1").arg(k));
    auto* layout = new QVBoxLayout(tab);
    auto* header = new QLabel(HeaderLine(kind), tab);
    header->setObjectName(QStringLiteral("lblHeader%1").arg(k));
    // The header label is hidden when HeaderLine returns an empty string, which is the default.
    header->setVisible(!header->text().isEmpty());
    layout->addWidget(header);
    // Grid numbering restarts at 1 on each tab: the second grid of tab 2 is named grdList2_2.
    int i = 1;
    for (const ReportTable& t : GridTables(kind)) {
      QTableView* grid = MakeReportGrid(tab, QStringLiteral("grdList%1_%2").arg(k).arg(i++));
      FillReportGrid(grid, t);
      layout->addWidget(grid, 1);
    }
    auto* footer = new QLabel(FooterLines(kind).join(QLatin1Char('\n')), tab);
    footer->setObjectName(QStringLiteral("lblFooter%1").arg(k));
    layout->addWidget(footer);
    PageControl1_->addTab(tab, ToQ(CategoryTabText(kind)));
  }
}

std::string TReportListForm::CurrentKind() const {
  return std::to_string(PageControl1_->currentIndex() + 1);
}

void TReportListForm::SetCurrentKind(const std::string& kind) {
  // atoi returns 0 for non-numeric text, and the clamp then selects the first tab; "3" selects
  // index 2.
  PageControl1_->setCurrentIndex(std::max(0, std::atoi(kind.c_str()) - 1));
}

std::string TReportListForm::ExportName(const std::string& kind) const {
  // The default name ends in ".csv", so the export writes CSV unless the user types an .xlsx name.
  return objectName().toStdString() + "_" + month_.text() + "_" + kind + ".csv";
}

void TReportListForm::PrintClick() {
  const std::string kind = CurrentKind();
  // A new document is built from PrintSections on every click, so the preview reflects the models
  // as they are at that moment.
  TableDocument doc(PrintSections(kind), PrintOrientation());
  ReportOutput::Preview(doc, this, PrintTitle());
}

void TReportListForm::ExportClick() {
  const std::string kind = CurrentKind();
  // The current tab's export table goes through WithCategoryColumn before writing; the returned
  // file name is not used here.
  ExportReportTable(dm_, WithCategoryColumn(ExportTable(kind), kind), ExportName(kind), ExportTitle().toStdString());
}

}  // namespace wm
