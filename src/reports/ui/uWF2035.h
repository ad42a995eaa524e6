#pragma once
// TWF2035Frm "整月清單、異動清單公自繳明細預覽": per category the whole-month
// rows and the change rows with their employee and government parts; print
// and CSV export of the change list.
#include <map>
#include <string>

#include "common/WorkMonth.h"
#include "reports/Rosters.h"
#include "reports/ui/ReportUi.h"

namespace wm {

class TDM1;

class TWF2035Frm : public TReportListForm {
  Q_OBJECT
 public:
  TWF2035Frm(TDM1& dm, const WorkMonth& month, QWidget* parent = nullptr);
  const DetailListModel& Details(const std::string& kind) const { return details_.at(kind); }

 protected:
  std::vector<ReportTable> GridTables(const std::string& kind) override;
  QStringList FooterLines(const std::string& kind) override;
  ReportTable ExportTable(const std::string& kind) override;
  std::vector<TableReportSection> PrintSections(const std::string& kind) override;
  std::string ExportName(const std::string& kind) const override;

 private:
  std::map<std::string, DetailListModel> details_;
};

}  // namespace wm
