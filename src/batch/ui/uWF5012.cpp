/*
 * Runs the batch transfer in. The user gives a password, then picks a file, which OpenTransferFile
 * opens into file_. ShowRows lists that file's rows with an unticked first column. Clicks and the
 * all/none buttons change the ticks; itemChanged then highlights the row and refreshes the counts.
 * ImportClick collects the ticked ID numbers and passes them with the entered month to
 * RunTransferIn. file_ is the shared state: while it is empty the list panel is disabled and
 * import does nothing, and it is reset when an open starts and after each successful import.
 */
#include "batch/ui/uWF5012.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "batch/Appraisal.h"
#include "personnel/PersonnelOps.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/MenuButtons.h"
#include "ui/MonthField.h"
#include "ui/QtText.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"
#include "ui/uProgress.h"

namespace wm {

namespace {
// setAutoDefault(false) keeps the button from becoming the dialog's default, so pressing Enter in
// a field does not click it.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setAutoDefault(false);
  return b;
}
}  // namespace

TWF5012Frm::TWF5012Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF5012Frm"));
  setWindowTitle(QStringLiteral("整批調入作業<<WF5012Frm>>"));
  setFont(MingFont(12));
  MaskEdit2_ = new RocDateEdit(RocDateEdit::Format::Month, this);
  MaskEdit2_->setObjectName(QStringLiteral("MaskEdit2"));
  MaskEdit2_->SetValue(dm_.session().MonthText());
  edt3_ = new QLineEdit(this);
  edt3_->setObjectName(QStringLiteral("edt3"));
  edt3_->setReadOnly(true);
  edt4_ = new QLineEdit(this);
  edt4_->setObjectName(QStringLiteral("edt4"));
  edt4_->setEchoMode(QLineEdit::Password);
  edt4_->setToolTip(QStringLiteral("(請向原機關索取密碼)"));
  auto* btn8 = Button(this, "btn8", "顯示密碼");
  // The echo mode and the caption flip together, and the caption names the next action, so a
  // visible password shows the hide caption.
  connect(btn8, &QPushButton::clicked, this, [this, btn8] {
    const bool hidden = edt4_->echoMode() == QLineEdit::Password;
    edt4_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    btn8->setText(hidden ? QStringLiteral("隱藏密碼") : QStringLiteral("顯示密碼"));
  });
  auto* open = Button(this, "btnOpen", "開啟匯入檔");
  connect(open, &QPushButton::clicked, this, [this] { OpenClick(); });

  listPanel_ = new QWidget(this);
  listPanel_->setObjectName(QStringLiteral("Panel1"));
  // Column 0 holds only the tick state; ImportClick reads the ID number back from column 1.
  model_ = new QStandardItemModel(0, 4, this);
  model_->setHorizontalHeaderLabels(
      {QStringLiteral("選取"), QStringLiteral("身分證統號"), QStringLiteral("姓名"), QStringLiteral("俸點")});
  wdbgrd2_ = new QTableView(listPanel_);
  wdbgrd2_->setObjectName(QStringLiteral("wdbgrd2"));
  wdbgrd2_->setModel(model_);
  // The view never edits, and the tick items are not user-checkable, so ticks change only through
  // the click handler below and SetAll.
  wdbgrd2_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  wdbgrd2_->setSelectionBehavior(QAbstractItemView::SelectRows);
  wdbgrd2_->verticalHeader()->hide();
  wdbgrd2_->horizontalHeader()->setStretchLastSection(true);
  connect(wdbgrd2_, &QTableView::clicked, this, [this](const QModelIndex& i) {
    if (i.column() != 0) return;
    QStandardItem* tick = model_->item(i.row(), 0);
    tick->setCheckState(tick->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  // Reacts to every check-state change, from a click or from SetAll: it colours all cells of that
  // row yellow when ticked, clears them otherwise, and recounts.
  connect(model_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
    if (item->column() != 0) return;
    const bool on = item->checkState() == Qt::Checked;
    for (int c = 0; c < model_->columnCount(); ++c)
      if (QStandardItem* i = model_->item(item->row(), c)) i->setBackground(on ? QBrush(Qt::yellow) : QBrush());
    ShowCounts();
  });
  lblTotal_ = new QLabel(listPanel_);
  lblTotal_->setObjectName(QStringLiteral("lblTotal"));
  lblSelected_ = new QLabel(listPanel_);
  lblSelected_->setObjectName(QStringLiteral("lblSelected"));
  auto* BitBtn1 = Button(listPanel_, "BitBtn1", "匯入");
  auto* BitBtn4 = Button(listPanel_, "BitBtn4", "全選");
  auto* BitBtn5 = Button(listPanel_, "BitBtn5", "全清");
  connect(BitBtn1, &QPushButton::clicked, this, [this] { ImportClick(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { SetAll(true); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { SetAll(false); });
  auto* side = new QVBoxLayout;
  side->addWidget(lblTotal_);
  side->addWidget(lblSelected_);
  side->addStretch(1);
  for (QPushButton* b : {BitBtn1, BitBtn4, BitBtn5}) side->addWidget(b);
  auto* panel = new QHBoxLayout(listPanel_);
  panel->addWidget(wdbgrd2_, 3);
  panel->addLayout(side, 1);
  // Disabled until ShowRows finds an open file.
  listPanel_->setEnabled(false);

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral("作業月份")), 0, 0, Qt::AlignRight);
  form->addWidget(MaskEdit2_, 0, 1);
  form->addWidget(new QLabel(QStringLiteral("請輸入匯入檔密碼")), 1, 0, Qt::AlignRight);
  form->addWidget(edt4_, 1, 1);
  form->addWidget(btn8, 1, 2);
  form->addWidget(new QLabel(QStringLiteral("(請向原機關索取密碼)")), 1, 3);
  form->addWidget(new QLabel(QStringLiteral("請輸入匯入檔名及路徑")), 2, 0, Qt::AlignRight);
  form->addWidget(edt3_, 2, 1, 1, 2);
  form->addWidget(open, 2, 3);
  auto* exit = Button(this, "BitBtn2", "離開");
  auto* help = Button(this, "BitBtn3", "說明");
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { OpenHelpPage(dm_.session(), this); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(exit);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(listPanel_, 1);
  layout->addLayout(buttons);
  resize(900, 600);
}

// Counts by scanning column 0 of every row, so the result always matches the ticks on screen.
int TWF5012Frm::Selected() const {
  int n = 0;
  for (int r = 0; r < model_->rowCount(); ++r)
    if (model_->item(r, 0)->checkState() == Qt::Checked) ++n;
  return n;
}

void TWF5012Frm::ShowCounts() {
  lblTotal_->setText(QStringLiteral("總人數： %1 人").arg(model_->rowCount()));
  lblSelected_->setText(QStringLiteral("目前選取：%1 人").arg(Selected()));
}

void TWF5012Frm::ShowRows() {
  // The model is rebuilt from file_ each time, so all earlier ticks are lost.
  model_->removeRows(0, model_->rowCount());
  if (file_) {
    for (const TransferRow& r : file_->rows) {
      auto* tick = new QStandardItem;
      tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);  // ticked by a click in the cell
      tick->setCheckState(Qt::Unchecked);
      model_->appendRow(
          {tick, new QStandardItem(Q(r.HIDNO)), new QStandardItem(Q(r.Pname)), new QStandardItem(Q(r.HLEVE))});
    }
  }
  // The panel is enabled exactly when a file is open, so an empty or failed open leaves the
  // buttons unusable.
  listPanel_->setEnabled(file_.has_value());
  ShowCounts();
}

void TWF5012Frm::SetAll(bool on) {
  for (int r = 0; r < model_->rowCount(); ++r) model_->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  ShowCounts();
}

void TWF5012Frm::OpenClick() {
  UiPrompter& prompter = ActivePrompter();
  // The old file and its list are dropped before anything else, so a cancelled or failed open
  // leaves nothing to import.
  file_.reset();
  ShowRows();
  const std::string password = S(edt4_->text());
  // Without a password the file chooser is not shown at all, and the cursor goes back to the
  // password field.
  if (password.empty()) {
    prompter.ShowMessage(transfer_msg::kEnterPasswordFirst);
    edt4_->setFocus();
    edt4_->selectAll();
    return;
  }
  const std::string path =
      prompter.ChooseFile(UiPrompter::FileMode::Open, "請輸入匯入檔名及路徑", DefaultFileFolder(), "");
  // An empty path means the chooser was cancelled; the list stays empty.
  if (path.empty()) return;
  try {
    file_ = OpenTransferFile(dm_, path, password);
  } catch (const UserError& e) {
    edt3_->clear();
    prompter.ShowMessage(e.what());
    return;
  }
  edt3_->setText(Q(path));
  ShowRows();
}

void TWF5012Frm::ImportClick() {
  UiPrompter& prompter = ActivePrompter();
  if (!file_) return;
  std::set<std::string> chosen;
  for (int r = 0; r < model_->rowCount(); ++r)
    if (model_->item(r, 0)->checkState() == Qt::Checked) chosen.insert(S(model_->item(r, 1)->text()));
  // Nothing ticked ends the import silently, without a message.
  if (chosen.empty()) return;
  const std::optional<WorkMonth> month = EnteredMonthOf(*MaskEdit2_, prompter, dm_.session().GetClock()).month;
  if (!month) {
    MaskEdit2_->setFocus();
    return;
  }
  // The question comes only after the file, the ticks and the month have all passed their checks.
  if (!prompter.AskYesNo(transfer_msg::kConfirmIn)) return;
  TransferInRun run;
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TProgressFrm progress(this);
    try {
      run = RunTransferIn(dm_, *file_, *month, chosen, progress);
    } catch (const FieldRefusal& e) {
      QApplication::restoreOverrideCursor();
      MaskEdit2_->setFocus();
      prompter.ShowMessage(e.what());
      return;
    } catch (const std::exception& e) {
      QApplication::restoreOverrideCursor();
      prompter.ShowError("錯誤", e.what());
      return;
    }
    QApplication::restoreOverrideCursor();
  }
  // Each person already enrolled gets a separate error, and then the overall done message still
  // follows.
  for (const std::string& id : run.alreadyEnrolled) prompter.ShowError("錯誤", id + transfer_msg::kJoinedNotLeft);
  prompter.ShowMessage(appraisal_msg::kDone);
  // After success the file is closed and the list cleared, so a second import needs the file
  // opened again.
  file_.reset();
  edt3_->clear();
  ShowRows();
}

}  // namespace wm
