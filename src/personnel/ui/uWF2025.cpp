/*
 * Shows one person's change records in a read-only grid, lets the newest one be deleted (any row
 * once Ctrl+D is pressed), and prints the history on A4 landscape. The constructor builds the
 * columns; several of them turn codes into text through Text, which caches each kind and code pair
 * in texts_ so the database is asked once per pair. Reload re-runs the history query for idno_,
 * refreshes the name, selects the last row and re-evaluates the delete button. DeleteBtnClick
 * posts through DeleteChange, may move idno_ to the old identity number, and then reloads.
 * Document feeds both the print preview and ExportPdf.
 */
#include "personnel/ui/uWF2025.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>

#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "store/Codes.h"
#include "store/Lists.h"
#include "store/TDM1.h"
#include "ui/DbQueryModel.h"
#include "ui/DialogPrompter.h"
#include "ui/ReportRender.h"
#include "ui/SystemMessage.h"
#include "ui/WindowFit.h"

namespace wm {

using namespace code;

namespace {

// Grid columns: caption, width in characters.
struct HistColumn {
  // Read with QString::fromUtf8; the width counts digit-wide character cells.
  const char* caption;
  int width;
};
// Entries are matched to the model's columns by position, both for captions and for the width
// loop, so their order must follow the AddColumn and AddLookupColumn calls below.
constexpr HistColumn kColumns[] = {{"序號", 4},      {"作業月份", 9},    {"異動日期", 13}, {"異動別", 14},
                                   {"異動原因", 16}, {"俸點類別", 16},   {"俸點", 6},      {"身分別", 14},
                                   {"原始資料", 10}, {"原俸點類別", 14}, {"原俸點", 6},    {"備註", 60}};

}  // namespace

TWF2025Frm::TWF2025Frm(TDM1& dm, const std::string& idno, QWidget* parent) : TChangeDialog(dm, parent), idno_(idno) {
  setObjectName(QStringLiteral("WF2025Frm"));
  setWindowTitle(QStringLiteral("經歷瀏覽<<WF2025Frm>>"));

  edtIdno_ = MakeDisplay(this, "edtIdno", 120);
  edtName_ = MakeDisplay(this, "edtName", 140);
  QPushButton* ExitBtn = MakeToolButton(this, "ExitBtn", "離開");
  DeleteBtn_ = MakeToolButton(this, "DeleteBtn", "刪除");
  DeleteBtn_->setEnabled(false);
  QPushButton* SpeedButton6 = MakeToolButton(this, "SpeedButton6", "說明");
  QPushButton* SpeedButton1 = MakeToolButton(this, "SpeedButton1", "列印");
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("身分證號"), this));
  top->addWidget(edtIdno_);
  top->addWidget(new QLabel(QStringLiteral("姓名"), this));
  top->addWidget(edtName_);
  top->addStretch(1);
  for (QPushButton* b : {ExitBtn, DeleteBtn_, SpeedButton6, SpeedButton1}) top->addWidget(b);

  model_ = new DbQueryModel(this);
  // Hno is read as a number and printed back, so the cell shows no padding or stored formatting.
  model_->AddLookupColumn(QString::fromUtf8(kColumns[0].caption),
                          [](const DbQueryModel::Row& r) { return std::to_string(ValueInt(r.Get("Hno"))); });
  model_->AddColumn(QString::fromUtf8(kColumns[1].caption), "HPRDT");
  model_->AddColumn(QString::fromUtf8(kColumns[2].caption), "HDATE");
  model_->AddLookupColumn(QString::fromUtf8(kColumns[3].caption),
                          [this](const DbQueryModel::Row& r) { return Text("C3", r.Text("HUPDK")); });
  // The reason's code table depends on the change kind in HUPDK; when ReasonTable gives no table
  // for that kind, the cell stays empty.
  model_->AddLookupColumn(QString::fromUtf8(kColumns[4].caption), [this](const DbQueryModel::Row& r) {
    const char* kind = ReasonTable(r.Text("HUPDK"));
    return kind ? Text(kind, r.Text("HADDK")) : std::string();
  });
  model_->AddLookupColumn(QString::fromUtf8(kColumns[5].caption),
                          [this](const DbQueryModel::Row& r) { return Text("C8", r.Text("HLEVK")); });
  model_->AddColumn(QString::fromUtf8(kColumns[6].caption), "HLEVE");
  model_->AddLookupColumn(QString::fromUtf8(kColumns[7].caption),
                          [this](const DbQueryModel::Row& r) { return Text("C1", r.Text("HKIND")); });
  // The original value and the remark are passed through Utf8ToAnsi before display, like other
  // free-text fields on these screens.
  model_->AddLookupColumn(QString::fromUtf8(kColumns[8].caption),
                          [](const DbQueryModel::Row& r) { return Utf8ToAnsi(r.Text("Hodep")); });
  model_->AddLookupColumn(QString::fromUtf8(kColumns[9].caption),
                          [this](const DbQueryModel::Row& r) { return Text("C8", r.Text("Holek")); });
  model_->AddColumn(QString::fromUtf8(kColumns[10].caption), "Holev");
  model_->AddLookupColumn(QString::fromUtf8(kColumns[11].caption),
                          [](const DbQueryModel::Row& r) { return Utf8ToAnsi(r.Text("HNOTE")); });

  wwDBGrid1_ = new QTableView(this);
  wwDBGrid1_->setObjectName(QStringLiteral("wwDBGrid1"));
  wwDBGrid1_->setModel(model_);
  wwDBGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  wwDBGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
  wwDBGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Widths are measured from the digit '0' and floored at 4 cells, plus 12 pixels of padding; with
  // an 8-pixel digit, the 13-cell date column gets 13*8+12 = 116 pixels.
  const int charWidth = wwDBGrid1_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    wwDBGrid1_->setColumnWidth(i, std::max(kColumns[i].width, 4) * charWidth + 12);

  auto* notice =
      new Marquee(QStringLiteral("經歷瀏覽報表列印格式為A4橫印      經歷無法修改，但最後一筆經歷可刪除重做"), this);
  notice->setObjectName(QStringLiteral("Marquee1"));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(wwDBGrid1_, 1);
  layout->addWidget(notice);
  FitToScreen(this, QSize(1000, 480));

  connect(ExitBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(DeleteBtn_, &QPushButton::clicked, this, &TWF2025Frm::DeleteBtnClick);
  connect(SpeedButton6, &QPushButton::clicked, this, [this] { OpenHelpPage(dm_.session(), this); });
  connect(SpeedButton1, &QPushButton::clicked, this, &TWF2025Frm::SpeedButton1Click);
  // The delete button is re-evaluated on every change of the current row, not only after a reload.
  connect(wwDBGrid1_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TWF2025Frm::UpdateDeleteButton);
  auto* ctrlD = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
  ctrlD->setObjectName(QStringLiteral("CtrlD"));
  connect(ctrlD, &QShortcut::activated, this, &TWF2025Frm::CtrlD);

  // Called after the connections so the selection made by Reload already drives
  // UpdateDeleteButton.
  Reload();
}

