#include "ui/SystemMessage.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace wm {

QFont MingFont(int pointSize, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("AR PL UMing TW"), QStringLiteral("新細明體"), QStringLiteral("PMingLiU")});
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

// Geometry: the label 20 px from the left and 15 px from the top; the dialog
// 40 px wider and 120 px higher than the label; the button centred, its top
// 50 px above the bottom edge less its own height; the dialog centred on the
// screen. Fixed border, only the system-menu icon.
SystemMessageDialog::SystemMessageDialog(const QString& text, int fontSize, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("SystemMessage"));
  setWindowTitle(QStringLiteral("系統訊息"));
  setModal(true);
  setFont(MingFont(fontSize, true));
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
  pal.setColor(QPalette::ButtonText, QColor(0, 0, 128));
  setPalette(pal);

  label_ = new QLabel(text, this);
  label_->setObjectName(QStringLiteral("lblMessage"));
  label_->setTextFormat(Qt::PlainText);
  label_->adjustSize();
  label_->move(20, 15);

  button_ = new QPushButton(QStringLiteral("確定"), this);
  button_->setObjectName(QStringLiteral("btnOK"));
  button_->setDefault(true);
  button_->adjustSize();
  connect(button_, &QPushButton::clicked, this, &QDialog::accept);

  // Wide enough for the whole title "系統訊息" beside the window's icon and
  // close button, however short the message.
  const int titleWidth = QFontMetrics(QApplication::font()).horizontalAdvance(windowTitle());
  const int w = std::max({label_->width() + 40, button_->width() + 40, titleWidth + kTitleBarRoom});
  const int h = label_->height() + 120;
  setFixedSize(w, h);
  button_->move((w - button_->width()) / 2, h - 50 - button_->height());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2);
  }
}

void ShowSystemMessage(const QString& text, int fontSize) {
  SystemMessageDialog dialog(text, fontSize);
  dialog.exec();
}

}  // namespace wm

// Its meta-object code in its own object file, so that a program takes only
// the parts of the kit it uses.
#include "moc_SystemMessage.cpp"
