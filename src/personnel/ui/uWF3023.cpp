/*
 * Runs the exit dialog of one case in mode "4", return or end of self-payment, or mode "5",
 * transfer; any other mode given is treated as "4". The exit kind is looked up once when the
 * dialog is built, and NewEvent clears the date and the receiving agency. In mode "5" a read-only
 * field, through the event filter, opens the agency picker and keeps the picked code in
 * receivingCode_. SpeedButton2Click checks the date, posts with PostCaseExit, shows a hint after a
 * return and closes.
 */
#include "personnel/ui/uWF3023.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include "common/Text.h"
#include "personnel/ui/uWF3020.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/RocDateEdit.h"
#include "ui/uWF2065.h"

namespace wm {

TWF3023Frm::TWF3023Frm(TDM1& dm, const CaseRecord& c, const std::string& mode, QWidget* parent)
    : TChangeDialog(dm, parent), case_(c), mode_(mode == "5" ? "5" : "4") {
  setObjectName(QStringLiteral("WF3023Frm"));
  setWindowTitle(QStringLiteral("自繳退出<<WF3023>>"));

  QGroupBox* GroupBox1 = MakeCaseGroup(this, dm_, case_);
  auto* GroupBox2 = new QGroupBox(QStringLiteral("自繳退出"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  DBEdit3_ = new RocDateEdit(RocDateEdit::Format::Date, GroupBox2);
  DBEdit3_->setObjectName(QStringLiteral("DBEdit3"));
  edtReason_ = MakeDisplay(GroupBox2, "edtReason", 160);
  edtReason_->setText(mode_ == "5" ? QStringLiteral("轉調機關") : QStringLiteral("回職/自繳退出"));
  HPrdtDB_ = MakeMonthDisplay(GroupBox2, "HPrdtDB");
  auto* grid = new QGridLayout(GroupBox2);
  grid->addWidget(new QLabel(QStringLiteral("生效日期"), GroupBox2), 0, 0, Qt::AlignRight);
  grid->addWidget(DBEdit3_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("退離原因"), GroupBox2), 1, 0, Qt::AlignRight);
  grid->addWidget(edtReason_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("作業月份"), GroupBox2), 2, 0, Qt::AlignRight);
  grid->addWidget(HPrdtDB_, 2, 1);
  // edt1_ exists only in mode "5" and stays nullptr otherwise, which is why NewEvent and
  // eventFilter test it.
  if (mode_ == "5") {
    // Read only: a click (or Space, F4) opens the picker.
    edt1_ = new QLineEdit(GroupBox2);
    edt1_->setObjectName(QStringLiteral("edt1"));
    edt1_->setReadOnly(true);
    edt1_->setMinimumWidth(260);
    edt1_->setPlaceholderText(QStringLiteral("按此選擇機關"));
    edt1_->installEventFilter(this);
    grid->addWidget(new QLabel(QStringLiteral("轉調機關"), GroupBox2), 3, 0, Qt::AlignRight);
    grid->addWidget(edt1_, 3, 1);
  }
  grid->setRowStretch(4, 1);

  QHBoxLayout* buttons = MakeButtonRow([this] { SpeedButton2Click(); }, [this] { SpeedButton3Click(); });
  LayOutPersonChange(buttons, GroupBox1, GroupBox2);
  OnExit(DBEdit3_, [this] { return DBEdit3Exit(); });

  // Looked up before NewEvent and only reported through ExitKind; PostCaseExit receives the mode,
  // not this value.
  haddk_ = CaseExitKind(dm_.Database1(), case_, mode_);
  NewEvent();
  DBEdit3_->setFocus();
}

// Defined here, where TWF2065Frm is complete, so the unique_ptr can delete the picker.
TWF3023Frm::~TWF3023Frm() = default;

void TWF3023Frm::NewEvent() {
  date_.clear();
  DBEdit3_->clear();
  receivingCode_.clear();
  if (edt1_) edt1_->clear();
  HPrdtDB_->SetValue(dm_.session().MonthText());
}

bool TWF3023Frm::eventFilter(QObject* watched, QEvent* event) {
  if (edt1_ && watched == edt1_) {
    if (event->type() == QEvent::MouseButtonRelease) {
      edt1Click();
      // Returning true consumes the event, so the read-only field itself never handles the click
      // or key.
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Space || key == Qt::Key_F4) {
        edt1Click();
        return true;
      }
    }
  }
  // Every other event, and every other object, goes on to the base class.
  return TChangeDialog::eventFilter(watched, event);
}

void TWF3023Frm::edt1Click() {
  // The picker is made on first use and kept, so later clicks reopen the same dialog.
  if (!picker_) picker_ = std::make_unique<TWF2065Frm>(dm_, this);
  // A cancelled pick, or one with nothing selected, keeps the previous agency.
  if (ActivePrompter().RunDialog(*picker_) == QDialog::Accepted && picker_->Selected()) {
    receivingCode_ = picker_->Code();
    edt1_->setText(Q(picker_->Name()));
  }
}

bool TWF3023Frm::DBEdit3Exit() {
  ChangeRecord r;
  // Only the session month is set, for AcceptHDATE to judge the typed date against; the accepted
  // date goes into date_.
  r.HPRDT = dm_.session().MonthText();
  return AcceptHDATE(DBEdit3_, r, date_);
}

void TWF3023Frm::SpeedButton2Click() {
  if (!DBEdit3Exit()) return;
  if (date_.empty()) {
    Refuse(posting_msg::kIncomplete, DBEdit3_);
    return;
  }
  try {
    // receivingCode_ is passed as it stands, empty when no agency was picked.
    PostCaseExit(dm_, case_.SN, mode_, date_, receivingCode_);
  } catch (const std::exception& e) {
    Refuse(e.what());
    return;
  }
  // The return-to-duty hint appears only in mode "4", after a successful write.
  if (mode_ == "4") Notify(case_msg::kReturnToDutyHint);
  CloseSaved();
}

void TWF3023Frm::SpeedButton3Click() {
  // 取消 clears the date and agency instead of closing.
  NewEvent();
  FocusLater(DBEdit3_);
}

}  // namespace wm