// The cache key is the kind followed by the code, so "C3" with code "4" is stored under "C34". An
// empty code returns empty text without a lookup and without a cache entry.
std::string TWF2025Frm::Text(const char* kind, const std::string& code) {
  if (code.empty()) return {};
  const std::string key = std::string(kind) + code;
  auto it = texts_.find(key);
  if (it == texts_.end()) it = texts_.emplace(key, dm_.CodeText(kind, code)).first;
  return it->second;
}

void TWF2025Frm::Reload() {
  // Oldest first, as the records were entered.
  model_->SetQuery(dm_.Database1(), PersonHistoryQuery(idno_));
  model_->Reload();
  // When GetNameAndBirth finds nothing, the name field is cleared rather than keeping the previous
  // person's name.
  name_ = dm_.GetNameAndBirth(idno_).value_or(std::make_pair(std::string(), std::string())).first;
  edtIdno_->setText(Q(idno_));
  edtName_->setText(Q(name_));
  // The query lists the oldest record first, so the last row is the newest. With no rows this
  // passes -1, which SetCurrentRow ignores, leaving no current row and the delete button disabled.
  SetCurrentRow(model_->RowCount() - 1);
  UpdateDeleteButton();
}

int TWF2025Frm::CurrentRow() const {
  const QModelIndex i = wwDBGrid1_->currentIndex();
  return i.isValid() ? i.row() : -1;
}

