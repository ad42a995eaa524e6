/*
 * Builds the joining dialog and keeps two in-memory rows, the change record_ and the roster
 * person_, in step with its fields as the clerk moves through them. The identity number is handled
 * first: leaving it runs one lookup that refuses an enrolled person, loads a former person's name
 * and birth date for a rejoining, or starts a fresh person row, and checked_ stops the lookup from
 * repeating until the clerk goes back into the number. The category and kind lists refill the
 * point list from the salary table in force on the first day of the work month. The transfer-in
 * reason opens the former-agency group, whose values start as copies of the new ones. Confirm
 * pushes every field through its exit check, validates, posts the joining and closes; Cancel
 * resets everything through NewRecord.
 */
#include "personnel/ui/uWF2021.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/RocDate.h"
#include "common/Text.h"
#include "store/Codes.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/RocDateEdit.h"

namespace wm {

using namespace code;

TWF2021Frm::TWF2021Frm(TDM1& dm, QWidget* parent) : TChangeDialog(dm, parent) {
  setObjectName(QStringLiteral("WF2021Frm"));
  setWindowTitle(QStringLiteral("人員加入<<WF2021>>"));

  // ---- left group "加入"
  auto* GroupBox1 = new QGroupBox(QStringLiteral("加入"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  HidnoDBE_ = new QLineEdit(GroupBox1);
  HidnoDBE_->setObjectName(QStringLiteral("HidnoDBE"));
  HidnoDBE_->setMaxLength(12);
  MakeUpperCase(HidnoDBE_);
  PnameDBE_ = new QLineEdit(GroupBox1);
  PnameDBE_->setObjectName(QStringLiteral("PnameDBE"));
  LimitUtf8Bytes(PnameDBE_, kNameBytes, QString::fromUtf8(personnel_msg::kNameTooLong));
  PbirdDBE_ = new RocDateEdit(RocDateEdit::Format::Date, GroupBox1);
  PbirdDBE_->setObjectName(QStringLiteral("PbirdDBE"));
  HDateDBE_ = new RocDateEdit(RocDateEdit::Format::Date, GroupBox1);
  HDateDBE_->setObjectName(QStringLiteral("HDateDBE"));
  HKindDBL_ = MakeList(GroupBox1, "HKindDBL");
  HlevkDBL_ = MakeList(GroupBox1, "HlevkDBL");
  HleveDBL_ = MakeList(GroupBox1, "HleveDBL");
  HaddkDBL_ = MakeList(GroupBox1, "HaddkDBL");
  HPrdtDB_ = MakeMonthDisplay(GroupBox1, "HPrdtDB");
  DBEdit1_ = MakeDisplay(GroupBox1, "DBEdit1", 220);

  auto* left = new QGridLayout(GroupBox1);
  // Each pair becomes one grid row, with the caption right-aligned in column 0 and the widget in
  // column 1, so the order of this array is the order on screen.
  const std::pair<const char*, QWidget*> rows[] = {
      {"身分證號", HidnoDBE_}, {"姓名", PnameDBE_},     {"出生日期", PbirdDBE_}, {"加入日期", HDateDBE_},
      {"身分別", HKindDBL_},   {"俸點類別", HlevkDBL_}, {"俸(薪)點", HleveDBL_}, {"加入原因", HaddkDBL_},
      {"作業月份", HPrdtDB_},  {"加入機關", DBEdit1_}};
  int row = 0;
  for (const auto& [caption, w] : rows) {
    left->addWidget(new QLabel(QString::fromUtf8(caption), GroupBox1), row, 0, Qt::AlignRight);
    left->addWidget(w, row++, 1);
  }

  // ---- right group "原機關資料"
  GroupBox2_ = new QGroupBox(QStringLiteral("原機關資料"), this);
  GroupBox2_->setObjectName(QStringLiteral("GroupBox2"));
  HOKINDDBL_ = MakeList(GroupBox2_, "HOKINDDBL");
  HOLEKDBL_ = MakeList(GroupBox2_, "HOLEKDBL");
  HOLEVDBL_ = MakeList(GroupBox2_, "HOLEVDBL");
  auto* right = new QGridLayout(GroupBox2_);
  const std::pair<const char*, QWidget*> former[] = {
      {"身份別", HOKINDDBL_}, {"俸點類別", HOLEKDBL_}, {"俸(薪)點", HOLEVDBL_}};
  // The counter restarts because the right group has its own grid.
  row = 0;
  for (const auto& [caption, w] : former) {
    right->addWidget(new QLabel(QString::fromUtf8(caption), GroupBox2_), row, 0, Qt::AlignRight);
    right->addWidget(w, row++, 1);
  }
  // The note starts hidden (NewRecord) and is shown only for category::kCivil; its colour follows
  // the joining reason in HaddkDBLChange.
  lbl1_ = new QLabel(
      QStringLiteral("請注意：103年1月1日以後考試\r\n錄取而分配（發）占缺訓練（\r\n實習、試辦）期間，不得繳付\r\n"
                     "Tarvane費用"),
      this);
  lbl1_->setObjectName(QStringLiteral("lbl1"));

  // hidden fields of the record
  HcopkDBC_ = new QComboBox(this);
  HcopkDBC_->setObjectName(QStringLiteral("HcopkDBC"));
  // Index 0 is "N", which NewRecord selects for every new joining.
  HcopkDBC_->addItems({QStringLiteral("N"), QStringLiteral("Y")});
  HcopkDBC_->hide();
  HnoteDBE_ = new QLineEdit(this);
  HnoteDBE_->setObjectName(QStringLiteral("HnoteDBE"));
  HnoteDBE_->hide();

  // The first handler is the confirm button, the second the cancel button.
  QHBoxLayout* buttons = MakeButtonRow([this] { SpeedButton2Click(); }, [this] { SpeedButton3Click(); });

  auto* rightColumn = new QVBoxLayout;
  rightColumn->addWidget(GroupBox2_);
  rightColumn->addWidget(lbl1_);
  rightColumn->addStretch(1);
  auto* groups = new QHBoxLayout;
  groups->addWidget(GroupBox1, 1);
  groups->addLayout(rightColumn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addLayout(groups);

  // The two point lists are not filled here: their content depends on both a category and a kind,
  // so FillPoints fills them once both are known.
  FillCodeList(HKindDBL_, dm_, "C1");
  FillCodeList(HlevkDBL_, dm_, "C8");
  FillCodeList(HaddkDBL_, dm_, ReasonTable(change::kJoin));
  FillCodeList(HOKINDDBL_, dm_, "C1");
  FillCodeList(HOLEKDBL_, dm_, "C8");

  connect(HKindDBL_, &QComboBox::currentIndexChanged, this, &TWF2021Frm::HKindDBLChange);
  connect(HlevkDBL_, &QComboBox::currentIndexChanged, this, &TWF2021Frm::HlevkDBLChange);
  connect(HleveDBL_, &QComboBox::currentIndexChanged, this, &TWF2021Frm::HleveDBLChange);
  connect(HaddkDBL_, &QComboBox::currentIndexChanged, this, &TWF2021Frm::HaddkDBLChange);
  // Changing the former category or kind rebuilds the former point list and keeps record_.Holev
  // selected when it is still in force.
  connect(HOKINDDBL_, &QComboBox::currentIndexChanged, this, [this] {
    record_.Hodat = CurrentCode(HOKINDDBL_);
    FillPoints(HOLEVDBL_, record_.Hodat, record_.Holek, record_.Holev);
  });
  connect(HOLEKDBL_, &QComboBox::currentIndexChanged, this, [this] {
    record_.Holek = CurrentCode(HOLEKDBL_);
    FillPoints(HOLEVDBL_, record_.Hodat, record_.Holek, record_.Holev);
  });
  connect(HOLEVDBL_, &QComboBox::currentIndexChanged, this, [this] { record_.Holev = CurrentCode(HOLEVDBL_); });

  OnEnter(HidnoDBE_, [this] { HidnoDBEEnter(); });
  OnExit(HidnoDBE_, [this] { return HidnoDBEExit(); });
  // The name's exit stores the text, converted with AnsiToUtf8, into person_ and never refuses.
  OnExit(PnameDBE_, [this] {
    person_.Pname = AnsiToUtf8(S(PnameDBE_->text()));
    return true;
  });
  OnExit(PbirdDBE_, [this] { return PbirdDBEExit(); });
  OnExit(HDateDBE_, [this] { return HDateDBEExit(); });
  OnEnter(HleveDBL_, [this] { HleveDBLEnter(); });
  OnEnter(HOLEVDBL_, [this] { HOLEVDBLEnter(); });

  // Runs last, after every list is filled and connected, because it selects in those lists and
  // clears the point lists.
  NewRecord();
  HidnoDBE_->setFocus();
}

void TWF2021Frm::NewRecord() {
  // The flags are reset as well, so the next exit from the number runs a new lookup.
  record_ = NewJoining(dm_.session());
  person_ = PersonRow{};
  checked_ = false;
  rejoining_ = false;
  // Each edit is cleared with its signals blocked, so the clearing runs none of their text
  // handlers; the date edits are cleared through their QLineEdit base.
  for (QLineEdit* e : {HidnoDBE_, PnameDBE_, static_cast<QLineEdit*>(PbirdDBE_), static_cast<QLineEdit*>(HDateDBE_)}) {
    QSignalBlocker block(e);
    e->clear();
  }
  for (QComboBox* c : {HKindDBL_, HlevkDBL_, HaddkDBL_, HOKINDDBL_, HOLEKDBL_}) SelectCode(c, "");
  HleveDBL_->clear();
  HOLEVDBL_->clear();
  HPrdtDB_->SetValue(record_.HPRDT);
  // The session's cached agency name is used when the record's agency is the session's own and
  // that name is not empty; in every other case the name is fetched with GetAgencyName.
  const std::string agency = record_.HDEPM == dm_.session().agencyCode && !dm_.session().agencyName.empty()
                                 ? dm_.session().agencyName
                                 : dm_.GetAgencyName(record_.HDEPM);
  DBEdit1_->setText(Q(Utf8ToAnsi(agency)));
  HcopkDBC_->setCurrentIndex(0);
  // The former-agency group stays disabled until HaddkDBLChange sees the transfer-in reason.
  GroupBox2_->setEnabled(false);
  lbl1_->setVisible(false);
}

// Maps the field name carried by a FieldRefusal to the widget that gets the focus; any other name
// gives nullptr.
QWidget* TWF2021Frm::FieldWidget(const std::string& field) {
  if (field == "HIDNO") return HidnoDBE_;
  if (field == "Pname") return PnameDBE_;
  if (field == "Pbird") return PbirdDBE_;
  if (field == "HDATE") return HDateDBE_;
  if (field == "HLEVE") return HleveDBL_;
  if (field == "HKIND") return HKindDBL_;
  return nullptr;
}

// ---------------------------------------------------------------- identity number

void TWF2021Frm::HidnoDBEEnter() {
  // A first visit, with nothing checked yet, leaves any name and birth date already typed
  // untouched.
  if (!checked_) return;
  // Back in the number: the roster row being edited is given up.
  person_ = PersonRow{};
  rejoining_ = false;
  checked_ = false;
  // Name and birth date are cleared with their signals blocked, so their handlers do not run.
  QSignalBlocker b1(PnameDBE_), b2(PbirdDBE_);
  PnameDBE_->clear();
  PbirdDBE_->clear();
}

bool TWF2021Frm::HidnoDBEExit() {
  // Once the number has been accepted, later exits accept it again without a lookup; HidnoDBEEnter
  // clears checked_ when the clerk returns.
  if (checked_) return true;
  const std::string idno = Trim(S(HidnoDBE_->text()));
  JoinerLookup found;
  // A failing lookup is shown as an error and the number is refused, so checked_ stays false and
  // the next exit retries.
  try {
    found = LookUpJoiner(dm_.Database1(), idno);
  } catch (const std::exception& e) {
    ActivePrompter().ShowError("錯誤", e.what());
    return false;
  }
  if (found.status == JoinerStatus::Enrolled) {
    ActivePrompter().ShowError("錯誤", personnel_msg::kAlreadyJoined);
    return false;
  }
  // For a rejoining, the roster row's name and birth date replace whatever was typed, and are
  // written with the signals blocked.
  if (found.status == JoinerStatus::Rejoining) {
    person_ = *found.row;
    rejoining_ = true;
    QSignalBlocker b1(PnameDBE_), b2(PbirdDBE_);
    PnameDBE_->setText(Q(Utf8ToAnsi(person_.Pname)));
    PbirdDBE_->SetValue(person_.Pbird);
  } else {
    // A newcomer's row starts from the name and birth date typed so far; if either is typed later,
    // the name's exit and PbirdDBEExit fill it in.
    person_ = PersonRow{};
    person_.Pidno = idno;
    person_.Pname = AnsiToUtf8(S(PnameDBE_->text()));
    person_.Pbird = PbirdDBE_->Value();
    rejoining_ = false;
  }
  // The record gets the number only after the lookup has accepted it.
  record_.HIDNO = idno;
  checked_ = true;
  return true;
}

// ---------------------------------------------------------------- dates

bool TWF2021Frm::PbirdDBEExit() {
  const std::string value = PbirdDBE_->Value();
  // An unchanged value is accepted without validation, so a rejoiner's stored birth date, or a
  // still-empty one, is not checked here.
  if (value == person_.Pbird) return true;
  try {
    ValidatePbird(value);
  } catch (const std::exception& e) {
    // On refusal person_ keeps its previous birth date.
    Refuse(e.what(), PbirdDBE_);
    return false;
  }
  person_.Pbird = value;
  return true;
}

bool TWF2021Frm::HDateDBEExit() {
  // The shared date check writes the accepted effective date into record_.HDATE.
  return AcceptHDATE(HDateDBE_, record_, record_.HDATE);
}

// ---------------------------------------------------------------- lists

void TWF2021Frm::FillPoints(QComboBox* box, const std::string& kind, const std::string& levk,
                            const std::string& current) {
  std::vector<std::string> points;
  // The list stays empty unless both a category and a kind are given; a failing salary lookup also
  // leaves it empty instead of raising.
  if (!kind.empty() && !levk.empty()) {
    try {
      points = SalaryPointsInForce(dm_.saladb(), kind, levk, dm_.session().Month().FirstDay());
    } catch (const std::exception&) {
      points.clear();
    }
  }
  FillPlainList(box, points);
  // The previous choice is selected again when still in force, and whatever the list then shows is
  // written back into the record. This keeps HLEVE or Holev from naming a point the list no longer
  // offers.
  SelectCode(box, current);
  const std::string now = CurrentCode(box);
  if (box == HleveDBL_) record_.HLEVE = now;
  if (box == HOLEVDBL_) record_.Holev = now;
}

void TWF2021Frm::HKindDBLChange() {
  record_.HKIND = CurrentCode(HKindDBL_);
  // While the former group is enabled (a transfer in), the former category follows the new one.
  if (GroupBox2_->isEnabled()) {
    record_.Hodat = record_.HKIND;
    SelectCode(HOKINDDBL_, record_.Hodat);
  }
  lbl1_->setVisible(record_.HKIND == category::kCivil);
  FillPoints(HleveDBL_, record_.HKIND, record_.HLEVK, record_.HLEVE);
}

void TWF2021Frm::HlevkDBLChange() {
  record_.HLEVK = CurrentCode(HlevkDBL_);
  // While the former group is enabled, the former kind follows the new one.
  if (GroupBox2_->isEnabled()) {
    record_.Holek = record_.HLEVK;
    SelectCode(HOLEKDBL_, record_.Holek);
  }
  FillPoints(HleveDBL_, record_.HKIND, record_.HLEVK, record_.HLEVE);
}

void TWF2021Frm::HleveDBLChange() {
  record_.HLEVE = CurrentCode(HleveDBL_);
  // The new point is passed as the preferred choice, so the former point follows it when the
  // former list contains it.
  if (GroupBox2_->isEnabled()) {
    FillPoints(HOLEVDBL_, record_.Hodat, record_.Holek, record_.HLEVE);
  }
}

void TWF2021Frm::HleveDBLEnter() {
  // Category is checked before kind, and focus goes to the first list still empty; otherwise the
  // list is rebuilt so it shows the points in force.
  if (record_.HKIND.empty()) {
    Refuse(personnel_msg::kEnterKindFirst, HKindDBL_);
    return;
  }
  if (record_.HLEVK.empty()) {
    Refuse(personnel_msg::kEnterLevkFirst, HlevkDBL_);
    return;
  }
  FillPoints(HleveDBL_, record_.HKIND, record_.HLEVK, record_.HLEVE);
}

void TWF2021Frm::HOLEVDBLEnter() {
  // The former point list opens only after both a former category and a former kind exist.
  if (record_.Hodat.empty()) {
    Refuse(personnel_msg::kEnterKindFirst, HKindDBL_);
    return;
  }
  if (record_.Holek.empty()) {
    Refuse(personnel_msg::kEnterLevkFirst, HOLEKDBL_);
    return;
  }
  FillPoints(HOLEVDBL_, record_.Hodat, record_.Holek, record_.Holev);
}

void TWF2021Frm::HaddkDBLChange() {
  record_.HADDK = CurrentCode(HaddkDBL_);
  const bool transfer = record_.HADDK == join::kTransferIn;
  // Former values are seeded only when the group is about to switch on, and only into empty
  // fields. Example: with Hodat empty and HKIND set, Hodat takes HKIND, while an Holek kept from
  // an earlier transfer-in stays as it was.
  if (transfer && !GroupBox2_->isEnabled()) {
    // The former agency's values start equal to the new ones; the clerk
    // changes what differs.
    if (record_.Hodat.empty()) record_.Hodat = record_.HKIND;
    if (record_.Holek.empty()) record_.Holek = record_.HLEVK;
    if (record_.Holev.empty()) record_.Holev = record_.HLEVE;
    SelectCode(HOKINDDBL_, record_.Hodat);
    SelectCode(HOLEKDBL_, record_.Holek);
    FillPoints(HOLEVDBL_, record_.Hodat, record_.Holek, record_.Holev);
  }
  // Any reason other than transfer in disables the group but leaves Hodat, Holek and Holev in
  // record_.
  GroupBox2_->setEnabled(transfer);
  lbl1_->setStyleSheet(record_.HADDK == join::kFirstTrainee ? QStringLiteral("color: red;")
                                                            : QStringLiteral("color: navy;"));
}

// ---------------------------------------------------------------- buttons

void TWF2021Frm::SpeedButton2Click() {
  // Every typed value reaches its field first.
  if (!HidnoDBEExit()) {
    // A refused number sends the focus back to the number, and nothing else is checked.
    FocusLater(HidnoDBE_);
    return;
  }
  // The name is read directly because its exit may not have run yet.
  person_.Pname = AnsiToUtf8(S(PnameDBE_->text()));
  // Birth date and effective date go through their own exit checks, and each check reports its own
  // refusal.
  if (!PbirdDBEExit() || !HDateDBEExit()) return;

  // CheckJoining runs before ValidateFields. A FieldRefusal names the field to focus, and any
  // other error is only shown.
  try {
    CheckJoining(dm_, record_, person_);
    ValidateFields(record_, dm_.session().Month());
  } catch (const FieldRefusal& e) {
    Refuse(e.what(), FieldWidget(e.field()));
    return;
  } catch (const std::exception& e) {
    Refuse(e.what());
    return;
  }
  try {
    // The record as posted replaces record_, so record() returns the saved version after the
    // close.
    record_ = PostJoining(dm_, record_, person_);
  } catch (const std::exception& e) {
    // The write failed and was rolled back: the screen closes after the message.
    Notify(e.what());
    reject();
    return;
  }
  CloseSaved();
}

void TWF2021Frm::SpeedButton3Click() {
  // Cancel does not close the screen: it clears the joining and starts again at the number.
  NewRecord();
  FocusLater(HidnoDBE_);
}

}  // namespace wm
