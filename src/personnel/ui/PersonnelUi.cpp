/*
 * Shared pieces of the personnel change dialogs: builders for read-only displays, tool buttons,
 * lists and a person summary, question boxes with Chinese captions, input limits on line edits, a
 * scrolling marquee, and TChangeDialog. TChangeDialog filters key and focus events
 * application-wide but acts only on its own widgets, running the enter and exit handlers that a
 * dialog registers per field with OnEnter and OnExit. Key presses go to TEnterForm::HandleEntryKey
 * together with confirm_, which MakeButtonRow sets. Date fields are checked through AcceptHDATE,
 * which refuses with the message and sends the focus back later. The parental-leave screens are
 * built once and shared.
 */
#include "personnel/ui/PersonnelUi.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/Text.h"
#include "personnel/Posting.h"
#include "personnel/ui/uWF3020.h"
#include "store/Session.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/Enterfrm.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"

namespace wm {

// When the box closes with no button clicked, for example by Escape, the answer is Cancel if
// Cancel was offered, else No.
QMessageBox::StandardButton AskInBox(const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) {
  QMessageBox box(QMessageBox::Question, title, text, buttons);
  box.setObjectName(QStringLiteral("QuestionBox"));
  // Only buttons the box actually has are renamed, since box.button gives null for the others.
  const std::pair<QMessageBox::StandardButton, const char*> captions[] = {
      {QMessageBox::Yes, "是"}, {QMessageBox::No, "否"}, {QMessageBox::Ok, "確定"}, {QMessageBox::Cancel, "取消"}};
  for (const auto& [button, caption] : captions)
    if (QAbstractButton* b = box.button(button)) b->setText(QString::fromUtf8(caption));
  box.setDefaultButton(defaultButton);
  ActivePrompter().RunDialog(box);
  QAbstractButton* clicked = box.clickedButton();
  if (!clicked) return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No;
  return box.standardButton(clicked);
}

// Every change whose UTF-8 form is longer than maxBytes is undone back to the last accepted text,
// which the shared pointer keeps across calls of the handler. With maxBytes 10, three CJK
// characters (9 bytes) pass, and a fourth (12 bytes) is undone.
void LimitUtf8Bytes(QLineEdit* edit, size_t maxBytes, const QString& message) {
  auto accepted = std::make_shared<QString>(edit->text());
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, accepted, maxBytes, message](const QString& text) {
    if (static_cast<size_t>(text.toUtf8().size()) <= maxBytes) {
      *accepted = text;
      return;
    }
    // The cursor is clamped to the restored text's length, since it may stand past the end of the
    // shorter accepted text.
    const int cursor = std::min<int>(edit->cursorPosition(), static_cast<int>(accepted->size()));
    // Blocks signals so that restoring the text does not run this handler again.
    QSignalBlocker block(edit);
    edit->setText(*accepted);
    edit->setCursorPosition(cursor);
    // The message is queued to the event loop, so the text is restored before any message box
    // runs.
    QTimer::singleShot(0, edit, [message] { ActivePrompter().ShowMessage(message.toStdString()); });
  });
}

void MakeUpperCase(QLineEdit* edit) {
  // textEdited fires only on the user's edits, so the setText below does not trigger this again;
  // the cursor is restored because setText moves it to the end.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    const QString upper = text.toUpper();
    if (upper == text) return;
    const int cursor = edit->cursorPosition();
    edit->setText(upper);
    edit->setCursorPosition(cursor);
  });
}

// Items show the code's text and carry the code as data; codes in leaveOut are skipped. Signals
// are blocked and nothing is left selected, so refilling never looks like a user's pick.
void FillCodeList(QComboBox* box, TDM1& dm, const std::string& kind, const std::vector<std::string>& leaveOut) {
  QSignalBlocker block(box);
  box->clear();
  for (const auto& [code, text] : dm.Codes(kind)) {
    if (std::find(leaveOut.begin(), leaveOut.end(), code) != leaveOut.end()) continue;
    box->addItem(Q(text), Q(code));
  }
  box->setCurrentIndex(-1);
}

void FillPlainList(QComboBox* box, const std::vector<std::string>& values) {
  QSignalBlocker block(box);
  box->clear();
  for (const std::string& v : values) box->addItem(Q(v), Q(v));
  box->setCurrentIndex(-1);
}

std::string CurrentCode(const QComboBox* box) {
  // An empty string means nothing is selected.
  return box->currentIndex() < 0 ? std::string() : S(box->currentData().toString());
}

