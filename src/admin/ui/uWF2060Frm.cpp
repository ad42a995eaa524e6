/*
 * Shows the system administration menu: five radio choices and OK, Exit and Help buttons.
 * BitBtn1Click reads the checked choice. It refuses the month-deletion and abnormal-data choices
 * unless the main database is open. Otherwise it runs the chosen screen modally through the active
 * prompter, then closes the menu if the menu still exists. Key presses on each choice pass through
 * eventFilter, so Enter confirms and the arrow keys move the choice. The agency screen runs inside
 * a host dialog that a CloseWatch accepts when the screen closes.
 */
#include "admin/ui/uWF2060Frm.h"

#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "admin/Backup.h"
#include "admin/ui/uWF2061.h"
#include "admin/ui/uWF2063.h"
#include "admin/ui/uWF2066Frm.h"
#include "admin/ui/uWF2069.h"
#include "ui/DialogPrompter.h"
#include "ui/Help.h"
#include "ui/MainWindowLink.h"
#include "ui/SystemMessage.h"
#include "ui/uAddUser.h"
#include "store/TDM1.h"

namespace wm {

TWF2060Frm::TWF2060Frm(TDM1& dm, MainWindowLink* main, QWidget* parent) : QWidget(parent), dm_(dm), main_(main) {
  setObjectName(QStringLiteral("WF2060Frm"));
  setWindowTitle(QStringLiteral("系統管理<<WF2060Frm>>"));
  setFont(MingFont(12));

  auto* caption = new QLabel(QStringLiteral("系統管理<<WF2060Frm>>"), this);
  caption->setObjectName(QStringLiteral("lblCaption"));
  caption->setFont(MingFont(16, true));
  caption->setStyleSheet(QStringLiteral("color: navy;"));

  RadioGroup1_ = new QGroupBox(QStringLiteral("系統管理選項"), this);
  RadioGroup1_->setObjectName(QStringLiteral("RadioGroup1"));
  auto* group = new QVBoxLayout(RadioGroup1_);
  const char* texts[] = {"作業機關管理", "使用者帳號及密碼變更", "資料備份回存(僅原機使用)", "刪除整月異動",
                         "異常資料處理"};
  for (int i = 0; i < 5; ++i) {
    items_[i] = new QRadioButton(QString::fromUtf8(texts[i]), RadioGroup1_);
    items_[i]->setObjectName(QStringLiteral("RadioItem%1").arg(i));
    // Each choice sends its key events through this form's eventFilter.
    items_[i]->installEventFilter(this);
    group->addWidget(items_[i]);
  }
  // The first choice starts checked, so ItemIndex normally finds one.
  items_[0]->setChecked(true);

  auto button = [this](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromUtf8(name));
    b->setMinimumHeight(34);
    return b;
  };
  BitBtn1_ = button("BitBtn1", "確定");
  BitBtn2_ = button("BitBtn2", "離開");
  BitBtn3_ = button("BitBtn3", "說明");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1_, BitBtn2_, BitBtn3_}) buttons->addWidget(b);
  buttons->addStretch(1);

  auto* middle = new QHBoxLayout;
  middle->addStretch(1);
  middle->addWidget(RadioGroup1_);
  middle->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addStretch(1);
  layout->addLayout(middle);
  layout->addSpacing(20);
  layout->addLayout(buttons);
  layout->addStretch(2);

  connect(BitBtn1_, &QPushButton::clicked, this, &TWF2060Frm::BitBtn1Click);
  connect(BitBtn2_, &QPushButton::clicked, this, &QWidget::close);
  connect(BitBtn3_, &QPushButton::clicked, this, &TWF2060Frm::BitBtn3Click);
  // Giving focus to the form puts it on the first choice.
  setFocusProxy(items_[0]);
}

int TWF2060Frm::ItemIndex() const {
  for (int i = 0; i < 5; ++i)
    if (items_[i]->isChecked()) return i;
  // -1 when nothing is checked; BitBtn1Click then reaches its default case and returns.
  return -1;
}

