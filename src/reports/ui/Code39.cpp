/*
 * Encodes a text as Code 39 with zint and keeps the bars as positions in modules, so that Draw can
 * scale them to any module width. All encoding happens in the constructor. On failure it keeps
 * zint's message in error_ and leaves bars_ empty, and Draw then prints the text alone.
 */
#include "reports/ui/Code39.h"

#include <zint.h>

#include <QFontMetricsF>
#include <QPainter>
#include <memory>

namespace wm {

Code39Symbol::Code39Symbol(const std::string& text) : text_(text) {
  // The deleter frees the zint symbol on every return path, including the early error returns.
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
  if (!symbol) {
    error_ = "zint: out of memory";
    return;
  }
  symbol->symbology = BARCODE_CODE39;
  symbol->option_2 = 0;  // no check character
  symbol->show_hrt = 0;  // the text is drawn by Draw, exactly as encoded
  symbol->whitespace_width = kCode39QuietZone;
  symbol->height = 50;
  symbol->scale = 1;
  const int rc =
      ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (rc >= ZINT_ERROR) {
    error_ = symbol->errtxt;
    return;
  }
  if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector) {
    error_ = symbol->errtxt;
    return;
  }
  // zint's vector units: scale 1 gives 2 units per module (vector output
  // doubles the X-dimension); convert back to modules.
  const zint_vector* v = symbol->vector;
  // The vector width covers the symbol and both quiet zones. For example, 100 modules plus 2×10
  // quiet modules in a vector 240 units wide gives 2 units per module and modules_ = 120.
  const double unitsPerModule = v->width / (symbol->width + 2.0 * kCode39QuietZone);
  modules_ = v->width / unitsPerModule;
  for (const zint_vector_rect* r = v->rectangles; r; r = r->next) {
    if (r->colour > 0 && r->colour != 7) continue;  // only foreground bars
    bars_.push_back({r->x / unitsPerModule, r->width / unitsPerModule});
  }
}

QRectF Code39Symbol::Draw(QPainter& painter, const QPointF& topLeft, double moduleWidth, double barHeight,
                          const QFont& font) const {
  painter.save();
  // An invalid symbol counts as zero width, so the label box takes the label's own width.
  const double width = IsValid() ? modules_ * moduleWidth : 0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (const Bar& b : bars_)
    painter.drawRect(QRectF(topLeft.x() + b.x * moduleWidth, topLeft.y(), b.width * moduleWidth, barHeight));
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetricsF fm(font);
  const QString label = QString::fromStdString(text_);
  // The label box is at least as wide as the bars; a longer label widens the box to the right of
  // topLeft.
  const double textWidth = std::max(width, fm.horizontalAdvance(label));
  // The text starts a tenth of a line height below the bars, or that far below topLeft when there
  // are no bars.
  const double textTop = topLeft.y() + (IsValid() ? barHeight : 0) + fm.height() * 0.1;
  const QRectF textRect(topLeft.x(), textTop, textWidth, fm.height());
  painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, label);
  painter.restore();
  // The returned area runs from topLeft to the bottom of the label, over the wider of bars and
  // text.
  return QRectF(topLeft.x(), topLeft.y(), textWidth, textRect.bottom() - topLeft.y());
}

}  // namespace wm
