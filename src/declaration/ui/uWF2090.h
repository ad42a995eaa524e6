#pragma once
// [WF2090]媒體申報作業: the declaration menu (e-mail, disk, FTP, web upload)
// with its scrolling reminder and the agency's delivery log.
#include <QString>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QRadioButton;
class QTableWidget;
class QTimer;

namespace wm {

class TDM1;

// The scrolling text: bold yellow on black, 2 pixels every 80 ms while it runs.
class TMarquee : public QWidget {
  Q_OBJECT
 public:
  TMarquee(const QString& text, QWidget* parent = nullptr);
  void Start();
  void Stop();
  bool Running() const;
  int Offset() const { return offset_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QTimer* timer_ = nullptr;
  int offset_ = 0;
};

class TWF2090Frm : public QWidget {
  Q_OBJECT
 public:
  TWF2090Frm(TDM1& dm, QWidget* parent = nullptr);

  void BitBtn1Click();  // 確定: the dialog of the chosen way, then the menu closes
  int ItemIndex() const;
  TMarquee* Marquee() const { return Marquee1_; }
  void FillDeliveryLog();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TDM1& dm_;
  QButtonGroup* RadioGroup1_ = nullptr;
  TMarquee* Marquee1_ = nullptr;
  QTableWidget* log_ = nullptr;
};

}  // namespace wm
