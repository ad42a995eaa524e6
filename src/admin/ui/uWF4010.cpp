/*
 * TWF4010Frm asks for an ROC date, checks it, runs a modal TWF4011Frm for that date and then
 * closes itself. TWF4011Frm loads the salary-point kind texts once, builds three tabs, each with
 * its own table view and model, and queries only the current tab's kind: once at construction and
 * again on every tab change. Each query replaces view_, so view_ and the two validity edits always
 * describe the last tab loaded. Printing previews view_, which means only that one tab is printed.
 */
#include "admin/ui/uWF4010.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>

#include "admin/ui/SalaryTableDocument.h"
#include "ui/DialogPrompter.h"
#include "ui/Help.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"
#include "common/RocDate.h"
#include "ui/ReportRender.h"
#include "store/Db.h"
#include "store/TDM1.h"

namespace wm {

namespace fs = std::filesystem;

namespace {

// Only a seven-character date is split into a three-digit year, a two-digit month and a two-digit
// day, so "1120701" becomes "112年07月01日". Any other length is shown as it is, including the empty
// string left when the latest-start lookup throws.
QString YearMonthDay(const std::string& date) {
  if (date.size() != 7) return QString::fromStdString(date);
  return QString::fromStdString(date.substr(0, 3) + "年" + date.substr(3, 2) + "月" + date.substr(5, 2) + "日");
}

// Auto-default is switched off so that a button never becomes the default just because it has the
// focus, and so it cannot take the Enter key from the edits.
QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setMinimumHeight(32);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// ---- TWF4010Frm ----------------------------------------------------------------

TWF4010Frm::TWF4010Frm(TDM1& dm, QWidget* parent) : QWidget(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF4010Frm"));
  setWindowTitle(QStringLiteral("俸﹝薪﹞點及繳費對照表查詢作業<<WF4010Frm>>"));
  setFont(MingFont(12));

  auto* caption = new QLabel(windowTitle(), this);
  caption->setObjectName(QStringLiteral("lblCaption"));
  caption->setFont(MingFont(16, true));
  caption->setStyleSheet(QStringLiteral("color: navy;"));

  MaskEdit1_ = new RocDateEdit(RocDateEdit::Format::Date, this);
  MaskEdit1_->setObjectName(QStringLiteral("MaskEdit1"));
  // The filter lets Return or Enter in the date edit act as the confirm button (see eventFilter).
  MaskEdit1_->installEventFilter(this);
  std::string latest;
  // A failed lookup is ignored on purpose: latest stays empty and the label shows nothing.
  try {
    latest = dm_.LatestSalaryTableStart();
  } catch (const std::exception&) {
  }
  lblLatest_ = new QLabel(YearMonthDay(latest), this);
  lblLatest_->setObjectName(QStringLiteral("lblLatest"));

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("輸入查詢日期:"), this), 0, 0, Qt::AlignRight);
  grid->addWidget(MaskEdit1_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("上次調整起始日期:"), this), 1, 0, Qt::AlignRight);
  grid->addWidget(lblLatest_, 1, 1);

  BitBtn1_ = Button(this, "BitBtn1", "確定");
  BitBtn2_ = Button(this, "BitBtn2", "取消");
  BitBtn3_ = Button(this, "BitBtn3", "說明");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1_, BitBtn2_, BitBtn3_}) buttons->addWidget(b);
  buttons->addStretch(1);

  auto* middle = new QHBoxLayout;
  middle->addStretch(1);
  middle->addLayout(grid);
  middle->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addStretch(1);
  layout->addLayout(middle);
  layout->addSpacing(20);
  layout->addLayout(buttons);
  layout->addStretch(2);

  connect(BitBtn1_, &QPushButton::clicked, this, &TWF4010Frm::BitBtn1Click);
  connect(BitBtn2_, &QPushButton::clicked, this, &QWidget::close);
  connect(BitBtn3_, &QPushButton::clicked, this, &TWF4010Frm::BitBtn3Click);
  // Focusing the form puts the cursor in the date edit.
  setFocusProxy(MaskEdit1_);
}

