/*
 * Runs the batch transfer out on two tabs. On the first tab, a roster of movable persons of the
 * chosen kind is shown, with ticks stored in Database1 through a TickModel. RunClick checks the
 * request, lists who will leave and asks before RunTransferOut. On the second tab, the transfer
 * records of a month are listed, optionally for one receiving agency, with their own stored ticks,
 * and ExportClick writes them to a folder under a password. Each tick change is written to the
 * database first and the model is then reloaded, so the grids show only what is stored. Opening
 * the second tab copies the first tab's month and refreshes the target list and the records.
 */
#include "batch/ui/uWF5016.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "batch/Transfer.h"
#include "batch/TransferList.h"
#include "batch/ui/TickModel.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"
#include "store/Accounts.h"
#include "store/Db.h"
#include "store/Lists.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/MenuButtons.h"
#include "ui/MonthField.h"
#include "ui/QtText.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"
#include "ui/uProgress.h"
#include "ui/uWF2065.h"

namespace wm {

namespace {

// First entry of cbb1_: index 0 means no receiving-agency filter, and ChosenTarget returns an
// empty string for it.
constexpr const char* kAllTargets = "所有轉調機關";

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setAutoDefault(false);
  return b;
}

// Grids are read-only with single row selection, so ticks come only from the column-0 click
// handlers.
QTableView* Grid(QWidget* parent, const char* name, QAbstractItemModel* model) {
  auto* g = new QTableView(parent);
  g->setObjectName(QString::fromUtf8(name));
  g->setModel(model);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->horizontalHeader()->setStretchLastSection(true);
  g->verticalHeader()->hide();
  return g;
}

}  // namespace

