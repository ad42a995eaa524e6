/*
 * Shows one case's event history in a read-only grid, prints it, and deletes events. The model
 * reads CaseEventsQuery for the case's ID and number; most columns are lookup columns turning
 * codes into texts, with code-table texts cached in texts_. Deleting is allowed only on the row
 * whose HNO equals the row count, unless Ctrl+D has unlocked every row. After a delete the dialog
 * closes when DeleteCaseEventAndRefresh reports the case removed or the list window now shows
 * another person; otherwise it reloads. Preview and ExportPdf render the same TableDocument.
 */
#include "personnel/ui/uWF3025.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>

#include "ui/DbQueryModel.h"
#include "ui/ReportRender.h"
#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"
#include "ui/WindowFit.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "personnel/ui/uWF3020.h"
#include "store/Lists.h"
#include "store/TDM1.h"

namespace wm {

namespace {

// A column caption and its grid width in digit widths.
struct CaseColumn {
  const char* caption;
  int width;
};
// Entry i is both the caption of model column i and the width given to grid column i, so the order
// must match the order of the AddColumn calls.
constexpr CaseColumn kColumns[] = {{"序號", 4},       {"作業月份", 9},  {"異動日期", 13}, {"異動別", 14},
                                   {"異動原因", 6},   {"俸點類別", 16}, {"俸點", 6},      {"身分別", 10},
                                   {"異動原因1", 21}, {"備註", 60}};

}  // namespace

TWF3025Frm::TWF3025Frm(TDM1& dm, const CaseRecord& c, QWidget* parent) : TChangeDialog(dm, parent), case_(c) {
  setObjectName(QStringLiteral("WF3025Frm"));
  setWindowTitle(QStringLiteral("自繳經歷瀏覽<<WF3025Frm>>"));

  QLineEdit* edtIdno = MakeDisplay(this, "edtIdno", 120);
  QLineEdit* edtName = MakeDisplay(this, "edtName", 140);
  QLineEdit* edtSn = MakeDisplay(this, "edtSn", 200);
  edtIdno->setText(Q(case_.IDNO));
  edtName->setText(Q(Utf8ToAnsi(case_.NAME)));
  edtSn->setText(Q(case_.SN));
  QPushButton* ExitBtn = MakeToolButton(this, "ExitBtn", "離開");
  DeleteBtn_ = MakeToolButton(this, "DeleteBtn", "刪除");
  DeleteBtn_->setEnabled(false);
  QPushButton* SpeedButton6 = MakeToolButton(this, "SpeedButton6", "說明");
  QPushButton* SpeedButton1 = MakeToolButton(this, "SpeedButton1", "列印");
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("身分證號"), this));
  top->addWidget(edtIdno);
  top->addWidget(new QLabel(QStringLiteral("姓名"), this));
  top->addWidget(edtName);
  top->addWidget(new QLabel(QStringLiteral("案別序號"), this));
  top->addWidget(edtSn);
  top->addStretch(1);
  for (QPushButton* b : {ExitBtn, DeleteBtn_, SpeedButton6, SpeedButton1}) top->addWidget(b);

  model_ = new DbQueryModel(this);
  // HNO is shown as its integer value.
  model_->AddLookupColumn(QString::fromUtf8(kColumns[0].caption),
                          [](const DbQueryModel::Row& r) { return std::to_string(ValueInt(r.Get("HNO"))); });
  model_->AddColumn(QString::fromUtf8(kColumns[1].caption), "HPRDT");
  model_->AddColumn(QString::fromUtf8(kColumns[2].caption), "HDATE");
  model_->AddLookupColumn(QString::fromUtf8(kColumns[3].caption),
                          [](const DbQueryModel::Row&) { return std::string(msg::kParentalSelfPayment); });
  model_->AddLookupColumn(QString::fromUtf8(kColumns[4].caption),
                          [](const DbQueryModel::Row& r) { return CaseEventText(r.Text("HADDK")); });
  model_->AddLookupColumn(QString::fromUtf8(kColumns[5].caption),
                          [this](const DbQueryModel::Row& r) { return Text("C8", r.Text("HLEVK")); });
  model_->AddColumn(QString::fromUtf8(kColumns[6].caption), "HLEVE");
  model_->AddLookupColumn(QString::fromUtf8(kColumns[7].caption),
                          [this](const DbQueryModel::Row& r) { return Text("C1", r.Text("HKIND")); });
  model_->AddLookupColumn(QString::fromUtf8(kColumns[8].caption),
                          [](const DbQueryModel::Row& r) { return CaseReasonText(r.Text("HADK1")); });
  model_->AddLookupColumn(QString::fromUtf8(kColumns[9].caption),
                          [](const DbQueryModel::Row& r) { return Utf8ToAnsi(r.Text("HNOTE")); });

  wwDBGrid1_ = new QTableView(this);
  wwDBGrid1_->setObjectName(QStringLiteral("wwDBGrid1"));
  wwDBGrid1_->setModel(model_);
  wwDBGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  wwDBGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
  wwDBGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
  FitToScreen(this, QSize(1100, 480));

  connect(ExitBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(DeleteBtn_, &QPushButton::clicked, this, &TWF3025Frm::DeleteBtnClick);
  connect(SpeedButton6, &QPushButton::clicked, this, [this] { OpenHelpPage(dm_.session(), this); });
  connect(SpeedButton1, &QPushButton::clicked, this, &TWF3025Frm::SpeedButton1Click);
  // The delete button is judged again on each change of current row.
  connect(wwDBGrid1_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TWF3025Frm::UpdateDeleteButton);
  auto* ctrlD = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
  ctrlD->setObjectName(QStringLiteral("CtrlD"));
  connect(ctrlD, &QShortcut::activated, this, &TWF3025Frm::CtrlD);

  // Reload runs last, once the model, grid and button exist.
  Reload();
}

