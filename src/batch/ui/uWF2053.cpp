/*
 * Adds the military batch salary change to the batch salary form, placing four drop-downs in rows
 * 5 to 8 of its option grid: what changes, the point, the number of grades and the reason. The
 * item choice decides which one of the point list or the grade list is shown, together with its
 * label. Leaving the month field refills the point list from the salary database. MakeRequest lets
 * the base form fill the shared fields first, then adds the mode, the point or grade count and the
 * reason, and refuses a run with no item chosen or with grades but no grade count.
 */
#include "batch/ui/uWF2053.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>

#include "ui/DialogPrompter.h"
#include "ui/QtText.h"
#include "ui/RocDateEdit.h"
#include "common/RocDate.h"
#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"
#include "store/Codes.h"
#include "store/TDM1.h"

namespace wm {

TWF2053Frm::TWF2053Frm(TDM1& dm, QWidget* parent) : TBatchSalaryFrm(dm, true, parent) {
  setObjectName(QStringLiteral("WF2053Frm"));
  setWindowTitle(QStringLiteral("整批變俸作業<<WF2053Frm>>"));
  cmbxChItm_ = MakeList(this, "cmbxChItm");
  FillPlainList(cmbxChItm_, {"俸點", "級數"});
  // Index -1 leaves no item chosen, so MakeRequest's item < 0 check catches a run the user never
  // set up; this runs before the connect below, so it does not call ItemChosen.
  cmbxChItm_->setCurrentIndex(-1);
  cmbxLeve_ = MakeList(this, "cmbxLeve");
  cmbxRank_ = MakeList(this, "cmbxRank");
  FillPlainList(cmbxRank_, {"晉一級", "晉二級", "晉三級"});
  cmbxRank_->setCurrentIndex(-1);
  cmbxChRn_ = MakeList(this, "cmbxChRn");
  FillPlainList(cmbxChRn_, {"晉支", "晉升", "其他"});
  cmbxChRn_->setCurrentIndex(-1);
  auto* pointLabel = new QLabel(QStringLiteral("俸　　點"), this);
  pointLabel->setObjectName(QStringLiteral("lblLeve"));
  auto* rankLabel = new QLabel(QStringLiteral("級　　數"), this);
  rankLabel->setObjectName(QStringLiteral("lblRank"));
  options_->addWidget(new QLabel(QStringLiteral("變俸項目"), this), 5, 0, Qt::AlignRight);
  options_->addWidget(cmbxChItm_, 5, 1);
  options_->addWidget(pointLabel, 6, 0, Qt::AlignRight);
  options_->addWidget(cmbxLeve_, 6, 1);
  options_->addWidget(rankLabel, 7, 0, Qt::AlignRight);
  options_->addWidget(cmbxRank_, 7, 1);
  options_->addWidget(new QLabel(QStringLiteral("變更原因"), this), 8, 0, Qt::AlignRight);
  options_->addWidget(cmbxChRn_, 8, 1);
  // The point and grade lists stay hidden until ItemChosen shows one of them.
  for (QWidget* w : {static_cast<QWidget*>(cmbxLeve_), static_cast<QWidget*>(pointLabel),
                     static_cast<QWidget*>(cmbxRank_), static_cast<QWidget*>(rankLabel)})
    w->hide();
  connect(cmbxChItm_, &QComboBox::currentIndexChanged, this, [this] { ItemChosen(); });
  // MaskEdit2_ belongs to the base form; filtering it lets eventFilter refill the points each time
  // the month field loses focus.
  MaskEdit2_->installEventFilter(this);
}

void TWF2053Frm::ItemChosen() {
  // With index -1 both flags are false, so both lists and both labels are hidden.
  const bool point = cmbxChItm_->currentIndex() == 0;
  const bool grades = cmbxChItm_->currentIndex() == 1;
  cmbxLeve_->setVisible(point);
  // The labels are found by the object names set in the constructor; renaming either one makes
  // findChild return null here.
  findChild<QLabel*>(QStringLiteral("lblLeve"))->setVisible(point);
  cmbxRank_->setVisible(grades);
  findChild<QLabel*>(QStringLiteral("lblRank"))->setVisible(grades);
}

void TWF2053Frm::FillPoints() {
  cmbxLeve_->clear();
  const std::string month = MaskEdit2_->Value();
  // Only a full five-character month is used; any other entry leaves the point list empty.
  if (month.size() != 5) return;
  std::vector<std::string> points =
      SalaryPointsInForce(dm_.saladb(), code::category::kMilitary, "3", FirstOfMonth(month));
  std::reverse(points.begin(), points.end());  // lowest first
  // std::unique removes only neighbouring duplicates, so {"3","3","5"} becomes {"3","5"}, but
  // equal points that are not adjacent both stay.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  FillPlainList(cmbxLeve_, points);
  cmbxLeve_->setCurrentIndex(-1);
}

bool TWF2053Frm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == MaskEdit2_ && event->type() == QEvent::FocusOut) FillPoints();
  // The focus-out is only observed, and every event still goes on to the base filter.
  return TBatchSalaryFrm::eventFilter(watched, event);
}

bool TWF2053Frm::MakeRequest(AppraisalRequest& r) {
  TBatchSalaryFrm::MakeRequest(r);
  const int item = cmbxChItm_->currentIndex();
  const char* const reasons[] = {"M", "N", "G"};
  const int reason = cmbxChRn_->currentIndex();
  // Reasons map in list order (0, 1, 2 to the array entries); no reason chosen (-1) gives an empty
  // reason.
  r.reason = reason >= 0 && reason < 3 ? reasons[reason] : "";
  // Every index other than 0, including -1, takes the grades branch; the check below refuses -1.
  if (item == 0) {
    r.mode = AppraisalMode::GivenPoint;
    r.point = S(cmbxLeve_->currentText());
  } else {
    r.mode = AppraisalMode::Grades;
    // Grade indices 0 to 2 give 1 to 3 grades; no choice gives 0, which the check below refuses.
    r.grades = cmbxRank_->currentIndex() + 1;
  }
  // What changes, and how far, must be chosen before a run.
  if (item < 0 || (item == 1 && cmbxRank_->currentIndex() < 0)) {
    ActivePrompter().ShowMessage(appraisal_msg::kIncomplete);
    return false;
  }
  return true;
}

}  // namespace wm
