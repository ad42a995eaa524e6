#pragma once
// The whole-month list of a work month (MONTHLY) and the persons behind its
// counts (MONTHLYD), kept in memory while the month is computed and written
// at the end.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/WorkMonth.h"

namespace wm {

class Db;
class SalaryTable;

// The four counts of a MONTHLY row and the flags of MONTHLYD.
enum class CountColumn { MLAST, MADDS, MQUIT, MNOWS };

struct MonthlyRow {
  std::string MKIND, MPRDT;
  std::string MLEK1, MLEV1;  // the kind-1 (category 3: kind-3) point
  std::string MLEK2, MLEV2;  // the kind-2 point of the same base salary; empty when none
  int64_t MLEVM = 0, MREAL = 0, MSMON = 0, MDMON = 0;
  int64_t MLAST = 0, MADDS = 0, MQUIT = 0, MNOWS = 0;
  // The sums follow MNOWS.
  int64_t SUM_MSMON() const { return MSMON * MNOWS; }
  int64_t SUM_MDMON() const { return MDMON * MNOWS; }
  int64_t SUM_MREAL() const { return SUM_MSMON() + SUM_MDMON(); }
};

struct MonthlyDRow {
  std::string MKIND, MIDNO, MLEVE;
  int64_t MLEVM = 0;
  bool MLAST = false, MADDS = false, MQUIT = false, MNOWS = false;
};

class MonthlyList {
 public:
  // The MONTHLY rows of month from the salary-point rows in force on its
  // first day, each pass in ascending Sleve: category 1 kind 1 (with the
  // kind-2 point of the same base salary), the same for category 2, then
  // every kind-3 row as category 3.
  void Build(const SalaryTable& table, const WorkMonth& month);

  // Counts person idno (category kind) at point (levk, leve) into column:
  // the MONTHLY row found by (MKIND, MLEK1, MLEV1), or by (MKIND, MLEK2,
  // MLEV2) for kind "2", gains 1 and the person's MONTHLYD row at that base
  // salary gets the flag. False, and nothing counted, when no row has the point.
  bool Count(const std::string& idno, const std::string& kind, const std::string& levk, const std::string& leve,
             CountColumn column);

  // Marks the start of the next person's MONTHLYD rows. The computation
  // counts one person at a time, so a person's rows are looked up among
  // their own only.
  void BeginPerson() { personStart_ = details_.size(); }
  // The MONTHLYD rows of the person begun last.
  std::span<const MonthlyDRow> PersonDetails() const {
    return std::span<const MonthlyDRow>(details_).subspan(personStart_);
  }
  // Drops the MONTHLYD rows of the person begun last (a computation that
  // takes each person's rows as it goes keeps only the counts).
  void ForgetPersonDetails() { details_.resize(personStart_); }
  // The MONTHLY rows of category kind at amount key levm (as MONTHLYD joins
  // them), in row order; null when there is none.
  const std::vector<size_t>* RowsAt(const std::string& kind, int64_t levm) const;

  const std::vector<MonthlyRow>& rows() const { return rows_; }
  const std::vector<MonthlyDRow>& details() const { return details_; }

  // Inserts every MONTHLY and MONTHLYD row.
  void Write(Db& db) const;

 private:
  std::vector<MonthlyRow> rows_;
  std::vector<MonthlyDRow> details_;
  std::unordered_map<std::string, size_t> byKind1_;                // MKIND, MLEK1, MLEV1 -> row
  std::unordered_map<std::string, size_t> byKind2_;                // MKIND, MLEK2, MLEV2 -> row
  std::unordered_map<std::string, std::vector<size_t>> byAmount_;  // MKIND, MLEVM -> rows
  size_t personStart_ = 0;
};

}  // namespace wm
