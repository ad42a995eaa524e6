/*
 * Builds the batch salary step screen shared by the yearly appraisal form and the military form.
 * The roster of the chosen category is shown through a tick model on PFLAG. A click or Space
 * writes the tick to the database and reloads the grid, keeping the same person current. The
 * category, list choice, date and month become an AppraisalRequest. The request is checked,
 * planned as a dry run and confirmed, and only then run under a wait cursor and progress window;
 * afterwards the grid and counts are reloaded.
 */
#include "batch/ui/uWF2050.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/DbQueryModel.h"
#include "ui/DialogPrompter.h"
#include "ui/Enterfrm.h"
#include "ui/MenuButtons.h"
#include "ui/QtText.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"
#include "ui/uProgress.h"
#include "batch/ui/TickModel.h"
#include "common/RocDate.h"
#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/Lists.h"
#include "store/TDM1.h"

namespace wm {

namespace {

// Both arrays run parallel to the 索引 entries 0..2. The index is clamped to that range before
// either array is read.
const RosterOrder kIndexOrders[] = {RosterOrder::ByIdno, RosterOrder::ByName, RosterOrder::ByPointDescending};
const char* const kIndexFields[] = {"PIDNO", "PNAME", "PLEVE"};

}  // namespace

// Returns only the month and day. For example, kind "2" with an agency code whose tenth character
// is 'S' falls between the two ranges and gets "". A code shorter than ten characters is never
// indexed.
std::string ProposedAppraisalDay(const std::string& kind, const std::string& agencyCode) {
  if (kind == code::category::kCivil) return "0101";
  if (kind == code::category::kEducator && agencyCode.size() >= 10) {
    const char c = agencyCode[9];
    if ((c >= 'Q' && c <= 'R') || (c >= 'T' && c <= 'Z')) return "0801";
  }
  return {};
}

TBatchSalaryFrm::TBatchSalaryFrm(TDM1& dm, bool military, QWidget* parent)
    : QDialog(parent), dm_(dm), military_(military) {
  setFont(MingFont(12));

  auto* search = new QGroupBox(QStringLiteral("查詢"), this);
  ComboBox2_ = MakeList(search, "ComboBox2");
  FillPlainList(ComboBox2_, {"身分證號", "姓名", "俸點-DESC"});
  ComboBox2_->setCurrentIndex(0);
  Edit2_ = new QLineEdit(search);
  Edit2_->setObjectName(QStringLiteral("Edit2"));
  MakeUpperCase(Edit2_);
  auto* searchRow = new QHBoxLayout(search);
  searchRow->addWidget(new QLabel(QStringLiteral("索引"), search));
  searchRow->addWidget(ComboBox2_);
  searchRow->addWidget(new QLabel(QStringLiteral("查詢值"), search));
  searchRow->addWidget(Edit2_, 1);

  // Colouring is on only for the non-military screen. The first column is a blank lookup column,
  // so the tick model's check box has a cell of its own.
  model_ = new TickModel("PFLAG", !military, this);
  model_->AddLookupColumn(QStringLiteral("選取"), [](const DbQueryModel::Row&) { return std::string(); });
  model_->AddColumn(QStringLiteral("身分證字號"), "PIDNO");
  model_->AddColumn(QStringLiteral("姓名"), "PNAME");
  model_->AddColumn(QStringLiteral("俸點"), "PLEVE");
  wwDBGrid1_ = new QTableView(this);
  wwDBGrid1_->setObjectName(QStringLiteral("wwDBGrid1"));
  wwDBGrid1_->setModel(model_);
  wwDBGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  wwDBGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
  // With no edit triggers, a tick changes only through ToggleRow, which writes the database and
  // reloads.
  wwDBGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  wwDBGrid1_->horizontalHeader()->setStretchLastSection(true);
  wwDBGrid1_->verticalHeader()->hide();
  // The filter lets Space on the grid toggle the current row (see eventFilter).
  wwDBGrid1_->installEventFilter(this);
  connect(wwDBGrid1_, &QTableView::clicked, this, [this](const QModelIndex& i) {
    if (i.column() == 0) ToggleRow(i.row());
  });

  auto* RadioGroup1 =
      new QGroupBox(military ? QStringLiteral("變俸方式") : QStringLiteral("年度考績變俸(現職人員)"), this);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1_ = new QButtonGroup(this);
  auto* radios = new QHBoxLayout(RadioGroup1);
  const char* const items[] = {"正面表列", "負面表列"};
  for (int i = 0; i < 2; ++i) {
    auto* r = new QRadioButton(QString::fromUtf8(items[i]), RadioGroup1);
    r->setObjectName(QStringLiteral("RadioGroup1_%1").arg(i));
    RadioGroup1_->addButton(r, i);
    radios->addWidget(r);
  }
  // Defaults to the positive list (id 0).
  RadioGroup1_->button(0)->setChecked(true);

  ComboBox1_ = MakeList(this, "ComboBox1");
  FillPlainList(ComboBox1_, {"公務人員", "教育人員", "軍職人員"});
  // The military screen is fixed to 軍職人員 (index 2, kind "3") and cannot change it.
  ComboBox1_->setCurrentIndex(military ? 2 : 0);
  ComboBox1_->setEnabled(!military);
  MaskEdit1_ = new RocDateEdit(RocDateEdit::Format::Date, this);
  MaskEdit1_->setObjectName(QStringLiteral("MaskEdit1"));
  // The filter proposes a date on a click into the empty box and checks the date when focus leaves
  // it.
  MaskEdit1_->installEventFilter(this);
  MaskEdit2_ = new RocDateEdit(RocDateEdit::Format::Month, this);
  MaskEdit2_->setObjectName(QStringLiteral("MaskEdit2"));
  // Enter moves from the date to the month (typed into the date, the month
  // would make a day of its own); the date is checked when it is left.
  EnterMovesThrough(this, {MaskEdit1_, MaskEdit2_});

  options_ = new QGridLayout;
  options_->addWidget(RadioGroup1, 0, 0, 1, 2);
  options_->addWidget(new QLabel(QStringLiteral("身分別"), this), 1, 0, Qt::AlignRight);
  options_->addWidget(ComboBox1_, 1, 1);
  options_->addWidget(new QLabel(QStringLiteral("生效日期"), this), 2, 0, Qt::AlignRight);
  options_->addWidget(MaskEdit1_, 2, 1);
  options_->addWidget(new QLabel(QStringLiteral("作業月份"), this), 3, 0, Qt::AlignRight);
  options_->addWidget(MaskEdit2_, 3, 1);
  if (!military) {
    auto* hint = new QLabel(QStringLiteral("【貴機關擬繳費之月份(薪水扣繳月份)】"), this);
    hint->setStyleSheet(QStringLiteral("color: red;"));
    options_->addWidget(hint, 4, 0, 1, 2);
  }

  lblTotal_ = new QLabel(this);
  lblTotal_->setObjectName(QStringLiteral("lblTotal"));
  lblSelected_ = new QLabel(this);
  lblSelected_->setObjectName(QStringLiteral("lblSelected"));

  BitBtn1_ = new QPushButton(QStringLiteral("執行俸點變更"), this);
  BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  auto* BitBtn4 = new QPushButton(QStringLiteral("清除選取人員"), this);
  BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
  auto* BitBtn2 = new QPushButton(QStringLiteral("離開"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  auto* BitBtn3 = new QPushButton(QStringLiteral("說明"), this);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  // None of these becomes the dialog's default button that Enter would press.
  for (QPushButton* b : {BitBtn1_, BitBtn4, BitBtn2, BitBtn3}) b->setAutoDefault(false);
  connect(BitBtn1_, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { OpenHelpPage(dm_.session(), this); });

  auto* right = new QVBoxLayout;
  right->addLayout(options_);
  right->addWidget(lblTotal_);
  right->addWidget(lblSelected_);
  right->addStretch(1);
  for (QPushButton* b : {BitBtn1_, BitBtn4, BitBtn2, BitBtn3}) right->addWidget(b);
  auto* left = new QVBoxLayout;
  left->addWidget(search);
  left->addWidget(wwDBGrid1_, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 3);
  layout->addLayout(right, 2);
  resize(1000, 640);

  connect(ComboBox1_, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
  connect(ComboBox2_, &QComboBox::currentIndexChanged, this, [this] { IndexChanged(); });
  connect(Edit2_, &QLineEdit::textEdited, this, [this] { SearchTyped(); });

  // Sets an empty query first so the model exists before ClearSelection unticks the roster and
  // loads the real list.
  model_->SetQuery(dm_.Database1(), "");
  // Each opening of the screen starts with every current person of the shown kind unticked.
  ClearSelection();
}

TBatchSalaryFrm::~TBatchSalaryFrm() = default;

std::string TBatchSalaryFrm::Kind() const {
  // Index 0..2 maps to kind "1".."3". No current item (-1) is taken as "1".
  return std::to_string(std::max(ComboBox1_->currentIndex(), 0) + 1);
}

int TBatchSalaryFrm::Listed() const {
  return model_->RowCount();
}

int TBatchSalaryFrm::Selected() {
  return static_cast<int>(CountTicked(dm_.Database1()));
}

void TBatchSalaryFrm::Reload(const std::string& keepIdno) {
  const int index = std::clamp(ComboBox2_->currentIndex(), 0, 2);
  model_->SetQuery(RosterListQuery(RosterList::Current, Kind(), kIndexOrders[index]));
  model_->Reload();
  // An empty keepIdno, or an ID not found in the new rows, leaves the current row wherever the
  // reload put it.
  if (!keepIdno.empty()) {
    const int row = model_->FindPrefix("PIDNO", keepIdno);
    if (row >= 0) wwDBGrid1_->setCurrentIndex(model_->index(row, 0));
  }
}

void TBatchSalaryFrm::ShowCounts() {
  // Listed counts the grid's rows, while Selected asks the database.
  lblTotal_->setText(QStringLiteral("總人數：%1").arg(Listed()));
  lblSelected_->setText(QStringLiteral("目前選取：%1").arg(Selected()));
}

void TBatchSalaryFrm::KindChanged() {
  Reload();
  ShowCounts();
}

void TBatchSalaryFrm::ClearSelection() {
  // Only the current roster of the shown kind is unticked; ticks of other kinds stay.
  TickRoster(dm_.Database1(), RosterList::Current, Kind(), false);
  Reload();
  ShowCounts();
}

void TBatchSalaryFrm::BitBtn4Click() {
  ClearSelection();
}

void TBatchSalaryFrm::ToggleRow(int row) {
  // Guards against row -1, which occurs when Space is pressed with no current row.
  if (row < 0 || row >= model_->RowCount()) return;
  const std::string idno = model_->FieldText(row, "PIDNO");
  const bool ticked = model_->FieldText(row, "PFLAG") == "T";
  // Writes the inverse of the tick the model row shows.
  TickPerson(dm_.Database1(), idno, !ticked);
  // The reload resets the view, so the person is found again by ID to keep the cursor on them.
  Reload(idno);
  ShowCounts();
}

void TBatchSalaryFrm::IndexChanged() {
  Reload();
  // Re-applies the search text to the list in its new order.
  SearchTyped();
}

void TBatchSalaryFrm::SearchTyped() {
  const std::string text = S(Edit2_->text());
  if (text.empty()) return;
  const int index = std::clamp(ComboBox2_->currentIndex(), 0, 2);
  int row = -1;
  // By name, the person is looked up in the database among current staff of the kind. Their ID is
  // then found in the grid, instead of prefix-matching the name column.
  if (index == 1) {
    const std::string idno = dm_.FindPersonByName(text, code::person::kCurrent, Kind());
    if (!idno.empty()) row = model_->FindPrefix("PIDNO", idno);
  } else {
    // Index 0 prefix-matches PIDNO, and index 2 prefix-matches PLEVE.
    row = model_->FindPrefix(kIndexFields[index], text);
  }
  if (row >= 0) wwDBGrid1_->setCurrentIndex(model_->index(row, 0));
}

void TBatchSalaryFrm::ProposeDate() {
  // A date is proposed only on the non-military screen and only while the box is empty, so a typed
  // date is never overwritten.
  if (military_ || !MaskEdit1_->Value().empty()) return;
  const std::string day = ProposedAppraisalDay(Kind(), dm_.session().agencyCode);
  if (day.empty()) return;
  // The year is left for the clerk to type over the blanks.
  MaskEdit1_->setText(QStringLiteral("   年") + Q(day.substr(0, 2)) + QStringLiteral("月") + Q(day.substr(2)) +
                      QStringLiteral("日"));
  // Deferred so it runs after the edit has handled the click that called this. The cursor then
  // sits at the blank year, not where the click put it.
  QTimer::singleShot(0, MaskEdit1_, [e = MaskEdit1_] {
    e->deselect();
    e->setCursorPosition(0);
  });
}

// The date as it is left: a partial or impossible date is said at once and
// the focus goes back to it. Empty, or only the proposed day, waits for 執行.
void TBatchSalaryFrm::MaskEdit1Exit() {
  const std::string value = MaskEdit1_->Value();
  // The guard keeps a second check from starting while the message of the first one is open.
  if (value.empty() || checkingDate_) return;
  checkingDate_ = true;
  UiPrompter& prompter = ActivePrompter();
  bool ok = true;
  // A whole date has seven characters here; anything else is told as a partial date.
  if (value.size() != 7) {
    prompter.ShowMessage(appraisal_msg::kWholeDate);
    ok = false;
  } else {
    ok = IsValidRocDate(value, &prompter);
  }
  // Sends the clerk back to the date only when it is refused.
  if (!ok) MaskEdit1_->setFocus();
  checkingDate_ = false;
}

bool TBatchSalaryFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == MaskEdit1_ && event->type() == QEvent::MouseButtonRelease) ProposeDate();
  if (watched == MaskEdit1_ && event->type() == QEvent::FocusOut) {
    const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
    // Switching windows (a message box included) or opening a popup does not count as leaving. The
    // check is deferred so it runs once focus has moved.
    if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
      QTimer::singleShot(0, this, [this] { MaskEdit1Exit(); });
  }
  if (watched == wwDBGrid1_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space) {
      ToggleRow(wwDBGrid1_->currentIndex().row());
      // Consumed so the view does not also act on the Space.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool TBatchSalaryFrm::MakeRequest(AppraisalRequest& r) {
  r.kind = Kind();
  // Only 負面表列 (id 1) gives a negative list. No checked button (-1) counts as positive.
  r.positiveList = RadioGroup1_->checkedId() != 1;
  r.date = MaskEdit1_->Value();
  r.workMonth = MonthOfField(MaskEdit2_->Value());
  r.mode = AppraisalMode::Step;
  r.reason.assign(1, 'E');  // the appraisal step
  // This base never refuses; an override may return false.
  return true;
}

void TBatchSalaryFrm::BitBtn1Click() {
  UiPrompter& prompter = ActivePrompter();
  AppraisalRequest r;
  if (!MakeRequest(r)) return;
  try {
    CheckAppraisalRequest(r);
  } catch (const FieldRefusal& e) {
    // Focus goes to the field the refusal names, before its message is shown.
    if (e.field() == "HDATE") MaskEdit1_->setFocus();
    if (e.field() == "HPRDT") MaskEdit2_->setFocus();
    prompter.ShowMessage(e.what());
    return;
  }
  // The dry run: who will change and who is skipped, before the question.
  AppraisalPlan plan;
  try {
    // The plan is computed without writing anything. Failures that the plan reports as a UserError
    // stop the run here with their message.
    plan = PlanAppraisal(dm_, r);
  } catch (const UserError& e) {
    prompter.ShowMessage(e.what());
    return;
  }
  // A run that would be refused is said now, not after the question.
  if (plan.Refused()) {
    prompter.ShowMessage(BatchRunFailure(plan.refusedIdno, plan.refusal).what());
    return;
  }
  const char* question = military_ ? appraisal_msg::kConfirmMilitary : appraisal_msg::kConfirmStep;
  // The clerk sees the plan's summary before the question. Answering no leaves everything
  // unchanged.
  if (!prompter.AskYesNo(AppraisalSummary(plan) + "\n\n" + question)) return;

  // The current person is captured before the run, so the grid can be returned to them after the
  // reload.
  const std::string current = model_->FieldText(wwDBGrid1_->currentIndex().row(), "PIDNO");
  AppraisalRun run;
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TProgressFrm progress(this);
    try {
      run = RunAppraisal(dm_, r, progress);
    } catch (const std::exception& e) {
      // The cursor is restored before the error box. The grid is reloaded on failure as on
      // success, so it shows what the database now holds.
      QApplication::restoreOverrideCursor();
      Reload(current);
      ShowCounts();
      prompter.ShowError("錯誤", e.what());
      return;
    }
    QApplication::restoreOverrideCursor();
  }
  Reload(current);
  ShowCounts();
  prompter.ShowMessage(AppraisalDoneText(run));
  // Returns to the ID index. If another index was chosen, this fires IndexChanged, which reloads
  // and searches again.
  ComboBox2_->setCurrentIndex(0);
}

// This is the non-military form: categories can be chosen, and the grid is coloured.
TWF2050Frm::TWF2050Frm(TDM1& dm, QWidget* parent) : TBatchSalaryFrm(dm, false, parent) {
  setObjectName(QStringLiteral("WF2050Frm"));
  setWindowTitle(QStringLiteral("年度考績整批變俸作業<<WF2050Frm>>"));
}

}  // namespace wm
