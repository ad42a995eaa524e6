/*
 * Builds and runs the joining dialog around record_, the CaseRecord that the save finally checks
 * and writes. The constructor lays out the fields and wires each list change and field exit so
 * they copy into record_. NewRecord resets record_ and every widget, with signals blocked so no
 * handler refills record_ halfway, and takes a provisional case number; AssignCaseNumber takes it
 * again each time the dialog becomes active. The exit handlers check the ID number and the two
 * dates, and the ID exit also copies name, kind, point class and point from the roster.
 * SpeedButton2Click reruns those exits, gathers the lists, then calls CheckCaseJoining and
 * PostCaseJoining.
 */
#include "personnel/ui/uWF3021.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/Errors.h"
#include "common/IdNumber.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/RocDateEdit.h"

namespace wm {

TWF3021Frm::TWF3021Frm(TDM1& dm, QWidget* parent, const std::string& idno, const std::string& startDate)
    : TChangeDialog(dm, parent) {
  setObjectName(QStringLiteral("WF3021Frm"));
  setWindowTitle(QStringLiteral("育嬰自繳加入<<WF3021>>"));

  DBeditIDNO_ = new QLineEdit(this);
  DBeditIDNO_->setObjectName(QStringLiteral("DBeditIDNO"));
  DBeditIDNO_->setMaxLength(12);
  MakeUpperCase(DBeditIDNO_);
  DBeditNAME_ = new QLineEdit(this);
  DBeditNAME_->setObjectName(QStringLiteral("DBeditNAME"));
  // The name is limited in UTF-8 bytes, not in characters, so a name of two-byte characters
  // reaches the limit sooner than its length suggests.
  LimitUtf8Bytes(DBeditNAME_, kNameBytes, QString::fromUtf8(personnel_msg::kNameTooLong));
  DBeditSN_ = MakeDisplay(this, "DBeditSN", 200);
  DBeditSTDT_ = new RocDateEdit(RocDateEdit::Format::Date, this);
  DBeditSTDT_->setObjectName(QStringLiteral("DBeditSTDT"));
  DBeditEDDT_ = new RocDateEdit(RocDateEdit::Format::Date, this);
  DBeditEDDT_->setObjectName(QStringLiteral("DBeditEDDT"));
  DBcbbKIND_ = MakeList(this, "DBcbbKIND");
  DBcbbLEVK_ = MakeList(this, "DBcbbLEVK");
  DBcbbLEVE_ = MakeList(this, "DBcbbLEVE");
  cbbPOST_ = MakeList(this, "cbbPOST");
  // The item data, not the caption, is the code: cbbPOSTChange tests for "P", and index 0 ("C") is
  // the choice NewRecord resets to.
  cbbPOST_->addItem(QStringLiteral("續繳"), QStringLiteral("C"));
  cbbPOST_->addItem(QStringLiteral("遞延三年"), QStringLiteral("P"));
  lblPOST_ = new QLabel(this);
  lblPOST_->setObjectName(QStringLiteral("lblPOST"));
  cbbHADK1_ = MakeList(this, "cbbHADK1");
  // cbbHADK1Change enables the previous case number only for data "2"; index 0 ("1") is what
  // NewRecord resets to.
  cbbHADK1_->addItem(QStringLiteral("新案"), QStringLiteral("1"));
  cbbHADK1_->addItem(QStringLiteral("機關調入"), QStringLiteral("2"));
  DBeditSN_PRE_ = new QLineEdit(this);
  DBeditSN_PRE_->setObjectName(QStringLiteral("DBeditSN_PRE"));
  DBeditSN_PRE_->setMaxLength(20);
  MakeUpperCase(DBeditSN_PRE_);
  DBeditHPRDT_ = MakeMonthDisplay(this, "DBeditHPRDT");
  DBEdit1_ = MakeDisplay(this, "DBEdit1", 260);
  // Only kind and point class come from code tables; the point list depends on both and is filled
  // by FillPoints.
  FillCodeList(DBcbbKIND_, dm_, "C1");
  FillCodeList(DBcbbLEVK_, dm_, "C8");

  // The width fits a full sample date plus 16 pixels for the frame.
  for (QLineEdit* e : {static_cast<QLineEdit*>(DBeditSTDT_), static_cast<QLineEdit*>(DBeditEDDT_)})
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("000年00月00日")) + 16);
  auto* endRow = new QHBoxLayout;
  endRow->addWidget(DBeditEDDT_);
  auto* endNote = new QLabel(QString::fromUtf8(case_msg::kEndDateNote), this);
  endNote->setObjectName(QStringLiteral("lblEDDT"));
  endNote->setWordWrap(true);
  endRow->addWidget(endNote, 1);
  auto* postRow = new QHBoxLayout;
  postRow->addWidget(cbbPOST_);
  postRow->addWidget(lblPOST_, 1);

  auto* grid = new QGridLayout;
  int row = 0;
  // row is captured by reference and advanced on each call, so the order of the add calls is the
  // order of the rows; column 1 takes either the widget or the layout.
  auto add = [&](const char* caption, QWidget* w, QLayout* l = nullptr) {
    grid->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0, Qt::AlignRight);
    if (w) grid->addWidget(w, row, 1);
    if (l) grid->addLayout(l, row, 1);
    ++row;
  };
  add("身分證號", DBeditIDNO_);
  add("姓名", DBeditNAME_);
  add("案號", DBeditSN_);
  add("育嬰自繳起日", DBeditSTDT_);
  add("育嬰自繳迄日", nullptr, endRow);
  add("身分別", DBcbbKIND_);
  add("俸點類別", DBcbbLEVK_);
  add("俸(薪)點", DBcbbLEVE_);
  add("全額自繳選擇", nullptr, postRow);
  add("加入原因", cbbHADK1_);
  add("前案序號", DBeditSN_PRE_);
  add("作業月份", DBeditHPRDT_);
  add("機關名稱", DBEdit1_);
  grid->setColumnStretch(1, 1);

  QHBoxLayout* buttons = MakeButtonRow([this] { SpeedButton2Click(); }, [this] { SpeedButton3Click(); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addLayout(grid);
  layout->addStretch(1);

  // The list handlers keep record_ in step with the selection; a kind or point-class change
  // refills the points, since the points offered depend on both.
  connect(cbbPOST_, &QComboBox::currentIndexChanged, this, &TWF3021Frm::cbbPOSTChange);
  connect(cbbHADK1_, &QComboBox::currentIndexChanged, this, &TWF3021Frm::cbbHADK1Change);
  connect(DBcbbKIND_, &QComboBox::currentIndexChanged, this, [this] {
    record_.KIND = CurrentCode(DBcbbKIND_);
    FillPoints();
  });
  connect(DBcbbLEVK_, &QComboBox::currentIndexChanged, this, [this] {
    record_.LEVK = CurrentCode(DBcbbLEVK_);
    FillPoints();
  });
  connect(DBcbbLEVE_, &QComboBox::currentIndexChanged, this, [this] { record_.LEVE = CurrentCode(DBcbbLEVE_); });
  // Each exit handler returns whether the value was accepted.
  OnExit(DBeditIDNO_, [this] { return DBeditIDNOExit(); });
  OnExit(DBeditNAME_, [this] {
    // record_ keeps the name in UTF-8; the edit box shows it through Utf8ToAnsi.
    record_.NAME = AnsiToUtf8(Trim(S(DBeditNAME_->text())));
    return true;
  });
  OnExit(DBeditSTDT_, [this] { return DBeditSTDTExit(); });
  OnExit(DBeditEDDT_, [this] { return DBeditEDDTExit(); });
  OnExit(DBeditSN_PRE_, [this] {
    record_.SN_PRE = Trim(S(DBeditSN_PRE_->text()));
    return true;
  });
  OnEnter(DBcbbLEVE_, [this] { DBcbbLEVEEnter(); });

  // NewRecord runs only after every widget and connection exists, because it clears and selects in
  // them.
  NewRecord();
  if (!idno.empty()) {
    // Handed over by the roster: the person and the first day of the leave.
    DBeditIDNO_->setText(Q(idno));
    DBeditSTDT_->SetValue(startDate);
    // With record_.STDT already equal to the box, DBeditSTDTExit returns at once for this date, so
    // ValidateCaseStart runs only if the user changes it.
    record_.STDT = startDate;
    // Reads the person from the roster; focus then goes to the end date, as person and start date
    // are already filled.
    DBeditIDNOExit();
    DBeditEDDT_->setFocus();
  } else {
    DBeditIDNO_->setFocus();
  }
}

void TWF3021Frm::NewRecord() {
  // The fresh record is set to the continued-payment choice, matching the reset of cbbPOST_ to
  // index 0 below.
  record_ = NewCase(dm_.session());
  SetPaymentChoice(record_, false);
  // Clearing it makes the next ID exit read the roster again even for the same ID number.
  checkedIdno_.clear();
  for (QLineEdit* e : {DBeditIDNO_, DBeditNAME_, static_cast<QLineEdit*>(DBeditSTDT_),
                       static_cast<QLineEdit*>(DBeditEDDT_), DBeditSN_PRE_}) {
    QSignalBlocker block(e);
    e->clear();
  }
  for (QComboBox* c : {DBcbbKIND_, DBcbbLEVK_}) {
    QSignalBlocker block(c);
    SelectCode(c, "");
  }
  DBcbbLEVE_->clear();
  {
    QSignalBlocker block(cbbPOST_);
    cbbPOST_->setCurrentIndex(0);
  }
  // cbbPOSTChange is blocked during the reset, so the label is set here.
  lblPOST_->setText(QStringLiteral("(繼續按月繳付)"));
  {
    QSignalBlocker block(cbbHADK1_);
    cbbHADK1_->setCurrentIndex(0);
  }
  // Matches 新案 at index 0, which was selected with its handler blocked.
  DBeditSN_PRE_->setEnabled(false);
  DBeditHPRDT_->SetValue(record_.HPRDT);
  // The session's agency name is used when it has one; otherwise the name is looked up by
  // record_.DEPM.
  const std::string agency =
      !dm_.session().agencyName.empty() ? dm_.session().agencyName : dm_.GetAgencyName(record_.DEPM);
  DBEdit1_->setText(Q(Utf8ToAnsi(agency)));
  // Last, so the number goes into the record that was just reset.
  AssignCaseNumber();
}

void TWF3021Frm::AssignCaseNumber() {
  // The number the case would take now; the save takes it again under the
  // database's write lock.
  try {
    // The number depends on today's date from the session clock and the session's agency code.
    record_.SN = NextCaseNumber(dm_.Database1(), RocToday(dm_.session().GetClock()), dm_.session().agencyCode);
  } catch (const std::exception&) {
    // A failed lookup leaves the case number and its box empty rather than stopping the screen.
    record_.SN.clear();
  }
  DBeditSN_->setText(Q(record_.SN));
}

void TWF3021Frm::changeEvent(QEvent* event) {
  // Each time the dialog becomes the active window again, the provisional number is read afresh.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) AssignCaseNumber();
  TChangeDialog::changeEvent(event);
}

bool TWF3021Frm::DBeditIDNOExit() {
  const std::string idno = Trim(S(DBeditIDNO_->text()));
  // An ID number already checked is not read again, so the save's rerun of this exit does not
  // overwrite name, kind or point edited since.
  if (idno == checkedIdno_ && !idno.empty()) return true;
  if (!IsValidIdNumber(idno)) {
    ActivePrompter().ShowError("錯誤", personnel_msg::kBadIdNumber);
    return false;
  }
  record_.IDNO = idno;
  // Set before the roster lookup, so an ID number with no roster row is not looked up again
  // either; record_ then keeps its earlier name and codes.
  checkedIdno_ = idno;
  if (std::optional<PersonRow> p = ReadPerson(dm_.Database1(), idno)) {
    record_.NAME = p->Pname;
    record_.KIND = p->Pkind;
    record_.LEVK = p->Plevk;
    record_.LEVE = p->Pleve;
    {
      // Both lists are set with their handlers blocked so FillPoints runs once, below, with kind
      // and class both set, and can select the roster point.
      QSignalBlocker b1(DBcbbKIND_), b2(DBcbbLEVK_);
      SelectCode(DBcbbKIND_, record_.KIND);
      SelectCode(DBcbbLEVK_, record_.LEVK);
    }
    DBeditNAME_->setText(Q(Utf8ToAnsi(record_.NAME)));
    FillPoints();
  }
  return true;
}

bool TWF3021Frm::DBeditSTDTExit() {
  const std::string v = DBeditSTDT_->Value();
  // An unchanged non-empty date is accepted without checking it again.
  if (v == record_.STDT && !v.empty()) return true;
  // An empty date is accepted and only clears record_.STDT.
  if (v.empty()) {
    record_.STDT.clear();
    return true;
  }
  try {
    ValidateCaseStart(v, dm_.session().Month());
  } catch (const UserError& e) {
    // On refusal record_.STDT keeps its previous value.
    Refuse(e.what());
    return false;
  }
  record_.STDT = v;
  // Under the deferred choice the start of payment follows the start date.
  if (record_.ALLPAY == "P") record_.POST_STYM = DeferredPaymentStart(v);
  return true;
}

bool TWF3021Frm::DBeditEDDTExit() {
  const std::string v = DBeditEDDT_->Value();
  // Unlike the start date there is no early return for an unchanged value, so ValidateCaseEnd runs
  // on every exit, the save's included.
  if (v.empty()) {
    record_.EDDT.clear();
    return true;
  }
  try {
    ValidateCaseEnd(v);
  } catch (const UserError& e) {
    Refuse(e.what());
    return false;
  }
  record_.EDDT = v;
  return true;
}

void TWF3021Frm::FillPoints() {
  std::vector<std::string> points;
  try {
    // With kind or class missing, or a failing lookup, the list is left empty; the points are
    // those in force on the first day of the work month.
    if (!record_.KIND.empty() && !record_.LEVK.empty())
      points = SalaryPointsInForce(dm_.saladb(), record_.KIND, record_.LEVK, FirstOfMonth(record_.HPRDT));
  } catch (const std::exception&) {
    points.clear();
  }
  QSignalBlocker block(DBcbbLEVE_);
  FillPlainList(DBcbbLEVE_, points);
  SelectCode(DBcbbLEVE_, record_.LEVE);
  // record_.LEVE is read back from the list, so it always names what the list shows, not a point
  // the new kind or class does not offer.
  record_.LEVE = CurrentCode(DBcbbLEVE_);
}

void TWF3021Frm::DBcbbLEVEEnter() {
  // Entering the point list before kind or class sends the focus to the missing one.
  if (record_.KIND.empty()) {
    Refuse(personnel_msg::kEnterKindFirst, DBcbbKIND_);
    return;
  }
  if (record_.LEVK.empty()) {
    Refuse(personnel_msg::kEnterLevkFirst, DBcbbLEVK_);
    return;
  }
  // The list is filled on entry only when it is still empty.
  if (DBcbbLEVE_->count() == 0) FillPoints();
}

void TWF3021Frm::cbbPOSTChange() {
  const bool deferred = cbbPOST_->currentData().toString() == QLatin1String("P");
  lblPOST_->setText(deferred ? QStringLiteral("(遞延三年繳付)") : QStringLiteral("(繼續按月繳付)"));
  // Only a 7-character value from the box is taken; a shorter or empty one leaves record_.STDT as
  // it was before SetPaymentChoice reads the record.
  record_.STDT = DBeditSTDT_->Value().size() == 7 ? DBeditSTDT_->Value() : record_.STDT;
  try {
    SetPaymentChoice(record_, deferred);
  } catch (const UserError& e) {
    // A refused choice sends the focus to the start date.
    Refuse(e.what(), DBeditSTDT_);
  }
}

void TWF3021Frm::cbbHADK1Change() {
  const bool transferIn = cbbHADK1_->currentData().toString() == QLatin1String("2");
  DBeditSN_PRE_->setEnabled(transferIn);
  // Going back to 新案 clears the previous case number from both the box and record_.
  if (!transferIn) {
    DBeditSN_PRE_->clear();
    record_.SN_PRE.clear();
  }
}

// Maps the field name of a FieldRefusal to its widget; any other name gives nullptr, so the
// refusal sets no focus.
QWidget* TWF3021Frm::FieldWidget(const std::string& field) {
  if (field == "IDNO") return DBeditIDNO_;
  if (field == "KIND") return DBcbbKIND_;
  if (field == "LEVK") return DBcbbLEVK_;
  if (field == "STDT") return DBeditSTDT_;
  if (field == "EDDT") return DBeditEDDT_;
  return nullptr;
}

void TWF3021Frm::SpeedButton2Click() {
  // 1. The focus leaves the field being typed (its exit check runs).
  DBeditHPRDT_->setFocus();
  // The three exits are run again explicitly, so an invalid ID number or date stops the save even
  // if the focus move did not check it.
  if (!DBeditIDNOExit() || !DBeditSTDTExit() || !DBeditEDDTExit()) return;
  record_.NAME = AnsiToUtf8(Trim(S(DBeditNAME_->text())));
  record_.KIND = CurrentCode(DBcbbKIND_);
  record_.LEVK = CurrentCode(DBcbbLEVK_);
  record_.LEVE = CurrentCode(DBcbbLEVE_);
  // A previous case number is kept only while the field is enabled, that is for 機關調入.
  record_.SN_PRE = DBeditSN_PRE_->isEnabled() ? Trim(S(DBeditSN_PRE_->text())) : std::string();
  // The payment start is recomputed from the final start date.
  if (record_.ALLPAY == "P") record_.POST_STYM = DeferredPaymentStart(record_.STDT);
  try {
    CheckCaseJoining(dm_, record_);
  } catch (const FieldRefusal& e) {
    // The date limits are error dialogs; the other checks system messages.
    const std::string text = e.what();
    const bool dateLimit = e.field() == "STDT" || e.field() == "EDDT";
    if (dateLimit && text.find("請重新輸入") != std::string::npos) {
      ActivePrompter().ShowError("錯誤", text);
      if (QWidget* w = FieldWidget(e.field())) FocusLater(w);
    } else {
      Refuse(text, FieldWidget(e.field()));
    }
    return;
  } catch (const std::exception& e) {
    Refuse(e.what());
    return;
  }
  try {
    // record_ becomes the record as written.
    record_ = PostCaseJoining(dm_, record_);
  } catch (const std::exception& e) {
    // A failed write rolls back and closes the screen as a save does.
    Notify(e.what());
    // The screen closes as rejected, not through CloseSaved.
    reject();
    return;
  }
  CloseSaved();
}

void TWF3021Frm::SpeedButton3Click() {
  // 取消 clears the screen for a new entry rather than closing it.
  NewRecord();
  FocusLater(DBeditIDNO_);
}

}  // namespace wm