TWF5016Frm::TWF5016Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF5016Frm"));
  setWindowTitle(QStringLiteral("整批調出作業<<WF5016Frm>>"));
  setFont(MingFont(12));
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));

  // ---- page 1: 整批人員退離
  auto* page1 = new QWidget;
  // The first column's text is always empty; its clicks go to ToggleRoster, which writes the tick
  // to the database.
  rosterModel_ = new TickModel("PFLAG", true, this);
  rosterModel_->AddLookupColumn(QStringLiteral("選取"), [](const DbQueryModel::Row&) { return std::string(); });
  rosterModel_->AddColumn(QStringLiteral("身分證字號"), "PIDNO");
  rosterModel_->AddColumn(QStringLiteral("姓名"), "PNAME");
  rosterModel_->AddColumn(QStringLiteral("俸點"), "PLEVE");
  // An empty query is a placeholder; SetRosterFlags at the end of the constructor installs the
  // real roster query through ReloadRoster.
  rosterModel_->SetQuery(dm_.Database1(), "");
  wwDBGrid1_ = Grid(page1, "wwDBGrid1", rosterModel_);
  connect(wwDBGrid1_, &QTableView::clicked, this, [this](const QModelIndex& i) {
    if (i.column() == 0) ToggleRoster(i.row());
  });
  ComboBox1_ = MakeList(page1, "ComboBox1");
  FillPlainList(ComboBox1_, {"公務人員", "教育人員", "軍職人員"});
  // This is set before the connect below, so choosing the first kind here does not reload the
  // roster twice.
  ComboBox1_->setCurrentIndex(0);
  MaskEdit1_ = new RocDateEdit(RocDateEdit::Format::Date, page1);
  MaskEdit1_->setObjectName(QStringLiteral("MaskEdit1"));
  MaskEdit2_ = new RocDateEdit(RocDateEdit::Format::Month, page1);
  MaskEdit2_->setObjectName(QStringLiteral("MaskEdit2"));
  MaskEdit2_->SetValue(dm_.session().MonthText());
  auto* edt1 = MakeDisplay(page1, "edt1");
  edt1->setText(Q(dm_.session().agencyCode));
  auto* edt2 = MakeDisplay(page1, "edt2");
  edt2->setText(Q(dm_.session().agencyName));
  edt3_ = new QLineEdit(page1);
  edt3_->setObjectName(QStringLiteral("edt3"));
  edt3_->setMaxLength(10);
  MakeUpperCase(edt3_);
  edt4_ = MakeDisplay(page1, "edt4", 240);
  edt3_->setPlaceholderText(QStringLiteral("按此選擇機關或輸入代碼"));
  // Both the code and the name field are filtered, so a click on either one opens the agency
  // picker.
  edt3_->installEventFilter(this);
  edt4_->installEventFilter(this);
  connect(edt3_, &QLineEdit::textChanged, this, [this] { TargetTyped(); });
  lblTotal_ = new QLabel(page1);
  lblTotal_->setObjectName(QStringLiteral("lblTotal"));
  lblSelected_ = new QLabel(page1);
  lblSelected_->setObjectName(QStringLiteral("lblSelected"));
  auto* run = Button(page1, "btnRun", "執行轉調");
  auto* all1 = Button(page1, "btnAll1", "全選");
  auto* none1 = Button(page1, "btnNone1", "全清");
  connect(run, &QPushButton::clicked, this, [this] { RunClick(); });
  connect(all1, &QPushButton::clicked, this, [this] { SetRosterFlags(true); });
  connect(none1, &QPushButton::clicked, this, [this] { SetRosterFlags(false); });
  connect(ComboBox1_, &QComboBox::currentIndexChanged, this, [this] { ReloadRoster(); });
  auto* form1 = new QGridLayout;
  int row = 0;
  // row is captured by reference and advanced on each call; it is reset to 0 before the second
  // form is filled.
  auto add = [&](QGridLayout* form, const char* label, QWidget* a, QWidget* b = nullptr) {
    form->addWidget(new QLabel(QString::fromUtf8(label)), row, 0, Qt::AlignRight);
    form->addWidget(a, row, 1);
    if (b) form->addWidget(b, row, 2);
    ++row;
  };
  add(form1, "身分別", ComboBox1_);
  add(form1, "生效日期", MaskEdit1_);
  add(form1, "作業月份", MaskEdit2_);
  add(form1, "繳費機關", edt1, edt2);
  add(form1, "轉調機關", edt3_, edt4_);
  auto* side1 = new QVBoxLayout;
  side1->addLayout(form1);
  side1->addWidget(lblTotal_);
  side1->addWidget(lblSelected_);
  side1->addStretch(1);
  for (QPushButton* b : {run, all1, none1}) side1->addWidget(b);
  auto* l1 = new QHBoxLayout(page1);
  l1->addWidget(wwDBGrid1_, 3);
  l1->addLayout(side1, 2);
  pages_->addTab(page1, QStringLiteral("整批人員退離"));

  // ---- page 2: 查詢及製作匯出檔案
  auto* page2 = new QWidget;
  medt1_ = new RocDateEdit(RocDateEdit::Format::Month, page2);
  medt1_->setObjectName(QStringLiteral("medt1"));
  medt1_->SetValue(dm_.session().MonthText());
  cbb1_ = MakeList(page2, "cbb1");
  listModel_ = new TickModel("HFLAG", true, this);
  listModel_->AddLookupColumn(QStringLiteral("選取"), [](const DbQueryModel::Row&) { return std::string(); });
  listModel_->AddColumn(QStringLiteral("身份證號"), "HIDNO");
  listModel_->AddColumn(QStringLiteral("姓名"), "PNAME");
  listModel_->AddColumn(QStringLiteral("俸點"), "HLEVE");
  listModel_->AddColumn(QStringLiteral("轉調機關"), "TRDEP");
  // IS_TRAN "T" shows 是, "E" shows 失敗, and any other value, including empty, shows 否.
  listModel_->AddLookupColumn(QStringLiteral("已匯出"), [](const DbQueryModel::Row& r) {
    const std::string t = r.Text("IS_TRAN");
    return std::string(t == "T" ? "是" : t == "E" ? "失敗" : "否");
  });
  listModel_->SetQuery(dm_.Database1(), "");
  wdbgrd2_ = Grid(page2, "wdbgrd2", listModel_);
  connect(wdbgrd2_, &QTableView::clicked, this, [this](const QModelIndex& i) {
    if (i.column() == 0) ToggleList(i.row());
  });
  lblCount_ = new QLabel(page2);
  lblCount_->setObjectName(QStringLiteral("lblCount"));
  edt5_ = new QLineEdit(page2);
  edt5_->setObjectName(QStringLiteral("edt5"));
  // This relative default is resolved against the session by ExportClick when exporting.
  edt5_->setText(QStringLiteral(".\\EXPDATA"));
  edt6_ = new QLineEdit(page2);
  edt6_->setObjectName(QStringLiteral("edt6"));
  edt6_->setEchoMode(QLineEdit::Password);
  auto* show = Button(page2, "btn8", "顯示密碼");
  connect(show, &QPushButton::clicked, this, [this, show] {
    const bool hidden = edt6_->echoMode() == QLineEdit::Password;
    edt6_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    show->setText(hidden ? QStringLiteral("隱藏密碼") : QStringLiteral("顯示密碼"));
  });
  auto* hint = new QLabel(QStringLiteral("(請提供密碼給新機關)"), page2);
  auto* all2 = Button(page2, "btnAll2", "全選");
  auto* none2 = Button(page2, "btnNone2", "全清");
  auto* exp = Button(page2, "btnExport", "匯出");
  connect(all2, &QPushButton::clicked, this, [this] { SetListFlags(true); });
  connect(none2, &QPushButton::clicked, this, [this] { SetListFlags(false); });
  connect(exp, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(cbb1_, &QComboBox::currentIndexChanged, this, [this] { ReloadList(); });
  // Only a complete five-character month refreshes the targets and the list, so partial typing
  // leaves them unchanged.
  connect(medt1_, &QLineEdit::textChanged, this, [this] {
    if (medt1_->Value().size() == 5) {
      FillTargets();
      ReloadList();
    }
  });
  auto* form2 = new QGridLayout;
  row = 0;
  add(form2, "作業月份", medt1_);
  add(form2, "轉調機關", cbb1_);
  add(form2, "匯出目錄", edt5_);
  add(form2, "密碼", edt6_, show);
  // The hint takes the next row, under the password field.
  form2->addWidget(hint, row++, 1);
  auto* side2 = new QVBoxLayout;
  side2->addLayout(form2);
  side2->addWidget(lblCount_);
  side2->addStretch(1);
  for (QPushButton* b : {all2, none2, exp}) side2->addWidget(b);
  auto* l2 = new QHBoxLayout(page2);
  l2->addWidget(wdbgrd2_, 3);
  l2->addLayout(side2, 2);
  pages_->addTab(page2, QStringLiteral("查詢及製作匯出檔案"));
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
    // Only switching to the second tab (index 1) refreshes it.
    if (page != 1) return;
    // A complete month from the first tab replaces the second tab's month; an incomplete one
    // leaves it as it was.
    if (MaskEdit2_->Value().size() == 5) medt1_->SetValue(MaskEdit2_->Value());
    FillTargets();
    ReloadList();
  });

  auto* exit = Button(this, "BitBtn2", "離開");
  auto* help = Button(this, "BitBtn3", "說明");
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { OpenHelpPage(dm_.session(), this); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(exit);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addLayout(buttons);
  resize(1100, 640);

  // Opening the screen clears, in the database, the ticks of every movable person of the first
  // kind, then loads the roster.
  SetRosterFlags(false);
}

