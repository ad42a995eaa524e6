#pragma once
// Back pay of a salary adjustment (補繳調薪差額). When a pay adjustment is
// published after the months it applies to, the agency pays, for each month
// from the adjustment month A up to the month before the work month M, what
// the new salary-point table (Sala) costs more than the old one (salaORI).
//
//   BackPayOffer offer = GetBackPayOffer(calc, clock);        // the report menu
//   if (offer.offered)
//     RunBackPay(calc, offer, "11305", prompter, progress, choosePeriod);
//
// TCalcDM1::ComputeBackPay(S, E) recomputes every month of [S, E] twice, with
// salaORI and with Sala, and keeps both results per person and month in DIFF;
// TCalcDM1::FillBackPayMoney(S, E, M) carries the sums of the differences
// into (C) of M's MONEY rows (so (E) follows) with a note naming the months.
#include <functional>
#include <optional>
#include <string>

#include "common/Clock.h"
#include "common/Errors.h"
#include "common/WorkMonth.h"

namespace wm {

class Prompter;
class Progress;
class TCalcDM1;

namespace backpay_msg {
// Any failure of the back-pay computation (rolled back as a whole).
inline constexpr const char* kCalcFailed = "待遇調整作業計算有誤!";
// A month recomputed with Sala has a line that salaORI did not have.
inline constexpr const char* kDataProblem = "資料有問題!請查明後重新處理!";
inline constexpr const char* kStartAfterEnd = "起始月份不可大於結束月份";
}  // namespace backpay_msg

// Raised by TCalcDM1::ComputeBackPay when a line of a month recomputed with
// Sala has no line of the same person (and point and kind) from salaORI.
class BackPayDataError : public UserError {
 public:
  BackPayDataError() : UserError(backpay_msg::kDataProblem) {}
};

struct BackPayOffer {
  bool offered = false;
  std::string adjustmentDate;                // Ssdat of the newest Sala row (ROC date); set even when not offered
  std::optional<WorkMonth> adjustmentMonth;  // A: the month of adjustmentDate (when it is a date)
};

// Back pay is offered while the salary-point file holds salaORI and the
// newest Sala row (highest Ssdat) is valid today. Not offered when the
// salary-point file cannot be read.
BackPayOffer GetBackPayOffer(TCalcDM1& calc, const Clock& clock);

// "113年07" of the month text 11307 (a stored DPRDT; the text unchanged when
// it is not five characters).
std::string BackPayMonthWords(std::string_view month);
// The first month and, when the last differs, "月至" and the last:
// "113年07月至113年12". The questions and notes add the closing "月".
std::string BackPayRangeWords(std::string_view first, std::string_view last);

// The months a back-pay run of work month M may cover: from the adjustment
// month A to M minus one month.
struct BackPayPeriod {
  WorkMonth first, last;
  bool operator==(const BackPayPeriod&) const = default;
};
BackPayPeriod BackPayBounds(const WorkMonth& adjustmentMonth, const WorkMonth& workMonth);
// The period dialog's check of one month as typed: "" when it is a month
// within bounds, else "待遇調整區間須介於" + A + "月至" + (M - 1) + "間".
std::string BackPayMonthError(const BackPayPeriod& bounds, std::string_view typed);
// Both months within bounds and the first not after the last ("" when so).
std::string BackPayPeriodError(const BackPayPeriod& bounds, const BackPayPeriod& chosen);

// "作業月份小於" + (A + 1 month) + "月,無法進行待遇調整差額計算" when M is before
// A plus one month, else "".
std::string BackPayWorkMonthError(const WorkMonth& adjustmentMonth, const WorkMonth& workMonth);

// The period dialog: given the bounds (also the prefilled values), the chosen
// period, or nothing when the user closed the dialog without choosing.
using BackPayPeriodChooser = std::function<std::optional<BackPayPeriod>(const BackPayPeriod& bounds)>;

enum class BackPayOutcome {
  Computed,   // DIFF, the month and (C) were computed and M is current
  Kept,       // the user kept the earlier back-pay computation
  Cancelled,  // the period dialog was closed: nothing was done
};

// The back-pay flow of work month M, before the change list is shown:
// 1. M before A + 1 month: UserError(BackPayWorkMonthError).
// 2. M current and DIFF reaching A: "前已計算" + range + "月待遇調整差額,是否重新計算?";
//    no keeps the earlier computation (Kept).
// 3. The period [A, M - 1]; when the two months differ, choose may change it
//    (without choose the whole period is taken).
// 4. RunBackPay for the period.
BackPayOutcome RunBackPay(TCalcDM1& calc, const BackPayOffer& offer, const WorkMonth& month, Prompter& prompter,
                          Progress& progress, const BackPayPeriodChooser& choose = {});

// Step 4 for a given period: the period must lie within [A, M - 1] with its
// first month not after its last (UserError with the dialog's message). In
// one transaction: ComputeBackPay(S, E), the month M with Sala (ComputeMonth,
// FillMoney), FillBackPayMoney(S, E, M), M marked the one current month. On
// any failure everything is rolled back, a data problem is shown
// (backpay_msg::kDataProblem), and UserError("待遇調整作業計算有誤!") is raised.
void RunBackPay(TCalcDM1& calc, const BackPayOffer& offer, const WorkMonth& month, const BackPayPeriod& period,
                Prompter& prompter, Progress& progress);

}  // namespace wm
