/*
 * Records how the monthly computation reached each change-list row and turns that record into text
 * lines for a clerk. Begin opens an entry for a change record. NewCharge, Window and Gap then fill
 * a pending row, and Row moves that pending row into the newest entry with a sign; Count adds
 * whole-month counts to the same entry. Row and Count record nothing until Begin has opened an
 * entry. The text routines recompute every month share and sum from the recorded months through
 * MonthTotal, MonthEmployee, ChargeSums and SumsOf, so the lines show figures a reader can add up
 * and compare with the stored row.
 */
#include "calc/Explain.h"

#include <cmath>
#include <cstdio>

#include "common/RocDate.h"
#include "store/Codes.h"

namespace wm {

// ---------------------------------------------------------------- the sink

void ExplainSink::Clear() {
  // The pending row is reset too, so charges or gaps from a row that was never finished cannot
  // attach to the next one.
  entries_.clear();
  pending_ = {};
}

void ExplainSink::Begin(const HistRow& change, ChangeHandler handler) {
  ExplainEntry e;
  e.change = change;
  e.handler = handler;
  entries_.push_back(std::move(e));
  // Anything recorded since the last Row is discarded, so each record starts with an empty pending
  // row.
  pending_ = {};
}

PeriodTrace& ExplainSink::NewCharge(PeriodRoutine routine, const SalaryPoint& oldPoint, const SalaryPoint& point,
                                    std::string_view from, std::string_view to) {
  PeriodTrace t;
  t.routine = routine;
  t.oldPoint = oldPoint;
  t.point = point;
  t.from = std::string(from);
  t.to = std::string(to);
  pending_.charges.push_back(std::move(t));
  // The routine fills months and result through this reference. The reference points into
  // pending_.charges, so it stays valid only until the next NewCharge appends to that vector.
  return pending_.charges.back();
}

// A non-empty walkFrom later makes SumsOf and ExplainRowLines use the walk form: walk days less
// the gap days.
void ExplainSink::Window(const std::string& from, const std::string& to, int64_t days) {
  pending_.walkFrom = from;
  pending_.walkTo = to;
  pending_.walkDays = days;
}

void ExplainSink::Gap(const std::string& from, const std::string& to, int64_t days) {
  pending_.gaps.push_back({from, to, days});
}

void ExplainSink::Row(const ClistRow& row, int64_t days, ChangeHandler handler) {
  // Without a Begin the row is dropped and pending_ is kept, so its charges carry over to the next
  // Row.
  if (entries_.empty()) return;
  ExplainEntry& entry = entries_.back();
  ExplainRow r = std::move(pending_);
  // The explicit reset gives the next row empty charges and gaps instead of relying on the
  // moved-from state.
  pending_ = {};
  r.row = row;
  r.days = days;
  r.handler = handler;
  Amounts charged;
  for (const PeriodTrace& t : r.charges) charged += t.result;
  const Amounts written{row.CREAL, row.CSMON, row.CDMON};
  // The sign is -1 only when the charges sum to a nonzero value and the written amounts are
  // exactly its negation. For example, charges summing to {1700, 340, 1360} with a row written as
  // {-1700, -340, -1360} give -1. Zero charges, or any other written amounts, give 1.
  r.sign = (!charged.IsZero() && written == charged.Negated()) ? -1 : 1;
  entry.rows.push_back(std::move(r));
}

void ExplainSink::Count(const SalaryPoint& point, CountColumn column, bool counted) {
  // Counts are dropped when no entry has been opened.
  if (!entries_.empty()) entries_.back().counts.push_back({point, column, counted});
}

// ---------------------------------------------------------------- names

std::string HandlerName(ChangeHandler h) {
  // Unhandled, and any value not listed, falls through to the default text after the switch.
  switch (h) {
    case ChangeHandler::WholeMonth:
      return "整月判定";
    case ChangeHandler::Joining:
      return "加入";
    case ChangeHandler::TransferJoining:
      return "轉入加入";
    case ChangeHandler::LeavingMonthPaid:
      return "退離(退離當月全月繳)";
    case ChangeHandler::Leaving:
      return "退離";
    case ChangeHandler::SalaryChange:
      return "變更俸點";
    case ChangeHandler::ChangeAfterLeaving:
      return "退離後補記變俸";
    case ChangeHandler::SelfPaymentStart:
      return "育嬰全額自繳加入";
    case ChangeHandler::SelfPaymentEnd:
      return "育嬰全額自繳退出";
    case ChangeHandler::SelfPaymentChange:
      return "育嬰全額自繳變俸";
    case ChangeHandler::SelfPaymentPart:
      return "變俸之育嬰全額自繳部分";
    case ChangeHandler::LeavePart:
      return "退離期間之變俸部分";
    case ChangeHandler::SelfPaymentWholeMonth:
      return "育嬰全額自繳整月";
    case ChangeHandler::OtherChange:
      return "其他異動(不計金額)";
    case ChangeHandler::Unhandled:
      break;
  }
  return "未處理";
}

// Like HandlerName, an unlisted value gets the default key.
std::string HandlerKey(ChangeHandler h) {
  switch (h) {
    case ChangeHandler::WholeMonth:
      return "whole-month";
    case ChangeHandler::Joining:
      return "joining";
    case ChangeHandler::TransferJoining:
      return "transfer-joining";
    case ChangeHandler::LeavingMonthPaid:
      return "leaving-month-paid";
    case ChangeHandler::Leaving:
      return "leaving";
    case ChangeHandler::SalaryChange:
      return "salary-change";
    case ChangeHandler::ChangeAfterLeaving:
      return "change-after-leaving";
    case ChangeHandler::SelfPaymentStart:
      return "self-payment-start";
    case ChangeHandler::SelfPaymentEnd:
      return "self-payment-end";
    case ChangeHandler::SelfPaymentChange:
      return "self-payment-change";
    case ChangeHandler::SelfPaymentPart:
      return "self-payment-part";
    case ChangeHandler::LeavePart:
      return "leave-part";
    case ChangeHandler::SelfPaymentWholeMonth:
      return "self-payment-whole-month";
    case ChangeHandler::OtherChange:
      return "other-change";
    case ChangeHandler::Unhandled:
      break;
  }
  return "unhandled";
}

// An unlisted routine gets an empty key.
std::string RoutineKey(PeriodRoutine r) {
  switch (r) {
    case PeriodRoutine::Contribution:
      return "contribution";
    case PeriodRoutine::ContributionSelfPaid:
      return "contribution-self-paid";
    case PeriodRoutine::Difference:
      return "difference";
    case PeriodRoutine::DifferenceSelfPaid:
      return "difference-self-paid";
  }
  return "";
}

std::string CountColumnName(CountColumn c) {
  switch (c) {
    case CountColumn::MLAST:
      return "上月參加";
    case CountColumn::MADDS:
      return "本月加入";
    case CountColumn::MQUIT:
      return "本月退離";
    case CountColumn::MNOWS:
      return "本月參加";
  }
  return "";
}

std::string CountColumnKey(CountColumn c) {
  switch (c) {
    case CountColumn::MLAST:
      return "MLAST";
    case CountColumn::MADDS:
      return "MADDS";
    case CountColumn::MQUIT:
      return "MQUIT";
    case CountColumn::MNOWS:
      return "MNOWS";
  }
  return "";
}

// ---------------------------------------------------------------- texts

std::string RocDateWords(const std::string& date) {
  // Only a 7-character YYYMMDD text is split. For example, "1140515" becomes "114年05月15日"; any
  // other length is returned unchanged.
  if (date.size() != 7) return date;
  return date.substr(0, 3) + "年" + date.substr(3, 2) + "月" + date.substr(5, 2) + "日";
}

std::string Grouped(int64_t v) {
  // Digits of the absolute value get a comma wherever the count of digits still to come is a
  // multiple of three. For 1234567 (7 digits), commas go before index 1 (6 left) and index 4 (3
  // left), giving "1,234,567"; the minus sign is added back last.
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return v < 0 ? "-" + out : out;
}

std::string Exact(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4Lf", v);
  std::string s = buf;
  // The sign is handled apart from the whole part because stoll turns "-0" into 0. A value like
  // -0.5 would otherwise print as "0.5000".
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  const size_t dot = s.find('.');
  const int64_t whole = std::stoll(s.substr(0, dot));
  // For example, -1700.32258 prints as "-1700.3226"; the whole part 1700 is grouped and the
  // fraction ".3226" is kept, giving "-1,700.3226".
  std::string out = Grouped(whole) + s.substr(dot);
  return negative ? "-" + out : out;
}

namespace {

std::string KindWords(const std::string& kind) {
  // Unknown category codes are shown as the code itself.
  if (kind == code::category::kCivil) return "公務人員";
  if (kind == code::category::kEducator) return "教育人員";
  if (kind == code::category::kMilitary) return "軍職人員";
  return kind;
}

std::string Span(const std::string& from, const std::string& to) {
  return RocDateWords(from) + "–" + RocDateWords(to);
}

std::string TableVersion(const SalaRow& r) {
  return "(俸額表" + RocDateWords(r.ssdat) + "起)";
}

std::string Leve(const SalaryPoint& p) {
  return "俸點" + p.leve;
}

std::string Percent(int64_t v) {
  return std::to_string(v) + "%";
}

// The share of one month, recomputed from what the trace shows.
int64_t MonthTotal(const PeriodTrace& t, const PeriodMonth& m) {
  // A non-difference month without a salary row adds nothing. A difference month still counts,
  // because a side without a row keeps the previous month's values.
  if (!t.Difference() && !m.row) return 0;
  const int64_t whole = t.Difference() ? m.real - m.oldReal : m.real;
  if (m.whole) return whole;
  // A part month rounds half to even after adding the trace's addend. For example, an exact value
  // of 1700.5 alone would round to 1700, but 1700.5 + 0.001 gives 1701, so halves round up.
  return RoundHalfEven(m.exact + t.partAddend);
}

long double MonthEmployee(const PeriodTrace& t, const PeriodMonth& m) {
  if (!t.Difference() && !m.row) return 0;
  if (m.whole) return static_cast<long double>(t.Difference() ? m.smon - m.oldSmon : m.smon);
  // A part month's employee share is the rounded month total times the rate, left unrounded. For
  // example, 1701 × 35 / 100 = 595.35.
  return static_cast<long double>(MonthTotal(t, m)) * m.ssrat / 100;
}

// The employee part is rounded once, over the sum of all months, and the government part is the
// remainder, so total = employee + government always holds.
Amounts ChargeSums(const PeriodTrace& t) {
  int64_t total = 0;
  long double employee = 0;
  for (const PeriodMonth& m : t.months) {
    total += MonthTotal(t, m);
    employee += MonthEmployee(t, m);
  }
  // Self payment puts the whole total on the person; employeeAddend is not used.
  if (t.SelfPaid()) return {total, total, 0};
  const int64_t e = RoundHalfEven(employee + t.employeeAddend);
  return {total, e, total - e};
}

std::string ChargeHeading(const PeriodTrace& t) {
  const std::string span = Span(t.from, t.to);
  switch (t.routine) {
    case PeriodRoutine::Contribution:
      return "按" + KindWords(t.point.kind) + " " + Leve(t.point) + " 計 " + span + " 之提撥";
    case PeriodRoutine::ContributionSelfPaid:
      return "按" + KindWords(t.point.kind) + " " + Leve(t.point) + " 計 " + span + " 之提撥，全額自繳";
    case PeriodRoutine::Difference:
      return "計 " + span + " " + Leve(t.oldPoint) + " 改為 " + Leve(t.point) + " 之差額";
    case PeriodRoutine::DifferenceSelfPaid:
      return "計 " + span + " " + Leve(t.oldPoint) + " 改為 " + Leve(t.point) + " 之差額，全額自繳";
  }
  return span;
}

// The text shows the recorded m.total and m.employee, while ChargeSums recomputes its figures from
// the exact values.
std::string MonthLine(const PeriodTrace& t, const PeriodMonth& m) {
  std::string line =
      "    " + Span(m.from, m.to) + " 共" + std::to_string(m.days) + "日 / " + std::to_string(m.monthDays) + "日";
  if (!t.Difference()) {
    // Mirrors MonthTotal, which charges 0 for such a month.
    if (!m.row) return line + "：" + Leve(t.point) + " 當月無俸額資料，不計";
    const std::string version = TableVersion(*m.row);
    if (m.whole)
      return line + " 整月 × " + Leve(t.point) + " 月繳 " + Grouped(m.real) + version + " = " + Grouped(m.total) +
             "；自繳 " + Grouped(m.smon);
    return line + " × " + Leve(t.point) + " 月繳 " + Grouped(m.real) + version + " = " + Exact(m.exact) +
           "，加0.001取整 → " + Grouped(m.total) + "；自繳 " + Grouped(m.total) + " × " + Percent(m.ssrat) + " = " +
           Exact(m.employee);
  }
  std::string newSide = Leve(t.point) + " 月繳 " + Grouped(m.real);
  // A difference side without its own row is labelled as carrying the previous month's values,
  // matching MonthTotal's rule.
  newSide += m.row ? TableVersion(*m.row) : "(當月無資料，沿用前月)";
  std::string oldSide = Leve(t.oldPoint) + " 月繳 " + Grouped(m.oldReal);
  oldSide += m.oldRow ? TableVersion(*m.oldRow) : "(當月無資料，沿用前月)";
  if (m.whole)
    return line + " 整月：" + newSide + " − " + oldSide + " = " + Grouped(m.total) + "；自繳 " + Grouped(m.smon) +
           " − " + Grouped(m.oldSmon) + " = " + Exact(m.employee);
  return line + " × (" + newSide + " − " + oldSide + ") = " + Exact(m.exact) + "，加0.001取整 → " + Grouped(m.total) +
         "；自繳 " + Grouped(m.total) + " × " + Percent(m.ssrat) + " = " + Exact(m.employee);
}

std::string ChargeFooter(const PeriodTrace& t) {
  const Amounts a = ChargeSums(t);
  if (t.SelfPaid()) return "    小計 " + Grouped(a.total) + "，全數由本人自繳；政府撥繳 0";
  // The addend is shown as "0.0001" only when it equals 0.0001L exactly; every other value is
  // shown as "0.001".
  std::string addend = t.employeeAddend == 0.0001L ? "0.0001" : "0.001";
  // A negative employee share is parenthesised so the subtraction text reads correctly, e.g.
  // "1,000 − (-340)".
  const std::string employee = a.employee < 0 ? "(" + Grouped(a.employee) + ")" : Grouped(a.employee);
  return "    小計 " + Grouped(a.total) + "；自繳合計 " + Exact(t.employeeExact) + "，加" + addend + "取整 → " +
         Grouped(a.employee) + "；政府撥繳 " + Grouped(a.total) + " − " + employee + " = " + Grouped(a.government);
}

std::string PointOfChange(const HistRow& h) {
  // The class segment appears only when HLEVK is set.
  return KindWords(h.HKIND) + " " + (h.HLEVK.empty() ? "" : "類" + h.HLEVK + " ") + Leve(PointOf(h));
}

}  // namespace

std::string PointWords(const SalaryPoint& p) {
  return KindWords(p.kind) + " " + (p.levk.empty() ? "" : "類" + p.levk + " ") + Leve(p);
}

ExplainSums SumsOf(const ExplainRow& row) {
  ExplainSums s;
  for (const PeriodTrace& t : row.charges) {
    const Amounts a = ChargeSums(t);
    // Amounts are recomputed from the months and negated for returned charges, so they can differ
    // from each trace's stored result.
    s.amounts += row.sign < 0 ? a.Negated() : a;
  }
  if (!row.walkFrom.empty()) {
    // Walk form: for example, a 31-day walk with gaps of 10 and 5 days gives 16 days.
    s.days = row.walkDays;
    for (const ExplainGap& g : row.gaps) s.days -= g.days;
  } else if (!row.charges.empty()) {
    // Without a walk, only the first charge's span sets the days; a row with no charges and no
    // walk keeps 0.
    s.days = RocDaysBetween(row.charges.front().from, row.charges.front().to);
  }
  // Zero amounts force 0 days, the same rule the stored row follows (ExplainRow::days keeps the
  // count before it).
  if (s.days != 0 && s.amounts.IsZero()) s.days = 0;
  return s;
}

std::vector<std::string> ExplainRowLines(const ExplainRow& row) {
  std::vector<std::string> out;
  out.push_back("  處理方式：" + HandlerName(row.handler) +
                (row.row.CNOTE2.empty() ? std::string() : "（" + row.row.CNOTE2 + "）"));
  if (!row.walkFrom.empty()) {
    out.push_back("  計算期間 " + Span(row.walkFrom, row.walkTo) + " 共" + std::to_string(row.walkDays) +
                  "日，依經歷逐段計算：");
  }
  bool rounded = false;
  for (const PeriodTrace& t : row.charges) {
    out.push_back("  " + ChargeHeading(t));
    if (t.months.empty()) out.push_back("    期間為空，不計");
    for (const PeriodMonth& m : t.months) {
      out.push_back(MonthLine(t, m));
      // Any part month in any charge turns on the single rounding note printed at the end.
      rounded = rounded || !m.whole;
    }
    if (!t.months.empty()) out.push_back(ChargeFooter(t));
  }
  for (const ExplainGap& g : row.gaps)
    out.push_back("  " + Span(g.from, g.to) + " 共" + std::to_string(g.days) + "日 不在繳費期間，不計");
  const ExplainSums sums = SumsOf(row);
  // The arithmetic line prints the recorded row.days as its result, not the count from SumsOf.
  if (!row.walkFrom.empty() && !row.gaps.empty()) {
    std::string line = "  日數 " + std::to_string(row.walkDays);
    for (const ExplainGap& g : row.gaps) line += " − " + std::to_string(g.days);
    out.push_back(line + " = " + std::to_string(row.days));
  }
  if (row.charges.empty()) out.push_back("  本筆不計金額");
  if (row.sign < 0) out.push_back("  以上為已繳應退還之金額，以負數列入");
  // A combined line is printed only when the row has more than one charge; it uses the
  // sign-adjusted recomputed sums.
  if (row.charges.size() > 1) {
    Amounts a;
    for (const PeriodTrace& t : row.charges) a += ChargeSums(t);
    if (row.sign < 0) a = a.Negated();
    out.push_back("  各段合計：提撥 " + Grouped(a.total) + "　自繳 " + Grouped(a.employee) + "　政府撥繳 " +
                  Grouped(a.government));
  }
  // Explains why CDAYS is 0 even though days were counted.
  if (row.days != 0 && sums.amounts.IsZero()) out.push_back("  金額皆為 0，日數記為 0");
  if (rounded) out.push_back("  (取整：取最接近之整數，恰為一半時取偶數；先加上所列小數，使一半進位)");
  // The closing line reads the stored row, so the reader can check it against the sums stated
  // above it.
  out.push_back("  結果：日數 " + std::to_string(row.row.CDAYS) + "　提撥總額 " + Grouped(row.row.CREAL) + "　自繳 " +
                Grouped(row.row.CSMON) + "　政府撥繳 " + Grouped(row.row.CDMON));
  return out;
}

std::vector<std::string> ExplainEntryLines(const ExplainEntry& entry) {
  std::vector<std::string> out;
  const HistRow& h = entry.change;
  // The whole-month decision uses the person's newest record as its heading; every other handler
  // prints the change's own details.
  if (entry.handler == ChangeHandler::WholeMonth)
    out.push_back("整月：依最新異動(" + RocDateWords(h.HDATE) + " " + PointOfChange(h) + ")判定本月整月繳費");
  else
    out.push_back("異動：" + HandlerName(entry.handler) + "　生效日 " + RocDateWords(h.HDATE) + "　" +
                  PointOfChange(h) + (h.Holev.empty() ? std::string() : "(原俸點" + h.Holev + ")") + "　異動序號 " +
                  std::to_string(static_cast<int64_t>(h.Hno)));
  for (const ExplainRow& r : entry.rows) {
    std::vector<std::string> lines = ExplainRowLines(r);
    out.insert(out.end(), lines.begin(), lines.end());
  }
  for (const ExplainCount& c : entry.counts) {
    // A count is either stated as +1 in its column or stated as not listed, because the point had
    // no whole-month row.
    if (c.counted)
      out.push_back("  整月清單：" + CountColumnName(c.column) + " +1(" + PointWords(c.point) + ")");
    else
      out.push_back("  整月清單：" + PointWords(c.point) + " 不在本月整月清單，未列入" + CountColumnName(c.column));
  }
  return out;
}

}  // namespace wm
