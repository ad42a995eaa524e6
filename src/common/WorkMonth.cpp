/*
 * Holds a work month as an ROC year and month plus its YYYMM text, which is built once in the
 * private constructor and then drives equality, ordering, labels and day strings. Parse checks
 * only the form of the first five characters, Of turns that failure into an exception, and Entered
 * adds the screen rule through WorkMonthError before parsing the text with its blanks removed.
 * Arithmetic goes through a month index (year * 12 + month - 1), so neighbours and distances cross
 * year ends. The free functions label raw row texts and leave texts that are not months unchanged.
 */
#include "common/WorkMonth.h"

#include <cstdio>
#include <ostream>

#include "common/Prompter.h"
#include "common/RocDate.h"

namespace wm {

namespace {

// ROC year = Gregorian year - 1911, so 2025 gives 114 and back.
constexpr int kRocOffset = 1911;

// The value of n digits at s, or -1 when one of them is not a digit.
int Digits(std::string_view s, size_t at, size_t n) {
  int value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

}  // namespace

WorkMonth::WorkMonth(int rocYear, int month) : rocYear_(rocYear), month_(month) {
  char buf[16];
  // Zero-padded, so (114, 5) gives "11405" and (99, 12) gives "09912". That keeps the text five
  // characters long, so text order is month order.
  std::snprintf(buf, sizeof buf, "%03d%02d", rocYear, month);
  text_ = buf;
}

std::optional<WorkMonth> WorkMonth::Parse(std::string_view text) {
  // Only the first five characters are read, so a YYYMMDD date such as "1140523" gives 11405. Year
  // 000 passes, because only the month range is checked.
  if (text.size() < 5) return std::nullopt;
  const int year = Digits(text, 0, 3), month = Digits(text, 3, 2);
  if (year < 0 || month < 1 || month > 12) return std::nullopt;
  return WorkMonth(year, month);
}

WorkMonth WorkMonth::Of(std::string_view text) {
  std::optional<WorkMonth> m = Parse(text);
  if (!m) throw std::invalid_argument("not a work month (YYYMM): \"" + std::string(text) + "\"");
  return *m;
}

WorkMonth::Checked WorkMonth::Entered(std::string_view text, const Clock& clock) {
  // The screen rules and their message come from WorkMonthError. Parsing happens only after it has
  // accepted the text, and only on the text with its spaces dropped, so "114 05" reads as "11405".
  if (std::optional<std::string> error = WorkMonthError(text, clock)) return {std::nullopt, *error};
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  return {Parse(digits), {}};
}

WorkMonth WorkMonth::Current(const Clock& clock) {
  const CivilDate today = clock.Today();
  return WorkMonth(today.year - kRocOffset, today.month);
}

int WorkMonth::gregorianYear() const {
  return rocYear_ + kRocOffset;
}

int WorkMonth::Days() const {
  return DaysInMonth(gregorianYear(), month_);
}

std::string WorkMonth::FirstDay() const {
  return text_ + "01";
}

std::string WorkMonth::LastDay() const {
  char dd[8];
  std::snprintf(dd, sizeof dd, "%02d", Days());
  return text_ + dd;
}

WorkMonth WorkMonth::Plus(int months) const {
  const int index = Index() + months;
  const int year = index >= 0 ? index / 12 : (index - 11) / 12;
  // Floor division keeps negative indices right. Index 1372 (11405) plus 8 gives 1380, so year 115
  // and month 1, which is 11501. Index -1 gives year (-12) / 12 = -1 and month 12.
  return WorkMonth(year, index - year * 12 + 1);
}

int WorkMonth::MonthsUntil(const WorkMonth& other) const {
  // For example, 11405 until 11502 is 1381 - 1372 = 9.
  return other.Index() - Index();
}

bool WorkMonth::Contains(std::string_view date) const {
  // Compares only the first five characters, so "1140531" and "11405" both lie in 11405. The day
  // is not checked.
  return date.size() >= 5 && date.substr(0, 5) == text_;
}

std::string WorkMonth::Label() const {
  return text_.substr(0, 3) + "年" + text_.substr(3, 2) + "月";
}

std::optional<WorkMonth> CheckEnteredMonth(std::string_view text, Prompter& prompter, const Clock& clock) {
  WorkMonth::Checked m = WorkMonth::Entered(text, clock);
  // Empty text comes back with an empty error, so nothing is shown and the result is simply
  // nothing.
  if (!m.month && !m.error.empty()) prompter.ShowMessage(m.error);
  return m.month;
}

std::ostream& operator<<(std::ostream& os, const WorkMonth& month) {
  return os << month.text();
}

std::string MonthLabel(std::string_view text) {
  // Only exactly five characters are parsed, so a full date such as "1140523" keeps its text
  // instead of becoming a month label.
  std::optional<WorkMonth> m = text.size() == 5 ? WorkMonth::Parse(text) : std::nullopt;
  return m ? m->Label() : std::string(text);
}

std::string RocDateLabel(std::string_view date) {
  // Only seven digits are required; the month and day ranges are not checked. For example,
  // "1140523" gives "114年05月23日".
  if (date.size() != 7 || Digits(date, 0, 7) < 0) return std::string(date);
  return std::string(date.substr(0, 3)) + "年" + std::string(date.substr(3, 2)) + "月" +
         std::string(date.substr(5, 2)) + "日";
}

}  // namespace wm
