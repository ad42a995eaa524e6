/*
 * Loads the parental self-payment rows of each category and shows them in the shared report-list
 * form with 筆數 and 合計; the grid and the CSV share one table.
 */
#include "reports/ui/uWF2039.h"

#include "reports/ui/ReportSections.h"
#include "store/TDM1.h"

namespace wm {

TWF2039Frm::TWF2039Frm(TDM1& dm, const WorkMonth& month, QWidget* parent)
    : TReportListForm(dm, month, QStringLiteral("WF2039Frm"), QStringLiteral("育嬰全額自繳明細<<WF2039Frm>>"), parent) {
  // The rows are built without the work month; the month only reaches the printed section.
  for (const char* kind : kReportCategories) models_[kind] = BuildSelfPaymentDetail(dm.Database1(), kind);
  BuildTabs();
}

std::vector<ReportTable> TWF2039Frm::GridTables(const std::string& kind) {
  return {SelfPaymentTable(models_.at(kind))};
}

QStringList TWF2039Frm::FooterLines(const std::string& kind) {
  const SelfPaymentDetailModel& m = models_.at(kind);
  return {QStringLiteral("筆數：%1    合計：%2").arg(m.count).arg(ToQ(FormatThousands(m.total)))};
}

ReportTable TWF2039Frm::ExportTable(const std::string& kind) {
  return SelfPaymentTable(models_.at(kind));
}

std::vector<TableReportSection> TWF2039Frm::PrintSections(const std::string& kind) {
  return {SelfPaymentSection(models_.at(kind), month_.text())};
}

std::string TWF2039Frm::ExportName(const std::string& kind) const {
  // The name joins the category tab text and the month text with underscores, so each tab exports
  // to its own file.
  return "育嬰全額自繳明細_" + CategoryTabText(kind) + "_" + month_.text() + ".csv";
}

}  // namespace wm
