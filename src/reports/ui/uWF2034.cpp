/*
 * Builds the participant roster of each category for the work month once, at construction. It
 * hands that roster to the shared report-list form as the on-screen grid, the count and total
 * footer, the CSV table and the printed sections. TWF2034Rpt wraps the same roster section into a
 * portrait document for a standalone preview.
 */
#include "reports/ui/uWF2034.h"

#include "reports/ui/ReportSections.h"
#include "store/TDM1.h"

namespace wm {

std::unique_ptr<TableDocument> TWF2034Rpt::Document(const RosterModel& roster) {
  // A single section, so the printed roster is RosterSection alone on portrait pages.
  return std::make_unique<TableDocument>(std::vector<TableReportSection>{RosterSection(roster)}, QPageLayout::Portrait);
}

bool TWF2034Rpt::Preview(const RosterModel& roster, QWidget* parent) {
  return ReportOutput::Preview(*Document(roster), parent, QString::fromUtf8(kCaption));
}

TWF2034Frm::TWF2034Frm(TDM1& dm, const WorkMonth& month, QWidget* parent)
    : TReportListForm(dm, month, QStringLiteral("WF2034Frm"), QStringLiteral("參加人員名冊預覽<<WF2034Frm>>"), parent) {
  // Every category is built before BuildTabs, because the overrides below look rosters up with
  // at(), which throws for a kind that is not in the map.
  for (const char* kind : kReportCategories)
    rosters_[kind] = BuildRoster(dm.Database1(), month, kind, dm.session().agencyCode);
  BuildTabs();
}

std::vector<ReportTable> TWF2034Frm::GridTables(const std::string& kind) {
  const RosterModel& r = rosters_.at(kind);
  ReportTable t;
  t.headers = {"身分證字號", "姓名", "出生日期", "俸點類別", "俸點", "加入日期", "繳納金額"};
  for (const auto& row : r.rows)
    t.rows.push_back({row.idno, row.name, row.birth, row.levkText, row.leve, row.joined, row.total});
  return {t};
}

QStringList TWF2034Frm::FooterLines(const std::string& kind) {
  const RosterModel& r = rosters_.at(kind);
  return {QStringLiteral("人數：%1    合計：%2").arg(r.count).arg(ToQ(FormatThousands(r.total)))};
}

ReportTable TWF2034Frm::ExportTable(const std::string& kind) {
  return RosterTable(rosters_.at(kind));
}

std::vector<TableReportSection> TWF2034Frm::PrintSections(const std::string& kind) {
  return {RosterSection(rosters_.at(kind))};
}

std::string TWF2034Frm::ExportName(const std::string& kind) const {
  // The name joins the category tab text and the month text with underscores, so each tab and
  // month exports to its own file.
  return "參加人員名冊_" + CategoryTabText(kind) + "_" + month_.text() + ".csv";
}

}  // namespace wm
