#pragma once
// The participant roster: the preview screen TWF2034Frm "參加人員名冊預覽" (one
// tab per category with 人數 and 合計, print and CSV export) and the printed
// roster TWF2034Rpt.
#include <map>
#include <memory>
#include <string>

#include "common/WorkMonth.h"
#include "reports/Rosters.h"
#include "reports/ui/ReportUi.h"
#include "ui/TableDocument.h"

namespace wm {

class TDM1;

class TWF2034Rpt {
 public:
  static constexpr const char* kCaption = "<<WF2034Rpt>>";
  static std::unique_ptr<TableDocument> Document(const RosterModel& roster);
  // Preview with print; true when printed.
  static bool Preview(const RosterModel& roster, QWidget* parent);
};

class TWF2034Frm : public TReportListForm {
  Q_OBJECT
 public:
  TWF2034Frm(TDM1& dm, const WorkMonth& month, QWidget* parent = nullptr);
  const RosterModel& Roster(const std::string& kind) const { return rosters_.at(kind); }

 protected:
  std::vector<ReportTable> GridTables(const std::string& kind) override;
  QStringList FooterLines(const std::string& kind) override;
  ReportTable ExportTable(const std::string& kind) override;
  std::vector<TableReportSection> PrintSections(const std::string& kind) override;
  QPageLayout::Orientation PrintOrientation() const override { return QPageLayout::Portrait; }
  QString PrintTitle() const override { return QString::fromUtf8(TWF2034Rpt::kCaption); }
  std::string ExportName(const std::string& kind) const override;

 private:
  std::map<std::string, RosterModel> rosters_;
};

}  // namespace wm