// Out-of-range rows are ignored. Setting the current index fires currentRowChanged, and selectRow
// makes the highlight follow it.
void TWF2025Frm::SetCurrentRow(int row) {
  if (row < 0 || row >= model_->RowCount()) return;
  wwDBGrid1_->setCurrentIndex(model_->index(row, 0));
  wwDBGrid1_->selectRow(row);
}

// Without Ctrl+D, only the row whose Hno equals the row count can be deleted. With five records
// numbered 1 to 5, only Hno 5 enables the button.
void TWF2025Frm::UpdateDeleteButton() {
  const int row = CurrentRow();
  if (row < 0) {
    DeleteBtn_->setEnabled(false);
    return;
  }
  if (anyRow_) {
    DeleteBtn_->setEnabled(true);
    return;
  }
  DeleteBtn_->setEnabled(ValueInt(model_->RowAt(row).Get("Hno")) == model_->RowCount());
}

// anyRow_ is never reset, so the relaxed rule lasts until the dialog closes.
void TWF2025Frm::CtrlD() {
  anyRow_ = true;
  UpdateDeleteButton();
}

// The enabled check is repeated because this method is public and may be called without the
// button.
void TWF2025Frm::DeleteBtnClick() {
  const int row = CurrentRow();
  if (row < 0 || !DeleteBtn_->isEnabled()) return;
  // Cancel is the default answer, so pressing Enter does not delete.
  if (AskInBox(QString::fromUtf8(personnel_msg::kDeleteRecordTitle),
               QString::fromUtf8(personnel_msg::kDeleteRecordQuestion), QMessageBox::Ok | QMessageBox::Cancel,
               QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  const int hno = static_cast<int>(ValueInt(model_->RowAt(row).Get("Hno")));
  std::optional<ChangeRecord> deleted;
  // A failure is shown through Refuse and leaves idno_ and the grid as they were.
  try {
    deleted = DeleteChange(dm_.Database1(), idno_, hno);
  } catch (const std::exception& e) {
    Refuse(e.what());
    return;
  }
  // The undo of an identity-number correction takes the person back to the old number.
  if (deleted && deleted->HUPDK == change::kOther && deleted->HADDK == other::kIdNumber && !deleted->Hodep.empty())
    idno_ = deleted->Hodep;
  // When no person can be read under idno_ any more, the dialog closes as saved instead of
  // reloading.
  if (!ReadPerson(dm_.Database1(), idno_)) {
    CloseSaved();
    return;
  }
  Reload();
}

std::string TWF2025Frm::Name1() const {
  return "身分證字號: " + idno_ + "  姓名: " + name_;
}

TableDocument TWF2025Frm::Document() const {
  // Column widths on paper: the texts are mostly two-byte, the remark takes the rest.
  const std::vector<double> weights = {4, 7, 8, 10, 12, 9, 5, 9, 11, 10, 6, 20};
  // There is one section with a title and the Name1 line as its subtitle, and it takes its columns
  // and rows from the grid's model.
  return TableDocument({GridSection(*model_, QStringLiteral("人員經歷資料"), {Q(Name1())}, weights)},
                       QPageLayout::Landscape);
}

// Only std::exception is turned into false; the caller gets no message text.
bool TWF2025Frm::ExportPdf(const std::string& path) {
  try {
    ReportOutput::ExportPdf(Document(), Q(path));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The PDF is offered under the program folder's EXPDATA directory, named after the current
// identity number.
void TWF2025Frm::SpeedButton1Click() {
  const TableDocument doc = Document();
  ReportOutput::PreviewWithPdf(doc, this, QStringLiteral("經歷瀏覽"), dm_.session().programFolder / "EXPDATA",
                               idno_ + ".pdf");
}

}  // namespace wm
