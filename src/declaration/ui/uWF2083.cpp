/*
 * Shows the bureau's declaration query page in an embedded browser, with a close button under it.
 * The constructor builds the view first and then asks for the page address, made from the bureau
 * settings, the session's agency code and a drawn query number. If loading the settings or
 * building the address throws, the message is shown and the view stays empty. A caller can pass
 * its own draw function to get a known number; otherwise a generator seeded from the clock is
 * used.
 */
#include "declaration/ui/uWF2083.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <chrono>
#include <random>

#include "ui/DialogPrompter.h"
#include "ui/QtText.h"
#include "declaration/Delivery.h"
#include "declaration/ui/BureauPage.h"
#include "store/TDM1.h"

namespace wm {

TWF2083frm::TWF2083frm(TDM1& dm, QWidget* parent, std::function<uint32_t()> draw) : QWidget(parent) {
  setObjectName(QStringLiteral("WF2083frm"));
  setWindowTitle(QStringLiteral("媒體申報查詢<<WF2083frm>>"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  wb1_ = MakeBureauView(this, Q(dm.session().programFolder.string()));
  column->addWidget(wb1_, 1);
  auto* close = new QPushButton(QStringLiteral("離開"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  column->addWidget(close, 0, Qt::AlignRight);

  // FormCreate: the agency's code, encoded, after a random number.
  if (!draw) {
    // The shared engine lets the non-mutable lambda move the generator's state forward on every
    // call. The modulo keeps each draw within 0..99999999, as the header promises.
    auto engine = std::make_shared<std::mt19937>(
        static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    draw = [engine] { return static_cast<uint32_t>((*engine)() % 100000000u); };
  }
  try {
    const BureauSettings bureau = LoadBureauSettings(dm.session().programFolder);
    address_ = Q(DeclarationQueryAddress(bureau.baseUrl, dm.session().agencyCode, DrawQueryNumber(draw)));
    wb1_->setUrl(QUrl(address_));
  } catch (const std::exception& e) {
    ActivePrompter().ShowMessage(e.what());
  }
}

// Escape closes the page. Every other key goes to QWidget's default handling.
void TWF2083frm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace wm
