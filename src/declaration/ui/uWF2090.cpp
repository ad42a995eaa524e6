/*
 * Builds the declaration menu: four radio choices, a scrolling reminder and a table of the
 * agency's past deliveries. Pressing 確定 or Enter runs the chosen way's dialog modally, destroys
 * that dialog and then closes the menu. Each time the menu is shown, 網路申報 is selected and the
 * marquee starts; hiding the menu stops the marquee's timer. TMarquee scrolls by raising a draw
 * offset on every timer tick and repainting with that offset.
 */
#include "declaration/ui/uWF2090.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "ui/DialogPrompter.h"
#include "ui/QtText.h"
#include "declaration/Delivery.h"
#include "declaration/ui/DeclarationUi.h"
#include "declaration/ui/uWF2070.h"
#include "declaration/ui/uWF2100.h"
#include "declaration/ui/uWF2105.h"
#include "declaration/ui/uWF2110.h"
#include "store/TDM1.h"

namespace wm {

TMarquee::TMarquee(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setObjectName(QStringLiteral("Marquee1"));
  timer_ = new QTimer(this);
  timer_->setInterval(80);
  // Each tick moves the text 2 pixels to the left. The offset resets once the text has fully left
  // the left edge, which happens after widget width plus text width. For example, with a width of
  // 400 and text 200 wide, the reset comes when the offset first goes past 600.
  connect(timer_, &QTimer::timeout, this, [this] {
    offset_ += 2;
    const int span = width() + fontMetrics().horizontalAdvance(text_);
    if (span > 0 && offset_ > span) offset_ = 0;
    update();
  });
  QFont f = font();
  f.setBold(true);
  f.setPointSize(12);
  setFont(f);
  setAutoFillBackground(false);
}

void TMarquee::Start() {
  timer_->start();
}
void TMarquee::Stop() {
  timer_->stop();
}
bool TMarquee::Running() const {
  return timer_->isActive();
}

QSize TMarquee::sizeHint() const {
  return {400, fontMetrics().height() + 10};
}

void TMarquee::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  p.setPen(Qt::yellow);
  p.setFont(font());
  // When the offset is 0, x = width − offset starts the text at the right edge. Putting the
  // baseline at (height + ascent − descent) / 2 centres the glyph box vertically.
  p.drawText(QPoint(width() - offset_, (height() + fontMetrics().ascent() - fontMetrics().descent()) / 2), text_);
}

TWF2090Frm::TWF2090Frm(TDM1& dm, QWidget* parent) : QWidget(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2090Frm"));
  setWindowTitle(QStringLiteral("[WF2090]媒體申報作業"));
  auto* column = new QVBoxLayout(this);
  auto* box = new QGroupBox(QStringLiteral("媒體申報作業"), this);
  box->setObjectName(QStringLiteral("RadioGroup1"));
  auto* items = new QVBoxLayout(box);
  RadioGroup1_ = new QButtonGroup(this);
  // Button ids equal their position, 0..3. ItemIndex, showEvent's button(2) and the switch in
  // BitBtn1Click all depend on this order.
  int i = 0;
  for (const char* text : {"電子郵件申報", "磁片申報", "網路申報", "網頁上傳"}) {
    auto* r = new QRadioButton(QString::fromUtf8(text), box);
    r->setObjectName(QStringLiteral("RadioGroup1_%1").arg(i));
    RadioGroup1_->addButton(r, i++);
    items->addWidget(r);
  }
  column->addWidget(box);
  Marquee1_ = new TMarquee(QStringLiteral("請確定與網際網路保持在連線狀態"), this);
  column->addWidget(Marquee1_);
  auto* buttons = new QHBoxLayout;
  auto* BitBtn1 = new QPushButton(QStringLiteral("確定"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  auto* BitBtn2 = new QPushButton(QStringLiteral("離開"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  auto* BitBtn3 = new QPushButton(QStringLiteral("說明"), this);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn3);
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addWidget(new QLabel(QStringLiteral("申報紀錄"), this));
  log_ = new QTableWidget(this);
  log_->setObjectName(QStringLiteral("DeliveryLog"));
  log_->setColumnCount(7);
  log_->setHorizontalHeaderLabels({QStringLiteral("時間"), QStringLiteral("方式"), QStringLiteral("月份"),
                                   QStringLiteral("檔名"), QStringLiteral("結果"), QStringLiteral("說明"),
                                   QStringLiteral("SHA-512")});
  log_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  log_->setSelectionBehavior(QAbstractItemView::SelectRows);
  log_->horizontalHeader()->setStretchLastSection(true);
  log_->verticalHeader()->hide();
  column->addWidget(log_, 1);
  connect(BitBtn1, &QPushButton::clicked, this, &TWF2090Frm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QWidget::close);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { OpenDeclarationHelp(dm_, this); });
  FillDeliveryLog();
}

// Reads the delivery records and writes one row per record, with seven cells in the order of the
// header labels. If the read throws, the table is left empty and no error is shown.
void TWF2090Frm::FillDeliveryLog() {
  std::vector<DeliveryRecord> list;
  try {
    list = ReadDeliveries(dm_.Database1());
  } catch (const std::exception&) {
    list.clear();  // an agency database without the log (not yet upgraded)
  }
  log_->setRowCount(static_cast<int>(list.size()));
  for (int r = 0; r < static_cast<int>(list.size()); ++r) {
    const DeliveryRecord& d = list[r];
    const QString cells[] = {Q(d.when),
                             Q(DeliveryWayText(d.how)),
                             Q(d.workMonth),
                             Q(d.fileName),
                             d.ok ? QStringLiteral("成功") : QStringLiteral("失敗"),
                             Q(d.outcome),
                             Q(d.sha512)};
    // The table takes ownership of each new item and replaces any item already in that cell, so
    // filling the table again does not keep the old rows' items.
    for (int c = 0; c < 7; ++c) log_->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  log_->resizeColumnsToContents();
}

// Returns the id of the checked button, or −1 when nothing is checked. BitBtn1Click treats −1 as
// "do nothing".
int TWF2090Frm::ItemIndex() const {
  return RadioGroup1_->checkedId();
}

void TWF2090Frm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // FormActivate: 網路申報 preselected, whatever was chosen before.
  RadioGroup1_->button(2)->setChecked(true);
  RadioGroup1_->button(2)->setFocus();
  Marquee1_->Start();
}

void TWF2090Frm::hideEvent(QHideEvent* event) {
  Marquee1_->Stop();
  QWidget::hideEvent(event);
}

// Enter or Return runs 確定 even when the focus is not on that button.
void TWF2090Frm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    BitBtn1Click();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Each dialog gets this menu as its parent. It is destroyed as soon as it returns, before the menu
// itself closes.
void TWF2090Frm::BitBtn1Click() {
  std::unique_ptr<QDialog> dialog;
  switch (ItemIndex()) {
    case 0:
      dialog = std::make_unique<TWF2110Frm>(dm_, this);
      break;
    case 1:
      dialog = std::make_unique<TWF2070Frm>(dm_, this);
      break;
    case 2:
      dialog = std::make_unique<TWF2100Frm>(dm_, this);
      break;
    case 3:
      dialog = std::make_unique<TWF2105Frm>(dm_, this);
      break;
    // Covers −1 (no choice): no dialog opens and the menu stays open.
    default:
      return;
  }
  ActivePrompter().RunDialog(*dialog);
  dialog.reset();
  close();
}

}  // namespace wm
