/*
 * Shows the latest work month found in the history and how many change records it holds, then
 * deletes that whole month when confirmed. The constructor reads the month once and fills the
 * labels through Caption and ShowCount. BitBtn1Click runs DeleteMonth with a BarProgress bound to
 * the dialog's bar, then either reports the failure with the count read again, or rewrites the
 * labels with the number deleted. After one attempt, whatever its result, OK is disabled and the
 * exit button takes over, so each dialog deletes at most once.
 */
#include "admin/ui/uWF2061.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/MonthDeletion.h"
#include "common/Prompter.h"
#include "store/FileErrors.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"

namespace wm {

namespace {

// The dialog's own bar follows the deletion row by row. The deletion is one
// transaction: the bar is repainted at once, and no other event (a timer, a
// posted call that opens another agency) runs inside it.
class BarProgress : public Progress {
 public:
  explicit BarProgress(QProgressBar* bar) : bar_(bar) {}
  void Start(const std::string&, int64_t total) override {
    // The range is kept at least 1, because setRange(0, 0) would put the bar into its busy state.
    // For example, a total of 0 gives the range 0..1.
    bar_->setRange(0, static_cast<int>(std::max<int64_t>(total, 1)));
    bar_->setValue(0);
  }
  void Step(int64_t count) override {
    // Step adds to the current value, so each count is an increment and not a running total. For
    // example, after Start with 120, steps of 50, 50 and 20 end at 120.
    bar_->setValue(bar_->value() + static_cast<int>(count));
    bar_->repaint();
  }
  void Finish() override {}

 private:
  QProgressBar* bar_;
};

}  // namespace

TWF2061Frm::TWF2061Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2061Frm"));
  setWindowTitle(QStringLiteral("刪除整月異動<<WF2061Frm>>"));
  setFont(MingFont(12));

  // The month is read only once. The labels, the count and the deletion all use this month, even
  // if the history changes while the dialog is open.
  month_ = LatestHistoryMonth(dm_.Database1());
  Label1_ = new QLabel(QStringLiteral("您上次作業的作業月份為") + QString::fromStdString(Caption()), this);
  Label1_->setObjectName(QStringLiteral("Label1"));
  Label2_ = new QLabel(this);
  Label2_->setObjectName(QStringLiteral("Label2"));
  Label3_ = new QLabel(QStringLiteral("確定刪除嗎？"), this);
  Label3_->setObjectName(QStringLiteral("Label3"));
  ProgressBar1_ = new QProgressBar(this);
  ProgressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1_->setValue(0);
  BitBtn1_ = new QPushButton(QStringLiteral("確定"), this);
  BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1_->setDefault(true);
  BitBtn2_ = new QPushButton(QStringLiteral("離開"), this);
  BitBtn2_->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2_->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1_);
  buttons->addWidget(BitBtn2_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  for (QWidget* w : {static_cast<QWidget*>(Label1_), static_cast<QWidget*>(Label2_), static_cast<QWidget*>(Label3_),
                     static_cast<QWidget*>(ProgressBar1_)})
    layout->addWidget(w);
  layout->addLayout(buttons);
  setMinimumWidth(460);

  connect(BitBtn1_, &QPushButton::clicked, this, &TWF2061Frm::BitBtn1Click);
  connect(BitBtn2_, &QPushButton::clicked, this, &QDialog::reject);
  ShowCount();
  BitBtn1_->setFocus();
}

std::string TWF2061Frm::Caption() const {
  // With no month, the placeholder text is shown in place of the year and month.
  return month_ ? month_->Label() : "年月";
}

void TWF2061Frm::ShowCount() {
  // With no month, the count is 0 and the database is not queried.
  const int64_t n = month_ ? HistoryRowsOfMonth(dm_.Database1(), *month_) : 0;
  Label2_->setText(QStringLiteral("共%1筆").arg(n));
}

void TWF2061Frm::BitBtn1Click() {
  BarProgress progress(ProgressBar1_);
  // With no month, no deletion runs; the default-constructed result is used, and its failed flag
  // decides which branch follows.
  const MonthDeletionResult r = month_ ? DeleteMonth(dm_.Database1(), *month_, progress) : MonthDeletionResult{};
  if (r.failed) {
    // The count is read again, so the label shows what the database holds after the failed
    // attempt.
    ShowCount();
    // A detail line is added only when the result carries error text, and that text is first
    // passed through WithoutStatement.
    ActivePrompter().ShowMessage(std::string(msg::kMonthDeleteFailed) +
                                 (r.error.empty() ? std::string() : "\n詳細：" + WithoutStatement(r.error)));
  } else {
    // The screen no longer asks about the month: it says what was done.
    const QString done = QString::fromStdString(Caption()) + QStringLiteral(" 異動資料已刪除，共 %1 筆").arg(r.deleted);
    Label1_->setText(done);
    Label2_->clear();
    Label3_->setText(QStringLiteral("刪除完成"));
    ActivePrompter().ShowMessage(done.toStdString());
  }
  // Both branches end here. OK is disabled and the exit button becomes the default, so Enter now
  // closes the dialog.
  BitBtn1_->setEnabled(false);
  BitBtn2_->setDefault(true);
  BitBtn2_->setFocus();
}

}  // namespace wm
