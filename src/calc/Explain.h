#pragma once
// "Why this amount?": a record of how the monthly computation reached each
// change-list row of a person, and its text for a clerk.
//
//   ExplainSink sink;
//   MonthComputation work(table, codes, "11405", person);
//   work.SetExplain(&sink);            // off (nullptr) unless asked for
//   work.AddPerson(rows);
//   for (const ExplainEntry& e : sink.entries()) ... ExplainText(e) ...
//
// The computation hands the sink the change record it works on, every call
// of a period routine (each month of the walk with the salary-point row
// used, the exact part-month value before rounding and the rounding of the
// employee part), the days of a walk left uncharged, each row it writes and
// each whole-month count it moves. Nothing is recorded when no sink is set.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calc/ChangeList.h"
#include "calc/MonthlyList.h"
#include "calc/SalaryTable.h"

namespace wm {

enum class PeriodRoutine { Contribution, ContributionSelfPaid, Difference, DifferenceSelfPaid };

// One month of a period routine's walk.
struct PeriodMonth {
  std::string from, to;  // the days charged in the month (YYYMMDD)
  int days = 0;          // inclusive day count of [from, to]
  int monthDays = 0;     // days of the month
  bool whole = false;    // days == monthDays
  // The rows in force for the month: row for the point (the new point of a
  // difference), oldRow for the old point of a difference. A difference side
  // without a row keeps the values of the month before.
  std::optional<SalaRow> row, oldRow;
  int64_t real = 0, smon = 0, ssrat = 0;  // the values used for the point (the new point)
  int64_t oldReal = 0, oldSmon = 0;       // the values used for the old point (difference)
  long double exact = 0;                  // part month: the value before rounding, without the addend
  int64_t total = 0;                      // the month's share of the total
  long double employee = 0;               // the month's employee share, not rounded
};

// One call of a period routine.
struct PeriodTrace {
  PeriodRoutine routine = PeriodRoutine::Contribution;
  SalaryPoint oldPoint;  // difference routines only
  SalaryPoint point;     // the point (the new point of a difference)
  std::string from, to;
  std::vector<PeriodMonth> months;
  long double partAddend = 0;      // added to each part month before rounding
  long double employeeExact = 0;   // sum of the months' employee shares
  long double employeeAddend = 0;  // added before the one rounding of the employee part (0: self paid)
  Amounts result;

  bool Difference() const {
    return routine == PeriodRoutine::Difference || routine == PeriodRoutine::DifferenceSelfPaid;
  }
  bool SelfPaid() const {
    return routine == PeriodRoutine::ContributionSelfPaid || routine == PeriodRoutine::DifferenceSelfPaid;
  }
};

// Days of a walk that are not charged (out of the scheme, or between the end
// and a later start of self payment).
struct ExplainGap {
  std::string from, to;
  int64_t days = 0;
};

// One row written, with the charges that made it.
struct ExplainRow {
  ChangeHandler handler = ChangeHandler::Unhandled;
  ClistRow row;      // as written
  int64_t days = 0;  // the day count before a row of zero amounts was given 0 days
  int sign = 1;      // -1: the charges are returned (the amounts negated)
  std::vector<PeriodTrace> charges;
  std::vector<ExplainGap> gaps;
  // The window of a segment walk (empty when the row was not made by one).
  std::string walkFrom, walkTo;
  int64_t walkDays = 0;
};

// A whole-month count moved by a change.
struct ExplainCount {
  SalaryPoint point;
  CountColumn column = CountColumn::MNOWS;
  bool counted = false;  // false: the point has no row in the whole-month list
};

// One change record worked by the computation (or the whole-month decision).
struct ExplainEntry {
  ChangeHandler handler = ChangeHandler::Unhandled;
  HistRow change;  // the record (for the whole-month decision: the person's newest row)
  std::vector<ExplainRow> rows;
  std::vector<ExplainCount> counts;
};

class ExplainSink {
 public:
  // The computation starts on a change record with the handler its
  // dispatcher chose (the whole-month decision of a person: the person's
  // newest row, WholeMonth).
  void Begin(const HistRow& change, ChangeHandler handler);
  PeriodTrace& NewCharge(PeriodRoutine routine, const SalaryPoint& oldPoint, const SalaryPoint& point,
                         std::string_view from, std::string_view to);
  void Window(const std::string& from, const std::string& to, int64_t days);
  void Gap(const std::string& from, const std::string& to, int64_t days);
  // A row written by handler: the record's own, or the part of its work
  // that made the row.
  void Row(const ClistRow& row, int64_t days, ChangeHandler handler);
  void Count(const SalaryPoint& point, CountColumn column, bool counted);

  const std::vector<ExplainEntry>& entries() const { return entries_; }
  std::vector<ExplainEntry>& entries() { return entries_; }
  void Clear();

 private:
  std::vector<ExplainEntry> entries_;
  ExplainRow pending_;  // charges and gaps of the row being made
};

// "加入", "離職(當月全月繳)", ...
std::string HandlerName(ChangeHandler h);
// A stable name for tools: "joining", "leaving-month-paid", ...
std::string HandlerKey(ChangeHandler h);
std::string RoutineKey(PeriodRoutine r);
std::string CountColumnName(CountColumn c);  // "上月參加", "本月加入", "本月退離", "本月參加"
std::string CountColumnKey(CountColumn c);   // "MLAST", ...

// Texts for a clerk.
// "114年05月15日" (the text unchanged when it is not a date).
std::string RocDateWords(const std::string& date);
// "13,344" / "-1,700"
std::string Grouped(int64_t v);
// A value not yet rounded: "1,700.3226" (four decimals).
std::string Exact(long double v);
// "1-1-0200" as "公務人員 俸點0200(類別1)"
std::string PointWords(const SalaryPoint& p);

// The lines of one row: how each period was charged, the rounding, the
// uncharged days and the sums that give CDAYS, CREAL, CSMON and CDMON.
std::vector<std::string> ExplainRowLines(const ExplainRow& row);
// The lines of an entry: its heading, its rows, and the counts it moved.
std::vector<std::string> ExplainEntryLines(const ExplainEntry& entry);

// The sums the explanation states, recomputed from the recorded months: what
// a reader adds up. A test compares them to the stored row.
struct ExplainSums {
  int64_t days = 0;  // CDAYS
  Amounts amounts;   // CREAL, CSMON, CDMON
};
ExplainSums SumsOf(const ExplainRow& row);

}  // namespace wm
