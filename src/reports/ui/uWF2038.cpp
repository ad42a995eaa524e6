/*
 * Loads the back-pay differences of each category from the database and shows them in the shared
 * report-list form. The range text sits above each grid, and the count and difference sums sit
 * below it. The grid and the CSV use the same table, so an export matches the screen.
 */
#include "reports/ui/uWF2038.h"

#include <QPushButton>

#include "reports/ui/ReportSections.h"
#include "store/TDM1.h"

namespace wm {

TWF2038Frm::TWF2038Frm(TDM1& dm, const WorkMonth& month, QWidget* parent)
    : TReportListForm(dm, month, QStringLiteral("WF2038Frm"), QStringLiteral("補繳調薪差額明細<<WF2038Frm>>"), parent) {
  for (const char* kind : kReportCategories) models_[kind] = BuildBackPayDetail(dm.Database1(), kind);
  // ExportTitle is called in this class's own constructor, so it resolves to the override here and
  // the export button's tip reads 轉成csv檔.
  BitBtn2_->setToolTip(ExportTitle());
  BuildTabs();
}

std::vector<ReportTable> TWF2038Frm::GridTables(const std::string& kind) {
  return {BackPayTable(models_.at(kind))};
}

QString TWF2038Frm::HeaderLine(const std::string& kind) {
  return BackPayRangeText(models_.at(kind));
}

QStringList TWF2038Frm::FooterLines(const std::string& kind) {
  const BackPayDetailModel& m = models_.at(kind);
  auto n = [](int64_t v) { return ToQ(FormatThousands(v)); };
  return {QStringLiteral("筆數：%1    合計：提撥總額差額 %2    個人自繳差額 %3    政府撥繳差額 %4")
              .arg(m.count)
              .arg(n(m.diffTotal), n(m.diffEmployee), n(m.diffGovernment))};
}

ReportTable TWF2038Frm::ExportTable(const std::string& kind) {
  return BackPayTable(models_.at(kind));
}

std::vector<TableReportSection> TWF2038Frm::PrintSections(const std::string& kind) {
  return {BackPaySection(models_.at(kind))};
}

std::string TWF2038Frm::ExportName(const std::string& kind) const {
  return "補繳調薪差額明細_" + CategoryTabText(kind) + "_" + month_.text() + ".csv";
}

}  // namespace wm
