/*
 * Sizes and centres top-level windows on the free area of their screen, allowing for the frame the
 * window system adds around the client size.
 */
#include "ui/WindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace wm {

namespace {
// A usual title bar and border of a desktop window manager.
constexpr QMargins kUsualFrame{4, 30, 4, 4};
}  // namespace

QRect AvailableArea(const QWidget* window) {
  QScreen* screen = window ? window->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  // This size is used only when no screen is reported at all.
  return screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
}

QMargins WindowFrameAllowance(const QWidget* window) {
  QMargins real;
  if (window && window->windowHandle()) real = window->windowHandle()->frameMargins();
  return {std::max(real.left(), kUsualFrame.left()), std::max(real.top(), kUsualFrame.top()),
          std::max(real.right(), kUsualFrame.right()), std::max(real.bottom(), kUsualFrame.bottom())};
}

void FitToScreen(QWidget* window, QSize wanted) {
  const QRect area = AvailableArea(window);
  const QMargins frame = WindowFrameAllowance(window);
  const QSize room = area.size().shrunkBy(frame);
  window->resize(wanted.boundedTo(room));
  // For example, an area of 1366×728, a frame of 4/30/4/4 and a wanted size of 1000×800 give a
  // client of 1000×694 and an outer size of 1008×728, placed at x+179, y+0.
  const QSize outer = window->size().grownBy(frame);
  window->move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
               area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

}  // namespace wm
