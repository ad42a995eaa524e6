/*
 * Shows the depm agency table in a grid and lets the clerk pick one row, which fills five boxes:
 * code, name, government level text, address and level code. Typing a code moves the grid to the
 * first code that starts with it, and picks the row once ten characters match exactly. Typing part
 * of a name requeries the table with a LIKE filter. Three flags tie the handlers together:
 * selected_ gates OK, picking_ keeps the boxes' own setText calls from re-entering the change
 * handlers, and nameFiltered_ marks a filtered grid, so a code search reloads the full list first.
 * Each showing resets all three through showEvent and FormActivate.
 */
#include "ui/uWF2065.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/DbQueryModel.h"
#include "ui/DialogPrompter.h"
#include "ui/QtText.h"
#include "ui/SystemMessage.h"
#include "ui/WindowFit.h"
#include "common/Text.h"
#include "store/Schema.h"
#include "store/TDM1.h"

namespace wm {

namespace {
// Both queries keep the grid in code order, which the prefix search in edt1Change relies on. The
// name query binds :dname with % on both sides, so the typed text may match anywhere in the name.
const char* const kAllSql = "select * from depm order by dcode";
const char* const kByNameSql = "select * from depm where dname like :dname order by dcode";
}  // namespace

// Looks the letter up among the code table's rows of kind "C2". An unknown or empty dorga gives an
// empty string, which is then what edt3 and the grid's level column show.
std::string TWF2065Frm::GovernmentLevelText(const std::string& dorga) {
  for (const schema::CodeRow& r : schema::CodeTable()) {
    if (std::string_view(r.kind) == "C2" && dorga == r.code) return r.text;
  }
  return {};
}

TWF2065Frm::TWF2065Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2065Frm"));
  setWindowTitle(QStringLiteral("選擇機關代碼<<WF2065Frm>>"));
  setFont(MingFont(11));

