#pragma once
// TWF2038Frm "補繳調薪差額明細": the differences of a back-pay computation per
// person and month (table DIFF), one tab per category, with the months of the
// range, 筆數 and the sums of the differences; print and CSV export. Opened
// from the change-list screen in back-pay mode only.
#include <map>
#include <string>

#include "common/WorkMonth.h"
#include "reports/DetailReports.h"
#include "reports/ui/ReportUi.h"

namespace wm {

class TDM1;

class TWF2038Frm : public TReportListForm {
  Q_OBJECT
 public:
  TWF2038Frm(TDM1& dm, const WorkMonth& month, QWidget* parent = nullptr);
  const BackPayDetailModel& Detail(const std::string& kind) const { return models_.at(kind); }

 protected:
  std::vector<ReportTable> GridTables(const std::string& kind) override;
  QString HeaderLine(const std::string& kind) override;
  QStringList FooterLines(const std::string& kind) override;
  ReportTable ExportTable(const std::string& kind) override;
  std::vector<TableReportSection> PrintSections(const std::string& kind) override;
  QString ExportTitle() const override { return QStringLiteral("轉成csv檔"); }
  std::string ExportName(const std::string& kind) const override;

 private:
  std::map<std::string, BackPayDetailModel> models_;
};

}  // namespace wm
