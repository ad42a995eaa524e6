#pragma once
// Code 39 bar codes of the payment form, encoded by zint without a check
// character and drawn with QPainter as filled rectangles, with the encoded
// text printed under the bars.
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <string>
#include <vector>

class QPainter;

namespace wm {

class Code39Symbol {
 public:
  // Encodes text; a text that Code 39 cannot carry leaves the symbol empty
  // (IsValid false) and Draw prints the text alone.
  explicit Code39Symbol(const std::string& text);
  bool IsValid() const { return !bars_.empty(); }
  const std::string& text() const { return text_; }
  const std::string& error() const { return error_; }
  // Width of the symbol in modules (X-dimensions), quiet zones included.
  double Modules() const { return modules_; }

  // Draws the bars at topLeft with the given module width and bar height,
  // then the text centred under them in font. Returns the area used.
  QRectF Draw(QPainter& painter, const QPointF& topLeft, double moduleWidth, double barHeight, const QFont& font) const;

 private:
  struct Bar {
    double x, width;  // in modules
  };
  std::string text_;
  std::string error_;
  std::vector<Bar> bars_;
  double modules_ = 0;
};

// Quiet zone on each side of the bars, in modules.
inline constexpr int kCode39QuietZone = 10;

}  // namespace wm