std::string TWF3025Frm::Text(const char* kind, const std::string& code) {
  // An empty code gives an empty text without a lookup.
  if (code.empty()) return {};
  // The key joins table and code, for example "C8" and "3" give "C83"; each text is looked up once
  // and kept for the life of the dialog, reloads included.
  const std::string key = std::string(kind) + code;
  auto it = texts_.find(key);
  if (it == texts_.end()) it = texts_.emplace(key, dm_.CodeText(kind, code)).first;
  return it->second;
}

void TWF3025Frm::Reload() {
  model_->SetQuery(dm_.Database1(), CaseEventsQuery(case_.IDNO, case_.SN));
  model_->Reload();
  // The last row is made current, as by default only the last event can be deleted; with no rows
  // SetCurrentRow does nothing.
  SetCurrentRow(model_->RowCount() - 1);
  UpdateDeleteButton();
}

int TWF3025Frm::CurrentRow() const {
  const QModelIndex i = wwDBGrid1_->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TWF3025Frm::SetCurrentRow(int row) {
  // Out-of-range rows, -1 from an empty model among them, are ignored.
  if (row < 0 || row >= model_->RowCount()) return;
  wwDBGrid1_->setCurrentIndex(model_->index(row, 0));
  wwDBGrid1_->selectRow(row);
}

void TWF3025Frm::UpdateDeleteButton() {
  const int row = CurrentRow();
  if (row < 0) {
    DeleteBtn_->setEnabled(false);
    return;
  }
  // With 5 rows, a current row whose HNO is 5 enables delete and one with HNO 3 does not, unless
  // Ctrl+D has set anyRow_.
  DeleteBtn_->setEnabled(anyRow_ || ValueInt(model_->RowAt(row).Get("HNO")) == model_->RowCount());
}

void TWF3025Frm::CtrlD() {
  // anyRow_ stays set for the rest of the dialog's life.
  anyRow_ = true;
  UpdateDeleteButton();
}

void TWF3025Frm::DeleteBtnClick() {
  const int row = CurrentRow();
  // The enabled state is checked again, so a direct call cannot delete a row the button does not
  // allow.
  if (row < 0 || !DeleteBtn_->isEnabled()) return;
  if (AskInBox(QString::fromUtf8(personnel_msg::kDeleteRecordTitle),
               QString::fromUtf8(personnel_msg::kDeleteRecordQuestion), QMessageBox::Ok | QMessageBox::Cancel,
               QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  // The event number is read from the row before the delete.
  const int hno = static_cast<int>(ValueInt(model_->RowAt(row).Get("HNO")));
  try {
    removed_ = DeleteCaseEventAndRefresh(dm_, case_.SN, hno);
  } catch (const std::exception& e) {
    Refuse(e.what());
    return;
  }
  // When the case itself was removed, there is nothing left to show and the dialog closes.
  if (removed_) {
    CloseSaved();
    return;
  }
  // The list window has moved on to another person: nothing more to show here.
  if (TWF3020Frm* list = TWF3020Frm::Instance()) {
    // The list is read again, keeping this case current if it still exists.
    list->Reopen(case_.SN);
    std::optional<CaseRecord> current = list->CurrentCase();
    if (current && current->IDNO != case_.IDNO) {
      CloseSaved();
      return;
    }
  }
  // Otherwise the history is read again and the new last row is selected.
  Reload();
}

std::string TWF3025Frm::Name1() const {
  // The heading line of the printout; the name is used as stored, without the Utf8ToAnsi used for
  // the edit boxes.
  return "身分證字號: " + case_.IDNO + "  姓名: " + case_.NAME + "  案別序號: " + case_.SN;
}

TableDocument TWF3025Frm::Document() const {
  // Column widths on paper: the texts are mostly two-byte, the remark takes the rest.
  const std::vector<double> weights = {4, 7, 8, 12, 6, 10, 5, 8, 12, 20};
  return TableDocument({GridSection(*model_, QStringLiteral("育嬰全額自繳經歷資料"), {Q(Name1())}, weights)},
                       QPageLayout::Landscape);
}

bool TWF3025Frm::ExportPdf(const std::string& path) {
  try {
    ReportOutput::ExportPdf(Document(), Q(path));
  } catch (const std::exception&) {
    // Any failure is reported only as false, with no message.
    return false;
  }
  return true;
}

void TWF3025Frm::SpeedButton1Click() {
  const TableDocument doc = Document();
  // The preview also writes a PDF named after the case number, as case number followed by ".pdf",
  // into EXPDATA under the program folder.
  ReportOutput::PreviewWithPdf(doc, this, QStringLiteral("自繳經歷瀏覽"), dm_.session().programFolder / "EXPDATA",
                               case_.SN + ".pdf");
}

}  // namespace wm
