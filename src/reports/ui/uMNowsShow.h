#pragma once
// TMNowsShowFrm "本月參加人員": the participants of the whole month at one
// amount, opened by a double-click on a whole-month grid; print (BitBtn1) and
// close (BitBtn2).
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "reports/Rosters.h"

class QTableView;

namespace wm {

class TDM1;

class TMNowsShowFrm : public QDialog {
  Q_OBJECT
 public:
  TMNowsShowFrm(TDM1& dm, std::string kind, int64_t levm, QWidget* parent = nullptr);
  const std::vector<RosterRow>& rows() const { return rows_; }
  void PrintClick();

 private:
  std::string kind_;
  int64_t levm_;
  std::vector<RosterRow> rows_;
  QTableView* wwDBGrid1_;
};

}  // namespace wm
