/*
 * TEnterForm is a base widget that, for as long as it exists, filters every key press in the
 * application and acts only on the press in its own focused control. Ctrl and Alt combinations
 * pass through. Enter in a grid is sent to the grid as Tab. Enter in a memo or on a button is left
 * alone. Elsewhere, Enter moves the focus to the next control. Up and Down move the focus back and
 * forward, except in grids and memos.
 */
#include "app/ui/Enterfrm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace wm {

namespace {

// The search stops at the window boundary, so a grid in an enclosing window does not count.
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

// There is no window stop here, but this is only called after IsGrid succeeded, so it finds the
// same view.
QAbstractItemView* GridOf(QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (auto* v = qobject_cast<QAbstractItemView*>(w)) return v;
  }
  return nullptr;
}

// Moves the focus inside root to the next (or previous) control that takes
// the focus by keyboard.
void MoveFocus(QWidget* root, QWidget* from, bool forward) {
  QWidget* w = from;
  // The guard ends the walk after 1000 steps even if the focus chain never comes back to from.
  for (int guard = 0; guard < 1000; ++guard) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == from) return;
    if (!root->isAncestorOf(w) && w != root) continue;
    // A widget that has a focus proxy is skipped; its proxy is reached on its own place in the
    // chain.
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
      w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

}  // namespace

TEnterForm::TEnterForm(QWidget* parent) : QWidget(parent) {
  // Filtering on the application sees a key press before the focused child handles it.
  qApp->installEventFilter(this);
}

TEnterForm::~TEnterForm() {
  // qApp may already be gone at shutdown.
  if (qApp) qApp->removeEventFilter(this);
}

bool TEnterForm::HandleEntryKey(QWidget* root, QWidget* target, QKeyEvent* event) {
  const int key = event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  if (enter) {
    if (IsMemo(target)) return false;
    if (IsGrid(target)) {
      // A synthetic Tab lets the view move to its next cell in its own way.
      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(GridOf(target), &tab);
      return true;
    }
    // buttons act on Enter as the default button would: leave them alone
    if (target->inherits("QAbstractButton")) return false;
    MoveFocus(root, target, true);
    return true;
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    if (IsGrid(target) || IsMemo(target)) return false;
    MoveFocus(root, target, key == Qt::Key_Down);
    return true;
  }
  return false;
}

bool TEnterForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* target = qobject_cast<QWidget*>(watched);
    // only the control that has the focus, not the parents a key travels up to
    if (target && (target == this || isAncestorOf(target)) && target == target->window()->focusWidget()) {
      if (HandleEntryKey(this, target, static_cast<QKeyEvent*>(event))) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace wm