std::string TWF5016Frm::Kind() const {
  // Kind indices 0 to 2 give "1" to "3"; no choice (-1) is clamped to "1".
  return std::to_string(std::max(ComboBox1_->currentIndex(), 0) + 1);
}

std::string TWF5016Frm::ChosenTarget() const {
  // The all-agencies entry (index 0) or no choice gives an empty string, which leaves the list and
  // ticks unfiltered by target.
  return cbb1_->currentIndex() <= 0 ? std::string() : S(cbb1_->currentText());
}

void TWF5016Frm::ReloadRoster() {
  rosterModel_->SetQuery(RosterListQuery(RosterList::Movable, Kind(), RosterOrder::ByIdno));
  rosterModel_->Reload();
  lblTotal_->setText(QStringLiteral("總人數：%1").arg(rosterModel_->RowCount()));
  // The selected count is read from the database, not from the rows shown.
  const int64_t selected = CountTicked(dm_.Database1());
  lblSelected_->setText(QStringLiteral("目前選取：%1").arg(selected));
}

void TWF5016Frm::SetRosterFlags(bool on) {
  try {
    // Ticks are written in one transaction; a UserError is shown, and the roster is reloaded
    // either way to show what was stored.
    WriteInTransaction(dm_.Database1(), [&] { TickRoster(dm_.Database1(), RosterList::Movable, Kind(), on); });
  } catch (const UserError& e) {
    ActivePrompter().ShowMessage(e.what());
  }
  ReloadRoster();
}

