#pragma once
// Windows fit the clerks' screens (1366x768 and up): a top-level window opens
// at the size it asks for, but never larger than the free area of its screen
// (the task bar left out), its frame and title bar included, and centred on
// that area.
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace wm {

// The free area of the screen the window is on (or will open on).
QRect AvailableArea(const QWidget* window);
// The room the window's frame takes round its client area: what the window
// system reports, and at least a usual title bar and border (before a window
// is shown the system cannot tell).
QMargins WindowFrameAllowance(const QWidget* window);
// Sizes the top-level window to wanted, at most the available area less the
// frame, and centres it there.
void FitToScreen(QWidget* window, QSize wanted);

}  // namespace wm
