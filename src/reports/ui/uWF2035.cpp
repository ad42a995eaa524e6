/*
 * Loads each category's detail list for the month, with employee and government parts, at
 * construction and feeds it to the shared report-list form. Each tab gets two grids and a two-line
 * footer, the CSV export holds the changes only, and printing takes every detail section.
 */
#include "reports/ui/uWF2035.h"

#include "reports/ui/ReportSections.h"
#include "store/TDM1.h"

namespace wm {

TWF2035Frm::TWF2035Frm(TDM1& dm, const WorkMonth& month, QWidget* parent)
    : TReportListForm(dm, month, QStringLiteral("WF2035Frm"),
                      QStringLiteral("整月清單、異動清單公自繳明細預覽<<WF2035Frm>>"), parent) {
  for (const char* kind : kReportCategories)
    details_[kind] = BuildDetailList(dm.Database1(), month, kind, dm.session().agencyCode);
  BuildTabs();
}

std::vector<ReportTable> TWF2035Frm::GridTables(const std::string& kind) {
  const DetailListModel& d = details_.at(kind);
  // The order of this list gives the tab's grids: whole-month rows first, then the change rows.
  return {DetailWholeMonthTable(d), DetailChangeTable(d)};
}

QStringList TWF2035Frm::FooterLines(const std::string& kind) {
  const DetailListModel& d = details_.at(kind);
  auto n = [](int64_t v) { return ToQ(FormatThousands(v)); };
  return {QStringLiteral("整月：本月參加 %1 人    合計 %2    個人自繳 %3    政府撥繳 %4")
              .arg(n(d.wholePersons), n(d.wholeTotal), n(d.wholeEmployee), n(d.wholeGovernment)),
          QStringLiteral("異動：%1 筆    合計 %2    個人自繳 %3    政府撥繳 %4")
              .arg(n(static_cast<int64_t>(d.changes.size())), n(d.changeTotal), n(d.changeEmployee),
                   n(d.changeGovernment))};
}

ReportTable TWF2035Frm::ExportTable(const std::string& kind) {
  return DetailChangeTable(details_.at(kind));
}

std::vector<TableReportSection> TWF2035Frm::PrintSections(const std::string& kind) {
  return DetailSections(details_.at(kind));
}

std::string TWF2035Frm::ExportName(const std::string& kind) const {
  return "異動清單公自繳明細_" + CategoryTabText(kind) + "_" + month_.text() + ".csv";
}

}  // namespace wm
