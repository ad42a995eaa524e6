#pragma once
// TWF2037frm "選擇補繳調薪差額區間": the period of a back-pay run, from medt1
// (自) to medt2 (迄), both within the adjustment month and the month before
// the work month; BitBtn1 確定.
#include <QDialog>
#include <optional>

#include "calc/BackPay.h"

namespace wm {

class RocDateEdit;

class TWF2037frm : public QDialog {
  Q_OBJECT
 public:
  explicit TWF2037frm(const BackPayPeriod& bounds, QWidget* parent = nullptr);

  BackPayPeriod Period() const;
  // Leaving a field: the month must lie within the bounds (the message is
  // shown and the focus stays otherwise).
  bool CheckField(RocDateEdit* field);
  void BitBtn1Click();

  // The dialog run through the active prompter: the chosen period, or nothing
  // when it was closed.
  static std::optional<BackPayPeriod> Choose(const BackPayPeriod& bounds, QWidget* parent);

 private:
  BackPayPeriod bounds_;
  RocDateEdit* medt1_;
  RocDateEdit* medt2_;
};

}  // namespace wm