  // edt3 to edt5 are created disabled because they are only ever filled from a picked row, never
  // typed into.
  auto edit = [this](const char* name, bool enabled) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromUtf8(name));
    e->setEnabled(enabled);
    return e;
  };
  edt1_ = edit("edt1", true);
  // Ten characters is the full code length that edt1Change needs before it picks a row on its own.
  edt1_->setMaxLength(10);
  edt2_ = edit("edt2", true);
  edt3_ = edit("edt3", false);
  edt4_ = edit("edt4", false);
  edt5_ = edit("edt5", false);
  edt5_->setMaximumWidth(40);

  auto* boxes = new QGridLayout;
  boxes->addWidget(new QLabel(QStringLiteral("機關代碼"), this), 0, 0, Qt::AlignRight);
  boxes->addWidget(edt1_, 0, 1);
  boxes->addWidget(new QLabel(QStringLiteral("機關名稱"), this), 0, 2, Qt::AlignRight);
  boxes->addWidget(edt2_, 0, 3, 1, 3);
  boxes->addWidget(new QLabel(QStringLiteral("政府別"), this), 1, 0, Qt::AlignRight);
  boxes->addWidget(edt3_, 1, 1);
  boxes->addWidget(new QLabel(QStringLiteral("地址"), this), 1, 2, Qt::AlignRight);
  boxes->addWidget(edt4_, 1, 3);
  boxes->addWidget(edt5_, 1, 4);
  boxes->setColumnStretch(3, 1);

  model_ = new DbQueryModel(this);
  model_->AddColumn(QStringLiteral("機關代碼"), "dcode");
  // Only the code column shows the stored value as it is. Name and address go through Utf8ToAnsi
  // for display, and the level column shows the looked-up text rather than the stored letter.
  model_->AddLookupColumn(QStringLiteral("機關名稱"),
                          [](const DbQueryModel::Row& r) { return Utf8ToAnsi(r.Text("dname")); });
  model_->AddLookupColumn(QStringLiteral("政府別"),
                          [](const DbQueryModel::Row& r) { return GovernmentLevelText(r.Text("dorga")); });
  model_->AddLookupColumn(QStringLiteral("地址"),
                          [](const DbQueryModel::Row& r) { return Utf8ToAnsi(r.Text("daddr")); });
  dbgrd1_ = new QTableView(this);
  dbgrd1_->setObjectName(QStringLiteral("dbgrd1"));
  dbgrd1_->setModel(model_);
  dbgrd1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgrd1_->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgrd1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbgrd1_->horizontalHeader()->setStretchLastSection(true);
  dbgrd1_->verticalHeader()->setDefaultSectionSize(dbgrd1_->fontMetrics().height() + 6);
  dbgrd1_->setColumnWidth(0, 110);
  dbgrd1_->setColumnWidth(1, 260);
  dbgrd1_->setColumnWidth(2, 110);

  BitBtn1_ = new QPushButton(QStringLiteral("確定"), this);
  BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1_->setDefault(true);
  BitBtn2_ = new QPushButton(QStringLiteral("離開"), this);
  BitBtn2_->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1_);
  buttons->addWidget(BitBtn2_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(boxes);
  layout->addWidget(dbgrd1_, 1);
  layout->addLayout(buttons);
  FitToScreen(this, QSize(760, 520));

  // textChanged also fires on programmatic setText, which is why FillFromRow raises picking_ while
  // it writes the boxes.
  connect(edt1_, &QLineEdit::textChanged, this, &TWF2065Frm::edt1Change);
  connect(edt2_, &QLineEdit::textChanged, this, &TWF2065Frm::edt2Change);
  connect(dbgrd1_, &QTableView::clicked, this, [this](const QModelIndex& i) { dbgrd1CellClick(i.row()); });
  connect(BitBtn1_, &QPushButton::clicked, this, &TWF2065Frm::BitBtn1Click);
  // Leaving rejects the dialog without touching the boxes or selected_.
  connect(BitBtn2_, &QPushButton::clicked, this, &QDialog::reject);
  edt1_->installEventFilter(this);
  edt2_->installEventFilter(this);
}

// OK is accepted only while selected_ is set, and typing in either search box clears it unless an
// exact code is picked again. After OK, these accessors therefore return the picked row as
// FillFromRow wrote it.
std::string TWF2065Frm::Code() const {
  return edt1_->text().toStdString();
}
std::string TWF2065Frm::Name() const {
  return edt2_->text().toStdString();
}
std::string TWF2065Frm::LevelText() const {
  return edt3_->text().toStdString();
}
std::string TWF2065Frm::Address() const {
  return edt4_->text().toStdString();
}
std::string TWF2065Frm::LevelCode() const {
  return edt5_->text().toStdString();
}

void TWF2065Frm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

// Every showing starts from the whole list, scrolled to the first row with nothing picked.
// picking_ is cleared last.
void TWF2065Frm::FormActivate() {
  selected_ = false;
  LoadAll();
  MoveTo(0);
  picking_ = false;
}

void TWF2065Frm::LoadAll() {
  model_->SetQuery(dm_.depmdb(), kAllSql);
  model_->Reload();
  nameFiltered_ = false;
}

// An out-of-range row is ignored. With an empty result (RowCount 0), MoveTo(0) leaves the grid
// unselected.
void TWF2065Frm::MoveTo(int row) {
  if (row < 0 || row >= model_->RowCount()) return;
  dbgrd1_->selectRow(row);
  dbgrd1_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtTop);
}

void TWF2065Frm::ClearBoxes() {
  for (QLineEdit* e : {edt1_, edt2_, edt3_, edt4_, edt5_}) {
    // Signals are blocked so that clearing edt1 or edt2 does not run edt1Change or edt2Change,
    // which would reload or requery the grid.
    QSignalBlocker block(e);
    e->clear();
  }
}