void SelectCode(QComboBox* box, const std::string& code) {
  QSignalBlocker block(box);
  // An empty code clears the selection; a code not in the list also clears it, since findData then
  // gives -1.
  box->setCurrentIndex(code.empty() ? -1 : box->findData(Q(code)));
}

QLineEdit* MakeDisplay(QWidget* parent, const char* name, int minWidth) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromUtf8(name));
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  if (minWidth > 0) e->setMinimumWidth(minWidth);
  // The background takes the window colour so the field reads as a display, not an input.
  QPalette pal = e->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Window));
  e->setPalette(pal);
  return e;
}

QPushButton* MakeToolButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoDefault(false);
  return b;
}

QComboBox* MakeList(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromUtf8(name));
  c->setMinimumWidth(150);
  return c;
}

RocDateEdit* MakeMonthDisplay(QWidget* parent, const char* name) {
  auto* e = new RocDateEdit(RocDateEdit::Format::Month, parent);
  e->setObjectName(QString::fromUtf8(name));
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  return e;
}

// The group shows six label and value rows of the roster row; kind and salary-point type appear as
// their texts from code lists C1 and C8. The stretch after the last row keeps the rows at the top.
QGroupBox* MakePersonGroup(QWidget* parent, const QString& title, TDM1& dm, const PersonRow& p) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(QStringLiteral("GroupBox1"));
  auto* grid = new QGridLayout(group);
  const std::tuple<const char*, const char*, std::string> rows[] = {{"身分證號", "Pidno", p.Pidno},
                                                                    {"姓名", "Pname", Utf8ToAnsi(p.Pname)},
                                                                    {"出生日期", "Pbird", p.Pbird},
                                                                    {"身分別", "Pkind", dm.CodeText("C1", p.Pkind)},
                                                                    {"俸點類別", "Plevk", dm.CodeText("C8", p.Plevk)},
                                                                    {"俸(薪)點", "Pleve", p.Pleve}};
  int row = 0;
  for (const auto& [caption, name, value] : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(caption), group), row, 0, Qt::AlignRight);
    QLineEdit* e = MakeDisplay(group, name, 140);
    e->setText(Q(value));
    grid->addWidget(e, row++, 1);
  }
  grid->setRowStretch(row, 1);
  return group;
}

// ---------------------------------------------------------------- Marquee

Marquee::Marquee(const QString& text, QWidget* parent) : QWidget(parent), text_(text), timer_(new QTimer(this)) {
  setFont(MingFont(12, true));
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
  setPalette(pal);
  // Each 40 ms tick moves the text 2 pixels, which is 50 pixels a second.
  timer_->setInterval(40);
  connect(timer_, &QTimer::timeout, this, &Marquee::Tick);
  timer_->start();
}

bool Marquee::Running() const {
  return window() && window()->isActiveWindow() && isVisible();
}

void Marquee::Tick() {
  if (!Running()) return;  // stands still while another window is active
  const int textWidth = fontMetrics().horizontalAdvance(text_);
  // The offset wraps at text width plus widget width. With text 300 wide in a widget 400 wide, the
  // offset runs 0, 2, …, 698, then back to 0.
  offset_ = (offset_ + 2) % std::max(1, textWidth + width());
  update();
}

void Marquee::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  // The text starts at the left edge and runs out to the left; it comes back
  // in from the right.
  const int textWidth = fontMetrics().horizontalAdvance(text_);
  int x = -offset_;
  // Once the text has fully left the left edge, it is drawn one cycle further on. With the figures
  // above, offset 350 gives x = -350, which becomes 350, so the text enters from the right.
  if (x + textWidth < 0) x += textWidth + width();
  p.drawText(QRect(x, 0, textWidth + 4, height()), Qt::AlignVCenter, text_);
}

QSize Marquee::sizeHint() const {
  return {400, fontMetrics().height() + 8};
}

// ---------------------------------------------------------------- TChangeDialog

TChangeDialog::TChangeDialog(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setFont(MingFont(11));
  setModal(true);
  // Installed on the application to see the events of every child widget; eventFilter ignores
  // widgets outside this dialog. The destructor checks qApp because the application may already be
  // gone.
  qApp->installEventFilter(this);
}

TChangeDialog::~TChangeDialog() {
  if (qApp) qApp->removeEventFilter(this);
}

void TChangeDialog::OnEnter(QWidget* field, std::function<void()> handler) {
  // One handler per widget; registering again replaces the earlier one.
  enter_[field] = std::move(handler);
}

void TChangeDialog::OnExit(QWidget* field, std::function<bool()> handler) {
  exit_[field] = std::move(handler);
}

