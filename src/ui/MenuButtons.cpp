/*
 * Builds the shared three-button row of the menu windows. The buttons are children of window, but
 * the returned layout has no parent, so the caller must place it in a layout.
 */
#include "ui/MenuButtons.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

#include "store/Session.h"
#include "store/TDM1.h"

namespace wm {

QHBoxLayout* MakeMenuButtonRow(QWidget* window, TDM1& dm, const char* caption, std::function<void()> run) {
  auto* BitBtn1 = new QPushButton(QString::fromUtf8(caption), window);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  auto* BitBtn2 = new QPushButton(QStringLiteral("離開"), window);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  auto* BitBtn3 = new QPushButton(QStringLiteral("說明"), window);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) buttons->addWidget(b);
  buttons->addStretch(1);
  QObject::connect(BitBtn1, &QPushButton::clicked, window, std::move(run));
  QObject::connect(BitBtn2, &QPushButton::clicked, window, &QWidget::close);
  // dm is captured by reference and must outlive window; window as the connection context ends all
  // three connections when it is destroyed.
  QObject::connect(BitBtn3, &QPushButton::clicked, window, [&dm, window] { OpenHelpPage(dm.session(), window); });
  return buttons;
}

}  // namespace wm
