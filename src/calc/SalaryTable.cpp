/*
 * Holds the salary-point table in memory, grouped by validity period, and turns it into charges
 * over a date range. Load passes every row through Add, which files the row under the period with
 * exactly its first and last dates and keeps periods sorted by first date. Find looks up a point
 * for a date, trying the period of the last hit first; that cached index is mutable, so even
 * lookups on a const table change shared state. The four period routines walk [s, e] month by
 * month through WalkMonths and add up each month's share in Contribution or Difference. They then
 * round the unrounded employee sum once and take the government part as total minus employee.
 */
#include "calc/SalaryTable.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "calc/CalcErrors.h"
#include "calc/Explain.h"
#include "common/RocDate.h"
#include "store/Db.h"

namespace wm {
namespace {

// The '\x1f' separator keeps different splits apart, so ("1","10","2") and ("11","0","2") give
// different keys, as long as no part contains that byte.
std::string Key(std::string_view kind, std::string_view levk, std::string_view leve) {
  std::string k;
  k.reserve(kind.size() + levk.size() + leve.size() + 2);
  k.append(kind).push_back('\x1f');
  k.append(levk).push_back('\x1f');
  k.append(leve);
  return k;
}

// Year (ROC), month and day of a valid date.
struct Ymd {
  int y = 0, m = 0, d = 0;
};

// 1130215 splits into y=113, m=2, d=15.
Ymd Split(int number) {
  return {number / 10000, number / 100 % 100, number % 100};
}

// ROC year + 1911 is the Gregorian year, so 113 gives 2024 and February has 29 days.
int MonthDays(int rocYear, int month) {
  return DaysInMonth(rocYear + 1911, month);
}

// Calls fn(cursor date, days charged in the month, days of the month) for
// every month from s to e; the first month may start after the 1st and the
// last may end before the month end.
template <class Fn>
void WalkMonths(std::string_view s, std::string_view e, Fn&& fn) {
  const int sn = RocDateNumber(s), en = RocDateNumber(e);
  // RocDateNumber gives -1 for a malformed date, and the message names whichever of the two dates
  // failed.
  if (sn < 0 || en < 0) throw CalcError("日期格式錯誤: " + std::string(sn < 0 ? s : e));
  const Ymd start = Split(sn), end = Split(en);
  int y = start.y, m = start.m, day = start.d;
  const int endMonth = end.y * 100 + end.m;
  // Months are compared as YYYMM numbers. When s lies in a later month than e, fn is never called
  // and the sums stay zero. Example: s=1130215, e=1130331 calls fn(1130215, 15, 29), then
  // fn(1130301, 31, 31).
  while (y * 100 + m <= endMonth) {
    const int n = MonthDays(y, m);
    const int lastDay = (y * 100 + m == endMonth) ? end.d : n;  // the earlier of e and the month end
    fn(y * 10000 + m * 100 + day, lastDay - day + 1, n);
    // Only the first month can start after the 1st.
    day = 1;
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
}

// Totals of PeriodContribution: the rounded total and the unrounded employee part.
struct Accumulated {
  int64_t total = 0;
  long double employee = 0;
};

// The month of a walk as a trace shows it.
PeriodMonth TracedMonth(int cursor, int d, int n) {
  PeriodMonth m;
  m.from = std::to_string(cursor);
  // Left-pads to seven digits, because the number drops the leading zeros of years below 100.
  m.from.insert(0, 7 - std::min<size_t>(7, m.from.size()), '0');
  // to is YYYMM plus the last charged day in two digits: cursor 1130215 with d=15 gives "1130229".
  m.to = m.from.substr(0, 5) + (cursor % 100 + d - 1 < 10 ? "0" : "") + std::to_string(cursor % 100 + d - 1);
  m.days = d;
  m.monthDays = n;
  m.whole = d == n;
  return m;
}

void Finish(PeriodTrace& trace, const Accumulated& acc, long double employeeAddend, const Amounts& result) {
  // Records the addend that part months use in both walks, next to the one used for the final
  // employee rounding.
  trace.partAddend = 0.001L;
  trace.employeeExact = acc.employee;
  trace.employeeAddend = employeeAddend;
  trace.result = result;
}

Accumulated Contribution(const SalaryTable& t, const SalaryPoint& p, std::string_view s, std::string_view e,
                         PeriodTrace* trace) {
  Accumulated acc;
  WalkMonths(s, e, [&](int cursor, int d, int n) {
    const SalaRow* r = t.Find(p, cursor);
    // A month without a row adds nothing, but a trace still lists it, without a row.
    if (!r) {
      if (trace) trace->months.push_back(TracedMonth(cursor, d, n));
      return;
    }
    int64_t share = r->sreal;
    long double employee = static_cast<long double>(r->ssmon);
    // Example of a part month: d=15, n=29, sreal=3000 gives 15/29*3000 = 1551.72, plus 0.001,
    // which rounds to 1552. The employee part is 1552 * ssrat / 100, left unrounded until
    // PeriodContribution.
    if (d != n) {
      share = RoundHalfEven(static_cast<long double>(d) / n * r->sreal + 0.001L);
      employee = static_cast<long double>(share) * r->ssrat / 100;
    }
    acc.total += share;
    acc.employee += employee;
    if (trace) {
      PeriodMonth m = TracedMonth(cursor, d, n);
      m.row = *r;
      m.real = r->sreal;
      m.smon = r->ssmon;
      m.ssrat = r->ssrat;
      if (!m.whole) m.exact = static_cast<long double>(d) / n * r->sreal;
      m.total = share;
      m.employee = employee;
      trace->months.push_back(std::move(m));
    }
  });
  return acc;
}

Accumulated Difference(const SalaryTable& t, const SalaryPoint& oldPoint, const SalaryPoint& newPoint,
                       std::string_view s, std::string_view e, PeriodTrace* trace) {
  Accumulated acc;
  // Values found for each side; a side without a row keeps the last ones.
  int64_t oldReal = 0, oldSmon = 0, newReal = 0, newSmon = 0, newSsrat = 0;
  WalkMonths(s, e, [&](int cursor, int d, int n) {
    const SalaRow* o = t.Find(oldPoint, cursor);
    if (o) {
      oldReal = o->sreal;
      oldSmon = o->ssmon;
    }
    const SalaRow* r = t.Find(newPoint, cursor);
    if (r) {
      newReal = r->sreal;
      newSmon = r->ssmon;
      newSsrat = r->ssrat;
    }
    int64_t share = newReal - oldReal;
    long double employee = static_cast<long double>(newSmon - oldSmon);
    if (d != n) {
      share = RoundHalfEven(static_cast<long double>(newReal - oldReal) * d / n + 0.001L);
      // The employee share of a part month uses the new row's ssrat; whole months use the plain
      // Ssmon difference.
      employee = static_cast<long double>(share) * newSsrat / 100;
    }
    acc.total += share;
    acc.employee += employee;
    if (trace) {
      PeriodMonth m = TracedMonth(cursor, d, n);
      if (o) m.oldRow = *o;
      if (r) m.row = *r;
      m.real = newReal;
      m.smon = newSmon;
      m.ssrat = newSsrat;
      m.oldReal = oldReal;
      m.oldSmon = oldSmon;
      if (!m.whole) m.exact = static_cast<long double>(newReal - oldReal) * d / n;
      m.total = share;
      m.employee = employee;
      trace->months.push_back(std::move(m));
    }
  });
  return acc;
}

}  // namespace

const char* TableName(SalaTableName t) {
  return t == SalaTableName::SalaOri ? "salaORI" : "Sala";
}

int64_t RoundHalfEven(long double x) {
  // A fraction of exactly .5 goes to the even neighbour: 2.5 → 2, 3.5 → 4, -2.5 → -2 (floor -3 is
  // odd). The callers' small addends move most exact ties above .5.
  const long double f = std::floor(x);
  const long double diff = x - f;
  const int64_t r = static_cast<int64_t>(f);
  if (diff > 0.5L) return r + 1;
  if (diff < 0.5L) return r;
  return r % 2 == 0 ? r : r + 1;
}

int RocDateNumber(std::string_view date) {
  // Only exactly seven digits pass; the month must be 1..12 and the day must exist, so "1130230"
  // gives -1.
  if (date.size() != 7) return -1;
  int v = 0;
  for (char c : date) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  const Ymd d = Split(v);
  if (d.m < 1 || d.m > 12 || d.d < 1 || d.d > MonthDays(d.y, d.m)) return -1;
  return v;
}

// ---------------------------------------------------------------- SalaryTable

void SalaryTable::Clear() {
  rows_.clear();
  periods_.clear();
  // Period indexes are about to vanish, so the cached one is reset along with them.
  current_ = 0;
}

void SalaryTable::Load(Db& db, SalaTableName table) {
  // Every row goes through Add, so rows with malformed validity dates are dropped here too.
  Clear();
  Stmt st = db.Prepare(std::string("select * from ") + TableName(table));
  const SalaColumns cols(st, TableName(table));
  while (st.Step()) {
    SalaRow r;
    cols.Read(st, r);
    Add(r);
  }
}

void SalaryTable::Add(const SalaRow& row) {
  const int first = RocDateNumber(row.ssdat), last = RocDateNumber(row.sedat);
  // Such a row is never stored and so is not in rows_ either.
  if (first < 0 || last < 0) return;
  // Periods are matched on both dates exactly; rows with the same first day but another last day
  // start a new period.
  auto it = std::find_if(periods_.begin(), periods_.end(),
                         [&](const Period& p) { return p.first == first && p.last == last; });
  if (it == periods_.end()) {
    Period p;
    p.first = first;
    p.last = last;
    // upper_bound puts a new period after any with the same first day, so those keep their
    // insertion order. Inserting shifts indexes, hence the reset of current_.
    it = periods_.insert(
        std::upper_bound(periods_.begin(), periods_.end(), first, [](int f, const Period& q) { return f < q.first; }),
        std::move(p));
    current_ = 0;
  }
  rows_.push_back(row);
  // emplace does not overwrite. A later duplicate key in the same period is still kept in rows_
  // and listed by RowsInForce, but Find never returns it.
  it->rows.emplace(Key(row.skind, row.slevk, row.sleve), rows_.size() - 1);  // the first row of a key stays
}

const SalaRow* SalaryTable::FindIn(const Period& period, const std::string& key) const {
  auto it = period.rows.find(key);
  return it == period.rows.end() ? nullptr : &rows_[it->second];
}

const SalaRow* SalaryTable::Find(const SalaryPoint& p, std::string_view date) const {
  const int d = RocDateNumber(date);
  return d < 0 ? nullptr : Find(p, d);
}

const SalaRow* SalaryTable::Find(const SalaryPoint& p, int date) const {
  if (periods_.empty()) return nullptr;
  const std::string key = Key(p.kind, p.levk, p.leve);
  // The cached period is tried first. If it covers the date but lacks the key, the full scan below
  // still runs.
  if (current_ < periods_.size()) {
    const Period& cur = periods_[current_];
    if (cur.first <= date && date <= cur.last)
      if (const SalaRow* r = FindIn(cur, key)) return r;
  }
  // periods_ is sorted by first day, so the scan stops at the first period that starts after date.
  // Where periods overlap, the cached period wins if it has the key; otherwise the
  // earliest-starting covering period that has the key wins.
  for (size_t i = 0; i < periods_.size() && periods_[i].first <= date; ++i) {
    if (date > periods_[i].last) continue;
    if (const SalaRow* r = FindIn(periods_[i], key)) {
      current_ = i;
      return r;
    }
  }
  return nullptr;
}

std::vector<const SalaRow*> SalaryTable::RowsInForce(std::string_view date) const {
  std::vector<const SalaRow*> out;
  const int d = RocDateNumber(date);
  if (d < 0) return out;
  // Scans every stored row rather than the periods, re-parsing both dates of each one.
  for (const SalaRow& r : rows_)
    if (RocDateNumber(r.ssdat) <= d && d <= RocDateNumber(r.sedat)) out.push_back(&r);
  return out;
}

bool SalaryTable::Covers(std::string_view date) const {
  const int d = RocDateNumber(date);
  if (d < 0) return false;
  for (const Period& p : periods_)
    if (p.first <= d && d <= p.last && !p.rows.empty()) return true;
  return false;
}

// ---------------------------------------------------------------- period routines

Amounts PeriodContribution(const SalaryTable& t, const SalaryPoint& p, std::string_view s, std::string_view e,
                           PeriodTrace* trace) {
  const Accumulated acc = Contribution(t, p, s, e, trace);
  // Example: an employee sum of 775.5 becomes 775.5001 and rounds to 776. The government part is
  // derived as a difference, so the three parts always add up.
  const int64_t employee = RoundHalfEven(acc.employee + 0.0001L);
  const Amounts a{acc.total, employee, acc.total - employee};
  if (trace) Finish(*trace, acc, 0.0001L, a);
  return a;
}

Amounts PeriodContributionSelfPaid(const SalaryTable& t, const SalaryPoint& p, std::string_view s, std::string_view e,
                                   PeriodTrace* trace) {
  const Accumulated acc = Contribution(t, p, s, e, trace);
  // The employee sum gathered by Contribution only reaches the trace here.
  const Amounts a{acc.total, acc.total, 0};
  if (trace) Finish(*trace, acc, 0, a);
  return a;
}

Amounts PeriodDifference(const SalaryTable& t, const SalaryPoint& oldPoint, const SalaryPoint& newPoint,
                         std::string_view s, std::string_view e, PeriodTrace* trace) {
  const Accumulated acc = Difference(t, oldPoint, newPoint, s, e, trace);
  // Uses the addend 0.001 for the final employee rounding, where PeriodContribution uses 0.0001.
  const int64_t employee = RoundHalfEven(acc.employee + 0.001L);
  const Amounts a{acc.total, employee, acc.total - employee};
  if (trace) Finish(*trace, acc, 0.001L, a);
  return a;
}

Amounts PeriodDifferenceSelfPaid(const SalaryTable& t, const SalaryPoint& oldPoint, const SalaryPoint& newPoint,
                                 std::string_view s, std::string_view e, PeriodTrace* trace) {
  const Accumulated acc = Difference(t, oldPoint, newPoint, s, e, trace);
  const Amounts a{acc.total, acc.total, 0};
  if (trace) Finish(*trace, acc, 0, a);
  return a;
}

}  // namespace wm