void TWF2065Frm::FillFromRow(int row) {
  // Saves picking_ and restores it afterwards, so a caller that already set it, such as
  // dbgrd1CellClick, keeps it set.
  const bool was = picking_;
  picking_ = true;
  // edt1 is written only when it differs from the row's code. When called from edt1Change the two
  // already match, so the typed text is left as it is.
  if (edt1_->text() != Q(model_->FieldText(row, "dcode"))) edt1_->setText(Q(model_->FieldText(row, "dcode")));
  edt2_->setText(Q(Utf8ToAnsi(model_->FieldText(row, "dname"))));
  edt3_->setText(Q(GovernmentLevelText(model_->FieldText(row, "dorga"))));
  edt4_->setText(Q(Utf8ToAnsi(model_->FieldText(row, "daddr"))));
  edt5_->setText(Q(model_->FieldText(row, "dorga")));
  picking_ = was;
}

// Example: the clerk types "A1" after filtering by name. The other boxes are cleared, the full
// list is reloaded, and the grid moves to the first code starting with "A1". Nothing is picked
// until all ten characters equal a stored code.
void TWF2065Frm::edt1Change() {
  if (picking_) return;
  // a code is searched in the whole list, whatever name was typed before
  for (QLineEdit* e : {edt2_, edt3_, edt4_, edt5_}) {
    QSignalBlocker block(e);
    e->clear();
  }
  if (nameFiltered_) LoadAll();
  selected_ = false;
  const std::string text = edt1_->text().toStdString();
  // Text longer than a code cannot match one, so it searches nothing.
  if (text.size() > 10) return;
  const int row = model_->FindPrefix("dcode", text);
  // When no code starts with the text, the grid stays where it was and nothing is picked.
  if (row < 0) return;
  MoveTo(row);
  if (text.size() == 10 && model_->FieldText(row, "dcode") == text) {
    FillFromRow(row);
    selected_ = true;
  }
}

// Each keystroke requeries the table. An empty box binds "%%", which matches every non-null name.
// The box text is converted back with AnsiToUtf8 to match the stored form. The other boxes are
// left as they are, but OK is refused until a row is picked again.
void TWF2065Frm::edt2Change() {
  if (picking_) return;
  selected_ = false;
  model_->SetQuery(dm_.depmdb(), kByNameSql, {{":dname", "%" + AnsiToUtf8(edt2_->text().toStdString()) + "%"}});
  model_->Reload();
  nameFiltered_ = true;
  MoveTo(0);
}

void TWF2065Frm::dbgrd1CellClick(int row) {
  if (row < 0 || row >= model_->RowCount()) return;
  // picking_ stays set after the click. A later Tab or Backtab into a search box therefore counts
  // as a restart in eventFilter.
  picking_ = true;
  FillFromRow(row);
  selected_ = true;
}

bool TWF2065Frm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edt1_ || watched == edt2_) {
    // Clicking into the code or name box starts a new search (so does
    // tabbing into it after a row was picked). The choice is dropped with
    // the boxes, so that OK cannot return empty boxes.
    bool restart = event->type() == QEvent::MouseButtonPress;
    // Focus arriving by Tab restarts only after a pick. Plain focus changes and focus arriving
    // before any pick keep the boxes.
    if (event->type() == QEvent::FocusIn && picking_) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      restart = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    }
    if (restart) {
      ClearBoxes();
      selected_ = false;
      picking_ = false;
    }
  }
  // The event is always passed on, so the click or focus still reaches the box after the reset.
  return QDialog::eventFilter(watched, event);
}

// Without a pick, OK shows the message and the dialog stays open.
void TWF2065Frm::BitBtn1Click() {
  if (selected_) {
    accept();
    return;
  }
  ActivePrompter().ShowMessage("機關資料有誤!請重新選擇機關");
}

}  // namespace wm

// Its meta-object code in its own object file, so that a program takes only
// the parts of the kit it uses.
#include "moc_uWF2065.cpp"
