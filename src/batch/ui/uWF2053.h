#pragma once
// The military batch change "整批變俸作業<<WF2053Frm>>": the layout of the
// appraisal step (uWF2050.h) for military staff, with what changes (a given
// point or one to three grades) and the reason ("晉支" M, "晉升" N, "其他" G).
// A run without its item, point or grades, or reason is refused before it
// starts ("請輸入完整資料").
#include "batch/ui/uWF2050.h"

class QComboBox;

namespace wm {

class TWF2053Frm : public TBatchSalaryFrm {
  Q_OBJECT
 public:
  explicit TWF2053Frm(TDM1& dm, QWidget* parent = nullptr);

  // Leaving the work month: the military points in force on its first day.
  void FillPoints();

 protected:
  bool MakeRequest(AppraisalRequest& r) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ItemChosen();

  QComboBox* cmbxChItm_;
  QComboBox* cmbxLeve_;
  QComboBox* cmbxRank_;
  QComboBox* cmbxChRn_;
};

}  // namespace wm