void TChangeDialog::Refuse(const std::string& message, QWidget* focus) {
  ActivePrompter().ShowMessage(message);
  if (focus) FocusLater(focus);
}

void TChangeDialog::Notify(const std::string& message) {
  ActivePrompter().ShowMessage(message);
}

// Deferred until the focus change under way has finished; skipped if by then the field is disabled
// or hidden.
void TChangeDialog::FocusLater(QWidget* field) {
  QTimer::singleShot(0, field, [field] {
    if (field->isEnabled() && field->isVisible()) field->setFocus(Qt::OtherFocusReason);
  });
}

void TChangeDialog::CloseSaved() {
  // saved_ tells a close by saving apart from a plain accept or reject.
  saved_ = true;
  accept();
}

QHBoxLayout* TChangeDialog::MakeButtonRow(std::function<void()> save, std::function<void()> cancel) {
  QPushButton* SpeedButton2 = MakeToolButton(this, "SpeedButton2", "確定");
  QPushButton* SpeedButton3 = MakeToolButton(this, "SpeedButton3", "取消");
  QPushButton* SpeedButton1 = MakeToolButton(this, "SpeedButton1", "離開");
  QPushButton* SpeedButton6 = MakeToolButton(this, "SpeedButton6", "說明");
  // Enter on the last field comes to 確定, and Enter there saves.
  SpeedButton2->setAutoDefault(true);
  confirm_ = SpeedButton2;
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {SpeedButton2, SpeedButton3, SpeedButton1, SpeedButton6}) buttons->addWidget(b);
  connect(SpeedButton2, &QPushButton::clicked, this, std::move(save));
  connect(SpeedButton3, &QPushButton::clicked, this, std::move(cancel));
  connect(SpeedButton1, &QPushButton::clicked, this, &QDialog::reject);
  connect(SpeedButton6, &QPushButton::clicked, this, [this] { OpenHelpPage(dm_.session(), this); });
  return buttons;
}

void TChangeDialog::LayOutPersonChange(QHBoxLayout* buttons, QWidget* personGroup, QWidget* changeGroup) {
  auto* groups = new QHBoxLayout;
  groups->addWidget(personGroup);
  // The change group takes any extra width; the person group stays at its own size.
  groups->addWidget(changeGroup, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addLayout(groups);
}

bool TChangeDialog::AcceptHDATE(RocDateEdit* edit, const ChangeRecord& record, std::string& accepted) {
  const std::string value = edit->Value();
  // An unchanged value passes without a new check, so leaving the field again repeats no message.
  if (value == accepted) return true;
  // The check runs on a copy with the new date and the session's work month, which stands in only
  // while the record has no HPRDT. A refused value is not stored in accepted, so the next exit
  // checks it again.
  ChangeRecord probe = record;
  probe.HDATE = value;
  try {
    ValidateHDATE(probe, dm_.session().Month());
  } catch (const std::exception& e) {
    Refuse(e.what(), edit);
    return false;
  }
  accepted = value;
  return true;
}

bool TChangeDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || (w != this && !isAncestorOf(w))) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress:
      // Only the window's focus widget is handled, so a key press passed on to a parent widget is
      // not handled twice.
      if (w == w->window()->focusWidget() &&
          TEnterForm::HandleEntryKey(this, w, static_cast<QKeyEvent*>(event), confirm_))
        return true;
      break;
    case QEvent::FocusIn: {
      // The focus coming back from a list's popup or from another window is
      // no entry into the field: the enter handler would refill a list whose
      // pick is just being delivered.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) break;
      auto it = enter_.find(w);
      // inHandler_ stops handlers from nesting when a handler's messages or focus moves raise
      // further focus events.
      if (it != enter_.end() && !inHandler_) {
        inHandler_ = true;
        it->second();
        inHandler_ = false;
      }
      break;
    }
    case QEvent::FocusOut: {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) break;
      auto it = exit_.find(w);
      // Exit checks run only while the dialog is visible, so closing it runs none; a failed check
      // sends the focus back to the field.
      if (it != exit_.end() && !inHandler_ && isVisible()) {
        inHandler_ = true;
        const bool ok = it->second();
        inHandler_ = false;
        if (!ok) FocusLater(w);
      }
      break;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- parental leave

ParentalLeaveScreens& ParentalLeave() {
  // Built by CaseScreens on the first call and shared by every later one.
  static ParentalLeaveScreens screens = CaseScreens();
  return screens;
}

}  // namespace wm
