#include "ui/Enterfrm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace wm {

namespace {

bool IsGrid(QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (qobject_cast<QAbstractItemView*>(w)) return true;
    if (w->isWindow()) break;
  }
  return false;
}

bool IsMemo(QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) return true;
    if (w->isWindow()) break;
  }
  return false;
}

QAbstractItemView* GridOf(QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (auto* v = qobject_cast<QAbstractItemView*>(w)) return v;
  }
  return nullptr;
}

// Moves the focus inside root to the next (or previous) control that takes
// the focus by keyboard. Going forward past the last control of root (the
// chain comes back to root) the focus goes to afterLast when there is one.
void MoveFocus(QWidget* root, QWidget* from, bool forward, QWidget* afterLast) {
  QWidget* w = from;
  for (int guard = 0; guard < 1000; ++guard) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == from) return;
    if (forward && w == root && afterLast && afterLast->isVisible() && afterLast->isEnabled()) {
      afterLast->setFocus(Qt::TabFocusReason);
      return;
    }
    if (!root->isAncestorOf(w) && w != root) continue;
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
      w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

}  // namespace

TEnterForm::TEnterForm(QWidget* parent) : QWidget(parent) {
  qApp->installEventFilter(this);
}

TEnterForm::~TEnterForm() {
  if (qApp) qApp->removeEventFilter(this);
}

bool TEnterForm::HandleEntryKey(QWidget* root, QWidget* target, QKeyEvent* event, QWidget* afterLast) {
  const int key = event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  if (enter) {
    if (IsMemo(target)) return false;
    if (IsGrid(target)) {
      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(GridOf(target), &tab);
      return true;
    }
    // push buttons act on Enter as the default button would: leave them
    // alone (a radio button or a check box moves on like a field)
    if (target->inherits("QPushButton") || target->inherits("QToolButton")) return false;
    MoveFocus(root, target, true, afterLast);
    return true;
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (IsGrid(target) || IsMemo(target)) return false;
    MoveFocus(root, target, key == Qt::Key_Down, afterLast);
    return true;
  }
  return false;
}

bool TEnterForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* target = qobject_cast<QWidget*>(watched);
    // only the control that has the focus, not the parents a key travels up to
    if (target && (target == this || isAncestorOf(target)) && target == target->window()->focusWidget()) {
      if (HandleEntryKey(this, target, static_cast<QKeyEvent*>(event), confirm_)) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

namespace {

class EnterFilter : public QObject {
 public:
  EnterFilter(QWidget* dialog, std::vector<QWidget*> fields) : QObject(dialog), fields_(std::move(fields)) {
    for (QWidget* f : fields_) f->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    for (size_t i = 0; i + 1 < fields_.size(); ++i) {
      if (watched != fields_[i]) continue;
      for (size_t j = i + 1; j < fields_.size(); ++j) {
        if (fields_[j]->isVisible() && fields_[j]->isEnabled()) {
          fields_[j]->setFocus(Qt::TabFocusReason);
          return true;
        }
      }
      return false;
    }
    return false;
  }

 private:
  std::vector<QWidget*> fields_;
};

}  // namespace

void EnterMovesThrough(QWidget* dialog, std::vector<QWidget*> fields) {
  new EnterFilter(dialog, std::move(fields));
}

}  // namespace wm

// Its meta-object code in its own object file, so that a program takes only
// the parts of the kit it uses.
#include "moc_Enterfrm.cpp"