void TWF5016Frm::ToggleRoster(int row) {
  if (row < 0 || row >= rosterModel_->RowCount()) return;
  // The opposite of the tick shown is written straight to the database, and the reload below
  // displays it.
  TickPerson(dm_.Database1(), rosterModel_->FieldText(row, "PIDNO"), !rosterModel_->Ticked(row));
  ReloadRoster();
}

TWF5016Frm::~TWF5016Frm() = default;

// A click on the receiving agency (its code or its name) opens the agency
// picker, as F4 does on the code; the code can still be typed.
bool TWF5016Frm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edt3_ || watched == edt4_) {
    // Returning true consumes the click, so the picker opens in place of the normal click
    // handling; typing in the code field still works.
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) {
      edt3Click();
      return true;
    }
    if (watched == edt3_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F4) {
      edt3Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TWF5016Frm::edt3Click() {
  // The picker is created on first use and then reused, so it keeps its state between openings.
  if (!picker_) picker_ = std::make_unique<TWF2065Frm>(dm_, this);
  // The code is taken only when the picker is accepted with a selection; setText then calls
  // TargetTyped to fill the name.
  if (ActivePrompter().RunDialog(*picker_) == QDialog::Accepted && picker_->Selected()) {
    edt3_->setText(Q(picker_->Code()));
    edt3_->setFocus();
  }
}

void TWF5016Frm::TargetTyped() {
  const std::string code = S(edt3_->text());
  // As in the restructuring screen, only a full ten-character code is looked up, and an unknown
  // code blanks the name.
  std::optional<std::string> name = code.size() == 10 ? dm_.FindAgencyName(code) : std::nullopt;
  edt4_->setText(name ? Q(*name) : QString());
}

void TWF5016Frm::RunClick() {
  UiPrompter& prompter = ActivePrompter();
  TransferOutRequest r;
  r.kind = Kind();
  r.date = MaskEdit1_->Value();
  const EnteredMonth month = EnteredMonthOf(*MaskEdit2_, prompter, dm_.session().GetClock());
  if (month.refused) return;
  r.workMonth = month.month;
  r.target = S(edt3_->text());
  try {
    // CheckTransferOut signals a bad field with FieldRefusal, which is mapped to focus below;
    // other exceptions are not caught here.
    CheckTransferOut(dm_, r);
  } catch (const FieldRefusal& e) {
    if (e.field() == "HDATE") MaskEdit1_->setFocus();
    if (e.field() == "HPRDT") MaskEdit2_->setFocus();
    if (e.field() == "TRDEP") edt3_->setFocus();
    prompter.ShowMessage(e.what());
    return;
  }
  // Who will leave, before the question.
  const TransferOutPlan plan = PlanTransferOut(dm_, r);
  std::string summary = "將調出：" + std::to_string(plan.persons.size()) + " 人";
  // At most 20 people are named; for 25 people the text lists 20 and ends with "…另 5 人".
  for (size_t i = 0; i < plan.persons.size() && i < 20; ++i)
    summary += "\n" + plan.persons[i].Pidno + " " + plan.persons[i].Pname;
  if (plan.persons.size() > 20) summary += "\n…另 " + std::to_string(plan.persons.size() - 20) + " 人";
  if (!prompter.AskYesNo(summary + "\n\n" + transfer_msg::kConfirmOut)) return;
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TProgressFrm progress(this);
    try {
      RunTransferOut(dm_, r, progress);
    } catch (const std::exception& e) {
      QApplication::restoreOverrideCursor();
      // The roster is reloaded before the error so the grid shows the database as it stands after
      // the failure.
      ReloadRoster();
      prompter.ShowError("錯誤", e.what());
      return;
    }
    QApplication::restoreOverrideCursor();
  }
  ReloadRoster();
  prompter.ShowMessage(transfer_msg::kOutDone);
}

