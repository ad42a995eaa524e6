#pragma once
// "Why is this month different from last month?": the payable total (E) of
// work month M against that of the month before (L = M - 1 month), per
// person kind, split into lines that each name one cause and add up to
// (E)(M) - (E)(L) to the unit (total, employee part and government part).
//
//   MonthReconciliation r = ReconcileMonth(calc, "11405", "", progress);
//   if (r.basis == ReconcileBasis::PreviousMissing) show(ReconcileMissingText(r));
//   for (const KindReconciliation& k : r.kinds) for (const ReconcileLine& l : k.lines) ...
//
// Both months are worked out again in memory from the history and the
// salary-point table (the result tables hold one month only), person by
// person, so that each line names its persons and their amounts add up to
// the line:
//   - whole-month payers added and removed, by cause (joining, leaving,
//     transfer, self payment, a move to or from another person kind);
//   - point changes of whole-month payers (old point, new point, count), and
//     amounts of the same point changed by the salary-point table;
//   - the change list of M against that of L, by change kind and reason;
//   - the parental-leave cases (D), one line a case;
//   - (C) as entered on the change-list screen, with its notes; (C) written by
//     back pay, with the persons of the back-pay detail (DIFF);
//   - the stored totals of a month against the same month worked out again
//     (the history or the table changed after the month was computed, or the
//     stored (E) does not follow its parts): lines without persons.
// M's MONEY rows must exist (UserError "請先執行報表列印"); nothing is written.
#include <cstdint>
#include <string>
#include <vector>

#include "calc/SalaryTable.h"
#include "common/WorkMonth.h"

namespace wm {

class Progress;
class TCalcDM1;

enum class ReconcileCause {
  WholeMonthAdded,    // pays a whole month in M, not in L (in this person kind)
  WholeMonthRemoved,  // paid a whole month in L, not in M
  PointChange,        // a whole month in both, at another point
  AmountChange,       // a whole month in both at the same point; the table's amount changed
  ChangeList,         // (B): the change-list rows of one change kind and reason
  SelfPaymentCase,    // (D): one parental-leave case
  CarryOver,          // (C) as entered on the change-list screen
  BackPay,            // (C) written by back pay of a salary adjustment
  StoredAgainstNow,   // a month's stored (A), (B), (D) against the same month worked out again
  StoredTotal,        // a month's stored (E) against its stored parts
};

// A stable name for tools: "added", "removed", "point", "amount", "changes",
// "case", "carry-over", "back-pay", "recomputed", "stored-total".
std::string ReconcileCauseKey(ReconcileCause cause);

struct ReconcilePerson {
  std::string idno, name;
  std::string detail;         // e.g. "俸點0200 → 俸點0220"
  Amounts current, previous;  // the person's part of the line in M and in L
  Amounts amounts;            // current - previous
};

struct ReconcileLine {
  ReconcileCause cause = ReconcileCause::WholeMonthAdded;
  std::string text;           // the cause for a clerk
  std::string detail;         // counts, notes, the two months' parts
  Amounts current, previous;  // the cause's part of M and of L
  Amounts amounts;            // current - previous: what the line adds to (E)(M) - (E)(L)
  // False for a line whose amount is not carried by persons (an entered (C),
  // a stored total against the same month worked out again).
  bool itemized = true;
  std::vector<ReconcilePerson> persons;  // by identity number; their amounts add up to the line's
};

struct KindReconciliation {
  std::string kind;           // "1", "2", "3"
  std::string kindText;       // 公務人員, 教育人員, 軍職人員
  Amounts current, previous;  // (E) of M and of L as stored (MSRMONY, MSSMONY, MSDMONY)
  Amounts difference;         // current - previous = the sum of the lines
  std::vector<ReconcileLine> lines;
};

enum class ReconcileBasis {
  PreviousMonth,    // L was computed: its stored totals
  FirstMonth,       // nothing before M (no history, no case event, no totals): L counts as zero
  PreviousMissing,  // L has history but no totals: no reconciliation (kinds is empty)
};

struct MonthReconciliation {
  std::string month, previous;  // M and L
  ReconcileBasis basis = ReconcileBasis::PreviousMonth;
  std::vector<KindReconciliation> kinds;
  std::vector<std::string> messages;  // what the two computations reported, each once
};

// kind: "1", "2" or "3" for one person kind, "" for all three. Uses the
// working salary-point table of calc (Sala). Progress steps once a history row.
MonthReconciliation ReconcileMonth(TCalcDM1& calc, const WorkMonth& month, const std::string& kind, Progress& progress);

// "上月(114年04月)尚未計算，無法與上月比較；請先預覽114年04月之報表，再重新比較。"
std::string ReconcileMissingText(const MonthReconciliation& r);
// "114年05月與114年04月比較" (with "（首月，與零比較）" for a first month).
std::string ReconcileTitle(const MonthReconciliation& r);

// Texts for a clerk: the whole reconciliation with the persons of each line
// (printed and saved as PDF), and the heading of one kind.
std::vector<std::string> ReconciliationLines(const MonthReconciliation& r);
std::string KindHeading(const KindReconciliation& k);
// "13,259（自繳 4,641　政府撥繳 8,618）"
std::string AmountsWords(const Amounts& a);

}  // namespace wm