// Enter on a choice confirms it; the arrow keys move between the choices.
bool TWF2060Frm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      BitBtn1Click();
      return true;
    }
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
      const int current = ItemIndex();
      // Clamped at both ends: Down on index 4 stays at 4, Up on 0 stays at 0, and from -1 either
      // key gives 0.
      const int next = std::clamp(current + (key == Qt::Key_Down ? 1 : -1), 0, 4);
      items_[next]->setChecked(true);
      items_[next]->setFocus();
      return true;
    }
  }
  // All other events go on to the base handler.
  return QWidget::eventFilter(watched, event);
}

void TWF2060Frm::BitBtn1Click() {
  // A QPointer tells whether this form still exists after the modal screens return, so close runs
  // only on a live form.
  QPointer<TWF2060Frm> self(this);
  const int item = ItemIndex();
  // the month deletion and the repair work on the open agency
  if ((item == DeleteMonth || item == AbnormalData) && !dm_.Database1().IsOpen()) {
    ActivePrompter().ShowMessage(msg::kChooseAgency);
    return;
  }
  switch (item) {
    case Agencies:
      RunAgencies();
      break;
    case Account:
      RunAccountChange();
      break;
    case BackupRestore:
      RunBackupRestore();
      break;
    case DeleteMonth: {
      TWF2061Frm form(dm_, this);
      ActivePrompter().RunDialog(form);
      break;
    }
    case AbnormalData: {
      TWF2069Frm form(dm_, this);
      ActivePrompter().RunDialog(form);
      break;
    }
    default:
      // An unknown choice returns without closing the menu.
      return;
  }
  if (self) close();
}

void TWF2060Frm::BitBtn3Click() {
  OpenHelpPage(dm_.session(), this);
}

namespace {

// Closes the window that hosts a screen when the screen closes.
class CloseWatch : public QObject {
 public:
  explicit CloseWatch(QDialog& host) : host_(host) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // When the hosted screen receives Close, the host is accepted so that RunDialog returns.
    if (event->type() == QEvent::Close) host_.accept();
    return QObject::eventFilter(watched, event);
  }

 private:
  QDialog& host_;
};

}  // namespace

// The agency screen in a modal window of its own; it reopens the agency that
// was open when it closes.
void TWF2060Frm::RunAgencies() {
  QDialog host(this);
  host.setObjectName(QStringLiteral("WF2066Host"));
  host.setWindowTitle(QStringLiteral("作業機關管理<<WF2066Frm>>"));
  host.resize(900, 600);
  auto* screen = new TWF2066Frm(dm_, main_, &host);
  auto* layout = new QVBoxLayout(&host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(screen);
  // The watch lives on the stack, so it is removed from the screen before it goes out of scope.
  CloseWatch watch(host);
  screen->installEventFilter(&watch);
  ActivePrompter().RunDialog(host);
  screen->removeEventFilter(&watch);
  screen->close();  // closed with the window: the agency that was open is opened again
}

void TWF2060Frm::RunAccountChange() {
  // With no ordinary user the change form opens without prefilled fields.
  std::optional<UserRow> user = dm_.GetOrdinaryUser();
  TfrmAddUser form(dm_, TfrmAddUser::Mode::Change, this);
  if (user) form.Prefill(user->id, user->passwordHash, user->passwordHash, user->name, user->tel, user->passwordHash);
  ActivePrompter().RunDialog(form);
}

void TWF2060Frm::RunBackupRestore() {
  // the backup dialog reopens them when it closes
  TWF2063frm form(dm_, main_, this);
  // The main, reference and system databases are all closed before the notice and the dialog are
  // shown.
  dm_.CloseMainDatabases();
  dm_.CloseReferenceDatabases();
  dm_.sysdb().Close();
  ActivePrompter().ShowMessage(msg::kMoveMachineNotice);
  ActivePrompter().RunDialog(form);
}

}  // namespace wm
