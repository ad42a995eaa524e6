#pragma once
// The appraisal menu "年度考績變俸作業<<WF2120Frm>>": the yearly step of civil
// servants and education staff (uWF2050.h), the ministry's appraisal file,
// and the military batch change (uWF2053.h).
#include "batch/ui/uWF5110.h"

namespace wm {

class TWF2120Frm : public TBatchMenuFrm {
  Q_OBJECT
 public:
  explicit TWF2120Frm(TDM1& dm, QWidget* parent = nullptr);
};

}  // namespace wm
