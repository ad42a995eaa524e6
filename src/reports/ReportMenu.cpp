/*
 * Produces the report menu's option texts, checks a typed work month, and makes sure a month is
 * computed before any report of it. The text overload of CheckReportMonth first checks the
 * five-digit form and only then builds a WorkMonth and checks the salary-point table.
 * PrepareReportMonth runs the same table check and then asks the calculation module to bring the
 * month up to date.
 */
#include "reports/ReportMenu.h"

#include "calc/CalcDM1.h"
#include "common/Errors.h"
#include "common/RocDate.h"
#include "store/TDM1.h"

namespace wm {

std::string ReportOptionText(ReportOption option, const std::string& adjustmentDate) {
  switch (option) {
    case ReportOption::ChangeListOneCopy:
      return "整月清單、異動清單、繳費存款單(僅列印一聯)";
    case ReportOption::ChangeListThreeCopies:
      return "整月清單、異動清單、繳費存款單(列印三聯)";
    case ReportOption::DetailLists:
      return "整月清單、異動清單公自繳明細(機關自用，毋需彙繳本會)";
    case ReportOption::Roster:
      return "參加人員名冊";
    case ReportOption::SelfPayment:
      return "育嬰全額自繳明細(有案號之全額自繳)";
    case ReportOption::BackPay:
      // The year comes from the first three characters of adjustmentDate, so "1120701" gives
      // "(僅供112年待遇調整補差額使用)"; an empty date leaves the year out.
      return "整月清單、異動清單、繳費存款單(僅供" + adjustmentDate.substr(0, 3) + "年待遇調整補差額使用)";
  }
  // Reached only for a value outside the enumerators, such as an int cast to ReportOption.
  return "";
}

bool IsCompleteReportMonth(std::string_view month) {
  if (month.size() != 5) return false;
  for (char c : month)
    if (c < '0' || c > '9') return false;
  // The month is taken from the last two digits: "11213" gives 13 and "11200" gives 0, and both
  // are rejected.
  const int m = (month[3] - '0') * 10 + (month[4] - '0');
  return m >= 1 && m <= 12;
}

std::string ReportMonthMessage(const Clock& clock) {
  const std::string today = RocToday(clock);
  // The first three characters of today's ROC date give the year and the next two give the month.
  return "請輸入完整正確作業月份(例:" + today.substr(0, 3) + "年" + today.substr(3, 2) + "月)";
}

std::string NoSalaryTableMessage(bool online) {
  if (!online) return "尚無該年度俸薪點資料";
  return "尚無該年度俸薪點資料，請確認連上網路檢查有無薪俸點資料或\n\r直接連到本局網站-軟體下載看是否有新版本";
}

WorkMonth CheckReportMonth(TDM1& dm, std::string_view typed) {
  const Session& session = dm.session();
  // The form check comes first, so WorkMonth::Of only ever sees five digits with a valid month.
  if (!IsCompleteReportMonth(typed)) throw UserError(ReportMonthMessage(session.GetClock()));
  const WorkMonth month = WorkMonth::Of(typed);
  CheckReportMonth(dm, month);
  return month;
}

void CheckReportMonth(TDM1& dm, const WorkMonth& month) {
  if (!dm.SalaryTableCovers(month.FirstDay())) throw UserError(NoSalaryTableMessage(dm.session().online));
}

bool PrepareReportMonth(TDM1& dm, TCalcDM1& calc, const WorkMonth& month, Prompter& prompter, Progress& progress) {
  CheckReportMonth(dm, month);
  // The return value is MakeMonthCurrent's own, which is true when the month had to be computed.
  return calc.MakeMonthCurrent(month, prompter, progress);
}

}  // namespace wm
