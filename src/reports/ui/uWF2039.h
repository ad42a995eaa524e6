#pragma once
// TWF2039Frm "育嬰全額自繳明細": the month's parental self-payment rows per
// category with 筆數 and 合計; print and CSV export.
#include <map>
#include <string>

#include "common/WorkMonth.h"
#include "reports/DetailReports.h"
#include "reports/ui/ReportUi.h"

namespace wm {

class TDM1;

class TWF2039Frm : public TReportListForm {
  Q_OBJECT
 public:
  TWF2039Frm(TDM1& dm, const WorkMonth& month, QWidget* parent = nullptr);
  const SelfPaymentDetailModel& Detail(const std::string& kind) const { return models_.at(kind); }

 protected:
  std::vector<ReportTable> GridTables(const std::string& kind) override;
  QStringList FooterLines(const std::string& kind) override;
  ReportTable ExportTable(const std::string& kind) override;
  std::vector<TableReportSection> PrintSections(const std::string& kind) override;
  std::string ExportName(const std::string& kind) const override;

 private:
  std::map<std::string, SelfPaymentDetailModel> models_;
};

}  // namespace wm
