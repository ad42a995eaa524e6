#pragma once
// The printed forms of the list models: one table section per category.
#include <string>
#include <vector>

#include "reports/DetailReports.h"
#include "reports/ReportData.h"
#include "reports/Rosters.h"
#include "ui/TableDocument.h"

namespace wm {

// A table section from an export table: numbers right-aligned with
// thousands separators; the first skipColumns columns are left out.
TableReportSection SectionFromTable(const ReportTable& table, const QString& title, const QStringList& headerLines,
                                    const QStringList& footerLines, int skipColumns = 0);

// 公務人員Tarvane參加人員名冊 with 機關別, 身分別, 政府別 and 人數, 合計.
TableReportSection RosterSection(const RosterModel& roster);
// 本月參加人員 at one amount.
TableReportSection ParticipantsSection(const std::vector<RosterRow>& rows, const std::string& kind, int64_t levm);
// 整月清單 and 異動清單 of one category, with the employee and government parts.
std::vector<TableReportSection> DetailSections(const DetailListModel& details);
TableReportSection SelfPaymentSection(const SelfPaymentDetailModel& model, const std::string& month);
TableReportSection BackPaySection(const BackPayDetailModel& model);

// "補繳月份自YYY年MM月至YYY年MM月" of a back-pay range.
QString BackPayRangeText(const BackPayDetailModel& model);

}  // namespace wm
