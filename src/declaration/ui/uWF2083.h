#pragma once
// 媒體申報查詢<<WF2083frm>>: the bureau's page that tells whether the
// agency's declaration arrived, inside the program.
#include <QWidget>
#include <cstdint>
#include <functional>

class QWebEngineView;

namespace wm {

class TDM1;

class TWF2083frm : public QWidget {
  Q_OBJECT
 public:
  // draw: numbers below 100000000 for the address (default: a random
  // generator seeded from the clock).
  TWF2083frm(TDM1& dm, QWidget* parent = nullptr, std::function<uint32_t()> draw = {});

  QWebEngineView* Browser() const { return wb1_; }
  const QString& Address() const { return address_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWebEngineView* wb1_ = nullptr;
  QString address_;
};

}  // namespace wm