bool TWF4010Frm::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses in the date edit are consumed here, and only Return and Enter. All other
  // events go to the base filter.
  if (watched == MaskEdit1_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      BitBtn1Click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TWF4010Frm::BitBtn1Click() {
  // An empty value means nothing was entered. That case gets its own error, separate from the
  // validity check below.
  const std::string date = MaskEdit1_->Value();
  if (date.empty()) {
    ActivePrompter().ShowError("錯誤", msg::kEnterQueryDate);
    MaskEdit1_->setFocus();
    return;
  }
  // IsValidRocDate reports its own message through the prompter it is given, so this branch only
  // returns the focus to the edit.
  if (!IsValidRocDate(date, &ActivePrompter())) {
    MaskEdit1_->setFocus();
    return;
  }
  // The modal dialog runs a nested event loop. If this form is deleted during that loop, self
  // becomes null and the close at the end is skipped.
  QPointer<TWF4010Frm> self(this);
  try {
    // The dialog's constructor already queries the first tab. An exception from that query, or
    // from any later one while the dialog runs, becomes a message, and the form still closes
    // afterwards.
    TWF4011Frm table(dm_, date, this);
    ActivePrompter().RunDialog(table);
  } catch (const std::exception& e) {
    ActivePrompter().ShowMessage(e.what());
  }
  if (self) close();
}

void TWF4010Frm::BitBtn3Click() {
  OpenHelpPage(dm_.session(), this);
}

// ---- TWF4011Frm ----------------------------------------------------------------

TWF4011Frm::TWF4011Frm(TDM1& dm, std::string date, QWidget* parent) : QDialog(parent), dm_(dm), date_(std::move(date)) {
  setObjectName(QStringLiteral("WF4011Frm"));
  setWindowTitle(QStringLiteral("俸﹝薪﹞點及繳費對照表查詢作業<<WF4011Frm>>"));
  setFont(MingFont(11));
  resize(1200, 640);

  // the texts of the salary-point kinds: the open agency's code table, else the template's
  if (dm_.Database1().IsOpen()) {
    // The open agency database takes precedence. If none is open, the read-only template file in
    // the program folder is used. If neither exists, texts_ keeps its default value.
    texts_ = LevkTextsFrom(dm_.Database1());
  } else if (fs::exists(dm_.session().programFolder / "winmirl.db")) {
    Db keyn((dm_.session().programFolder / "winmirl.db").string(), "", Db::ReadOnly);
    texts_ = LevkTextsFrom(keyn);
  }

  DBEdit1_ = new QLineEdit(this);
  DBEdit1_->setObjectName(QStringLiteral("DBEdit1"));
  DBEdit2_ = new QLineEdit(this);
  DBEdit2_->setObjectName(QStringLiteral("DBEdit2"));
  // The two edits only display the validity range of view_, so they accept no typing and no focus.
  for (QLineEdit* e : {DBEdit1_, DBEdit2_}) {
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setMaximumWidth(120);
  }
  auto* validity = new QHBoxLayout;
  validity->addWidget(new QLabel(QStringLiteral("有效日期"), this));
  validity->addWidget(DBEdit1_);
  validity->addWidget(new QLabel(QStringLiteral("至"), this));
  validity->addWidget(DBEdit2_);
  validity->addStretch(1);

  PageControl1_ = new QTabWidget(this);
  PageControl1_->setObjectName(QStringLiteral("PageControl1"));
  const char* tabs[] = {"公務人員", "教育人員", "軍職人員"};
  // Tab index i stands for identity kind i+1 (see CurrentKind). grids_ and models_ are filled in
  // the same order, so models_[index] is always the model of the tab at that index.
  for (int i = 0; i < 3; ++i) {
    auto* page = new QWidget(PageControl1_);
    page->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
    auto* grid = new QTableView(page);
    grid->setObjectName(QStringLiteral("wwDBGrid%1").arg(i + 1));
    auto* model = new QStandardItemModel(grid);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->horizontalHeader()->setStretchLastSection(true);
    auto* l = new QVBoxLayout(page);
    l->addWidget(grid);
    PageControl1_->addTab(page, QString::fromUtf8(tabs[i]));
    grids_.push_back(grid);
    models_.push_back(model);
  }

  BitBtn1_ = Button(this, "BitBtn1", "列印");
  BitBtn2_ = Button(this, "BitBtn2", "離開");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1_);
  buttons->addWidget(BitBtn2_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(validity);
  layout->addWidget(PageControl1_, 1);
  layout->addLayout(buttons);

  // The tabs already exist when this is connected, so building them triggers no reload. The
  // explicit Reload below fills the first tab.
  connect(PageControl1_, &QTabWidget::currentChanged, this, &TWF4011Frm::Reload);
  connect(BitBtn1_, &QPushButton::clicked, this, &TWF4011Frm::BitBtn1Click);
  connect(BitBtn2_, &QPushButton::clicked, this, &QDialog::reject);
  Reload();
}

std::string TWF4011Frm::CurrentKind() const {
  // For example, the third tab (軍職人員) has index 2, which gives kind "3".
  return std::to_string(PageControl1_->currentIndex() + 1);
}

void TWF4011Frm::Reload() {
  const std::string kind = CurrentKind();
  // Nothing is cached: returning to a tab queries it again.
  view_ = QuerySalaryTable(dm_.saladb(), date_, kind, texts_);
  DBEdit1_->setText(SlashDate(view_.validFrom));
  DBEdit2_->setText(SlashDate(view_.validTo));
  QStandardItemModel* model = models_[PageControl1_->currentIndex()];
  // clear() also drops the header labels, which is why they are set again right after.
  model->clear();
  QStringList headers;
  for (const std::string& h : SalaryTableHeaders(kind)) headers << QString::fromStdString(h);
  model->setHorizontalHeaderLabels(headers);
  for (const SalaryTableLine& line : view_.lines) {
    QList<QStandardItem*> items;
    const std::vector<std::string> cells = SalaryTableCells(line, kind);
    for (size_t i = 0; i < cells.size(); ++i) {
      auto* item = new QStandardItem(QString::fromStdString(cells[i]));
      // Cells that hold numbers are right-aligned. For kind "3" that starts at cell 2; for kinds
      // "1" and "2" it starts at cell 4. For example, a kind "1" row has cells 0 to 3 left-aligned
      // and the rest right-aligned.
      if (i >= (kind == "3" ? 2u : 4u)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      items << item;
    }
    model->appendRow(items);
  }
}

void TWF4011Frm::BitBtn1Click() {
  // The report is built from view_, so only the tab loaded last is printed, in landscape.
  TableDocument doc({SalaryTableSection(view_)}, QPageLayout::Landscape);
  ReportOutput::Preview(doc, this, windowTitle());
}

}  // namespace wm