void TWF5016Frm::FillTargets() {
  // The current text is kept so the same target can be reselected; the blocker stops clear and
  // addItem from calling ReloadList, and the callers reload afterwards.
  const QString keep = cbb1_->currentText();
  QSignalBlocker block(cbb1_);
  cbb1_->clear();
  cbb1_->addItem(QString::fromUtf8(kAllTargets));
  for (const std::string& target : TransferTargets(dm_.Database1())) cbb1_->addItem(Q(target));
  const int i = cbb1_->findText(keep);
  // The earlier target is kept if it is still listed; otherwise the filter falls back to all
  // agencies.
  cbb1_->setCurrentIndex(i >= 0 ? i : 0);
}

void TWF5016Frm::ReloadList() {
  // A month that does not parse empties the grid instead of querying.
  const std::optional<WorkMonth> month = WorkMonth::Parse(medt1_->Value());
  if (month) {
    listModel_->SetQuery(TransferListQuery(*month, ChosenTarget()));
    listModel_->Reload();
  } else {
    listModel_->Clear();
  }
  lblCount_->setText(QStringLiteral("人數：%1人").arg(listModel_->RowCount()));
}

void TWF5016Frm::SetListFlags(bool on) {
  try {
    WriteInTransaction(dm_.Database1(), [&] { TickTransfers(dm_.Database1(), ChosenTarget(), on); });
  } catch (const UserError& e) {
    ActivePrompter().ShowMessage(e.what());
  }
  ReloadList();
}

void TWF5016Frm::ToggleList(int row) {
  if (row < 0 || row >= listModel_->RowCount()) return;
  // A transfer record is addressed by ID number together with its HPRDT, not by ID number alone.
  TickTransfer(dm_.Database1(), listModel_->FieldText(row, "HIDNO"), listModel_->FieldText(row, "HPRDT"),
               !listModel_->Ticked(row));
  ReloadList();
}

void TWF5016Frm::ExportClick() {
  UiPrompter& prompter = ActivePrompter();
  const std::string entered = medt1_->Value();
  // The month must be exactly five characters and must also parse, otherwise nothing is exported.
  const std::optional<WorkMonth> month = entered.size() == 5 ? WorkMonth::Parse(entered) : std::nullopt;
  if (!month) {
    medt1_->setFocus();
    prompter.ShowMessage(personnel_msg::kWholeWorkMonth);
    return;
  }
  const std::string password = S(edt6_->text());
  // A non-empty string from CheckPasswordPolicy is the refusal message to show.
  if (std::string refusal = CheckPasswordPolicy(password); !refusal.empty()) {
    edt6_->setFocus();
    edt6_->selectAll();
    prompter.ShowMessage(refusal);
    return;
  }
  // A relative folder such as the default is resolved through the session before export.
  const std::filesystem::path folder = dm_.session().Resolve(std::string_view(S(edt5_->text())));
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ExportTransfers(
        dm_, *month, ChosenTarget(), folder, password,
        [&](const std::filesystem::path&) { return prompter.AskYesNo(transfer_msg::kExportExists); }, true);
    QApplication::restoreOverrideCursor();
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    ReloadList();
    prompter.ShowError("錯誤", e.what());
    return;
  }
  // After a successful export the ticks for the chosen target are cleared in the database, and the
  // list is reloaded.
  SetListFlags(false);
  prompter.ShowMessage(transfer_msg::kExportDone);
}

}  // namespace wm
