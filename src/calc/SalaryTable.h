#pragma once
// The salary-point table (Sala, or salaORI during back pay) held in memory,
// and the four period routines that make every contribution amount.
//
//   SalaryTable t;  t.Load(saladb, SalaTableName::Sala);
//   Amounts a = PeriodContribution(t, {"1", "1", "0190"}, "1130215", "1130331");
//
// The table is read once per computation and grouped by validity period
// (Ssdat..Sedat); each period maps (Skind, Slevk, Sleve) to its row. A lookup
// for a date uses the period of the previous lookup while it still covers the
// date, as the original filtered view did, and searches the other periods
// otherwise.
//
// Rounding: every rounding is to the nearest integer with ties to even; the
// products and quotients are taken in long double first.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/SalaRecord.h"

namespace wm {

class Db;
struct PeriodTrace;

// One salary point: category (Skind), salary-point kind (Slevk), point (Sleve).
struct SalaryPoint {
  std::string kind;
  std::string levk;
  std::string leve;
  bool operator==(const SalaryPoint&) const = default;
};

// Total, employee part and government part of a charge.
struct Amounts {
  int64_t total = 0;
  int64_t employee = 0;
  int64_t government = 0;

  bool IsZero() const { return total == 0 && employee == 0 && government == 0; }
  Amounts Negated() const { return {-total, -employee, -government}; }
  Amounts& operator+=(const Amounts& o) {
    total += o.total;
    employee += o.employee;
    government += o.government;
    return *this;
  }
  bool operator==(const Amounts&) const = default;
};

enum class SalaTableName { Sala, SalaOri };
// "Sala" or "salaORI".
const char* TableName(SalaTableName t);

class SalaryTable {
 public:
  // Reads the whole table (replacing what was held). Rows whose validity
  // dates are not 7-digit dates can never be in force and are left out.
  void Load(Db& db, SalaTableName table = SalaTableName::Sala);
  // Adds one row (tests and tools that build a table in memory).
  void Add(const SalaRow& row);
  void Clear();

  bool empty() const { return rows_.empty(); }
  size_t size() const { return rows_.size(); }

  // The row of the point in force on date (YYYMMDD), or nullptr.
  const SalaRow* Find(const SalaryPoint& p, std::string_view date) const;
  const SalaRow* Find(const SalaryPoint& p, int date) const;  // date as the number YYYMMDD
  // Every row in force on date, in table order.
  std::vector<const SalaRow*> RowsInForce(std::string_view date) const;
  // True when some row is in force on date.
  bool Covers(std::string_view date) const;

 private:
  struct Period {
    int first = 0, last = 0;                       // Ssdat, Sedat as numbers
    std::unordered_map<std::string, size_t> rows;  // Skind+Slevk+Sleve -> index into rows_
  };
  const SalaRow* FindIn(const Period& period, const std::string& key) const;

  std::vector<SalaRow> rows_;
  std::vector<Period> periods_;  // ordered by first day
  mutable size_t current_ = 0;   // period of the latest successful lookup
};

// Nearest integer, ties to the even neighbour.
int64_t RoundHalfEven(long double x);

// The number YYYMMDD of a valid 7-digit ROC date, or -1.
int RocDateNumber(std::string_view date);

// What the point costs over [s, e] (inclusive ROC dates). Whole months take
// Sreal and Ssmon; part months round(d / N * Sreal + 0.001) with the employee
// part accumulated unrounded (p * Ssrat / 100) and rounded once at the end
// (+ 0.0001). A month without a row in force adds nothing. s in a later month
// than e gives zeros. A malformed date throws CalcError.
//
// Each routine records its walk in trace (Explain.h) when one is given.
Amounts PeriodContribution(const SalaryTable& t, const SalaryPoint& p, std::string_view s, std::string_view e,
                           PeriodTrace* trace = nullptr);
// The same total, all of it borne by the employee.
Amounts PeriodContributionSelfPaid(const SalaryTable& t, const SalaryPoint& p, std::string_view s, std::string_view e,
                                   PeriodTrace* trace = nullptr);
// Cost of newPoint minus cost of oldPoint over [s, e]. A side without a row in
// a month keeps the values it had the month before (0 before any). Part
// months: round((new - old) * d / N + 0.001), employee part by the new row's
// Ssrat, rounded once at the end (+ 0.001).
Amounts PeriodDifference(const SalaryTable& t, const SalaryPoint& oldPoint, const SalaryPoint& newPoint,
                         std::string_view s, std::string_view e, PeriodTrace* trace = nullptr);
// That difference, all of it borne by the employee.
Amounts PeriodDifferenceSelfPaid(const SalaryTable& t, const SalaryPoint& oldPoint, const SalaryPoint& newPoint,
                                 std::string_view s, std::string_view e, PeriodTrace* trace = nullptr);

}  // namespace wm
