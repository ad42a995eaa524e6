#pragma once
// The report menu's rules: its options, the check of the month to print, the
// computation of the month before any report of it, and whether back pay of
// a salary adjustment is offered.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/WorkMonth.h"

namespace wm {

class Prompter;
class Progress;
class TCalcDM1;
class TDM1;

// Options of the report menu, by index.
enum class ReportOption {
  ChangeListOneCopy = 0,      // 整月清單、異動清單、繳費存款單(僅列印一聯)
  ChangeListThreeCopies = 1,  // 整月清單、異動清單、繳費存款單(列印三聯)
  DetailLists = 2,            // 整月清單、異動清單公自繳明細(機關自用，毋需彙繳本會)
  Roster = 3,                 // 參加人員名冊
  SelfPayment = 4,            // 育嬰全額自繳明細(有案號之全額自繳)
  BackPay = 5,                // ...(僅供YYY年待遇調整補差額使用)
};
inline constexpr int kReportOptionCount = 6;

// The text of an option; adjustmentDate (a ROC date) gives the year of option 5.
std::string ReportOptionText(ReportOption option, const std::string& adjustmentDate = "");

// True for five digits whose month is 01 to 12.
bool IsCompleteReportMonth(std::string_view month);
// "請輸入完整正確作業月份(例:" + this year + "年" + this month + "月)".
std::string ReportMonthMessage(const Clock& clock);
// The message when the salary-point table has no rows on the month's first
// day: the long one, or the short one when the program knows it is offline.
std::string NoSalaryTableMessage(bool online);

// The first steps of a preview: the month as typed must be complete
// (UserError with ReportMonthMessage) and the salary-point table must cover
// its first day (UserError with NoSalaryTableMessage). Returns the month.
WorkMonth CheckReportMonth(TDM1& dm, std::string_view typed);
void CheckReportMonth(TDM1& dm, const WorkMonth& month);
// The steps of a preview of options 0 to 4 before their screen opens:
// CheckReportMonth, then a stale month is computed (TCalcDM1::MakeMonthCurrent;
// its errors pass through). Returns true when the month was computed.
bool PrepareReportMonth(TDM1& dm, TCalcDM1& calc, const WorkMonth& month, Prompter& prompter, Progress& progress);

}  // namespace wm
