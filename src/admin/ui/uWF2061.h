#pragma once
// Deletion of the whole latest work month ("刪除整月異動<<WF2061Frm>>"): the
// month and its number of change records, the question, a progress bar.
#include <QDialog>
#include <optional>
#include <string>

#include "common/WorkMonth.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace wm {

class TDM1;

class TWF2061Frm : public QDialog {
  Q_OBJECT
 public:
  explicit TWF2061Frm(TDM1& dm, QWidget* parent = nullptr);

  std::string Month() const { return month_ ? month_->text() : std::string(); }
  void BitBtn1Click();  // 確定

 private:
  void ShowCount();

  TDM1& dm_;
  std::string Caption() const;      // "YYY年MM月" of the month
  std::optional<WorkMonth> month_;  // nothing: the history is empty
  QLabel* Label1_;
  QLabel* Label2_;
  QLabel* Label3_;
  QProgressBar* ProgressBar1_;
  QPushButton* BitBtn1_;
  QPushButton* BitBtn2_;
};

}  // namespace wm
