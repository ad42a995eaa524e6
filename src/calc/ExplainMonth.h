#pragma once
// The explanation of one person's change-list rows of a work month, and of
// their back-pay (DIFF) rows of a back-pay month, worked out again from the
// history and the salary-point table with the recording on (Explain.h).
//
//   PersonExplanation x = ExplainPersonMonth(calc, "11405", "A123456789");
//   for (const ExplainEntry& e : x.entries) for (auto& line : ExplainEntryLines(e)) print(line);
//
// Nothing is written to the database.
#include <string>
#include <vector>

#include "calc/Explain.h"
#include "common/WorkMonth.h"

namespace wm {

class TCalcDM1;

struct PersonExplanation {
  std::string month, idno, name;
  // The records that wrote change-list rows, in the order the rows are
  // written (a self payer's whole month first, then the month's changes in
  // record order, then other changes); the counts of the month's changes.
  std::vector<ExplainEntry> entries;
  std::vector<std::string> messages;  // what the computation reported for the person
  // False when the stored change list was not computed for this month and
  // the history as it stands (the month is stale or another month is current).
  bool listCurrent = false;
};

// The person's rows of HIST up to month, newest Hno first, as the monthly
// computation reads them.
std::vector<HistRow> PersonHistory(TCalcDM1& calc, const WorkMonth& month, const std::string& idno);

// With the working table of calc (Sala unless back pay switched it).
PersonExplanation ExplainPersonMonth(TCalcDM1& calc, const WorkMonth& month, const std::string& idno);

// One DIFF row of a back-pay month: the whole month ("0") or the change rows
// of one change kind and point, under the old table (salaORI) and the new (Sala).
struct BackPayExplainLine {
  std::string ddkind;  // "0" whole month, else CUPDK
  std::string dleve;
  Amounts oldAmounts, newAmounts;
  int64_t wholeMonthLevm = 0;  // the whole month's amount key (MLEVM)
};

struct BackPayExplanation {
  PersonExplanation old, now;  // salaORI and Sala
  // The whole-month payment of the month under each table (counted in the
  // whole-month list): point and the list row's amounts; empty point when the
  // person paid no whole month.
  SalaryPoint wholeMonthPoint;
  Amounts wholeOld, wholeNew;
  std::vector<BackPayExplainLine> lines;  // as DIFF holds them (case rows not included)
};

// Needs a salary-point file with salaORI. Leaves the working table on Sala.
BackPayExplanation ExplainPersonBackPay(TCalcDM1& calc, const WorkMonth& month, const std::string& idno);

// Text lines of a whole explanation.
std::vector<std::string> ExplanationLines(const PersonExplanation& x);
std::vector<std::string> BackPayExplanationLines(const BackPayExplanation& x);

}  // namespace wm
