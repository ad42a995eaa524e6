/*
 * Converts between ROC date texts (YYYMMDD dates and YYYMM work months) and Gregorian dates, the
 * ROC year being the Gregorian year minus 1911. Texts are parsed by ParseRoc or ParseWorkMonth,
 * arithmetic runs on day numbers counted from 1970-01-01, and FormatRoc writes results back. The
 * checks build the clerk's message and show it through a Prompter when one is given; invalid input
 * makes the arithmetic helpers return an empty text or 0.
 */
#include "common/RocDate.h"

#include <algorithm>
#include <cstdio>

#include "common/Prompter.h"

namespace wm {
namespace {

constexpr int kRocOffset = 1911;

// Reason texts of the conversions (the fixed texts come from the checks).
constexpr const char* kNotNumberDate = "-年月日須為數字!";
constexpr const char* kNoSuchDate = "-無此日期!";
constexpr const char* kNotNumberMonth = "年月須為數字!";
constexpr const char* kNoSuchMonth = "無此月份!";

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Value of n ASCII digits at s, or -1 when one of them is not a digit.
inline int Digits(const char* s, int n) {
  // Returns -1 on any non-digit; n is at most 7 here, so the value fits in int.
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (!IsDigit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

size_t Utf8Chars(std::string_view s) {
  size_t n = 0;
  // Continuation bytes are skipped, so a full-width character counts once and the checks can tell
  // a wrong length from a non-ASCII character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string WithoutSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

// Writes the ROC form of a Gregorian date: year - 1911 with at least 3 digits,
// month and day with 2 ("%.03d%.02d%.02d").
std::string FormatRoc(int year, int month, int day, bool withDay = true) {
  // Years 1911 to 2910 take the fast path: 2024-03-05 gives 113, so "1130305"; other years go
  // through snprintf and may carry a sign or a fourth digit.
  int ry = year - kRocOffset;
  if (ry >= 0 && ry <= 999) {
    std::string s(withDay ? 7 : 5, '0');
    s[0] = static_cast<char>('0' + ry / 100);
    s[1] = static_cast<char>('0' + ry / 10 % 10);
    s[2] = static_cast<char>('0' + ry % 10);
    s[3] = static_cast<char>('0' + month / 10);
    s[4] = static_cast<char>('0' + month % 10);
    if (withDay) {
      s[5] = static_cast<char>('0' + day / 10);
      s[6] = static_cast<char>('0' + day % 10);
    }
    return s;
  }
  char buf[32];
  if (withDay)
    std::snprintf(buf, sizeof buf, "%.3d%.2d%.2d", ry, month, day);
  else
    std::snprintf(buf, sizeof buf, "%.3d%.2d", ry, month);
  return buf;
}

// Year and month of the first 5 characters; false when not a work month.
inline bool ParseWorkMonth(std::string_view s, int& year, int& month) {
  // Only the first five characters are read, so a full YYYMMDD date gives its month.
  if (s.size() < 5) return false;
  int y = Digits(s.data(), 3), m = Digits(s.data() + 3, 2);
  if (y < 0 || m < 1 || m > 12) return false;
  year = y + kRocOffset;
  month = m;
  return true;
}

inline bool ParseRoc(std::string_view s, CivilDate& d) {
  if (s.size() != 7) return false;
  int y = Digits(s.data(), 3), m = Digits(s.data() + 3, 2), day = Digits(s.data() + 5, 2);
  if (y < 0 || m < 1 || m > 12 || day < 1) return false;
  y += kRocOffset;
  // The day is checked against the real month length: "1130230" is refused, February 2024 having
  // 29 days.
  if (day > DaysInMonth(y, m)) return false;
  d = {y, m, day};
  return true;
}

}  // namespace

// ---- Day numbers ----------------------------------------------------------

bool IsLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

int64_t DayNumber(const CivilDate& d) {
  int64_t y = d.year - (d.month <= 2);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Example: 2000-03-01 has era 5, yoe 0 and doy 0, so 5 × 146097 - 719468 = 11017, while
  // 1970-01-01 gives 0. Counting years from March puts February 29 at a year's end.
  return era * 146097 + doe - 719468;
}

CivilDate FromDayNumber(int64_t z) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, hence the added 1 for them.
  return {static_cast<int>(y + (m <= 2)), m, d};
}

std::optional<CivilDate> ToCivilDate(std::string_view roc) {
  CivilDate d;
  if (!ParseRoc(roc, d)) return std::nullopt;
  return d;
}

std::optional<int64_t> RocDayNumber(std::string_view roc) {
  CivilDate d;
  if (!ParseRoc(roc, d)) return std::nullopt;
  return DayNumber(d);
}

// ---- Checks ---------------------------------------------------------------

std::string RocDateError(std::string_view text) {
  // Empty text is no error; the checks run in order: 7 characters, all ASCII digits, then a real
  // date, so "1130230" gives 日期格式錯誤-無此日期!.
  if (text.empty()) return {};
  std::string s = WithoutSpaces(text);
  std::string reason;
  if (Utf8Chars(s) != 7) {
    reason = "-格式異常!";
  } else if (s.size() != 7 || Digits(s.data(), 7) < 0) {
    reason = kNotNumberDate;
  } else if (!ToCivilDate(s)) {
    reason = kNoSuchDate;
  } else {
    return {};
  }
  return "日期格式錯誤" + reason;
}

bool IsValidRocDate(std::string_view text, Prompter* p) {
  std::string message = RocDateError(text);
  if (message.empty()) return true;
  if (p) p->ShowMessage(message);
  return false;
}

std::optional<std::string> WorkMonthError(std::string_view text, const Clock& clock) {
  // Empty text gives an empty message, not nullopt: IsValidWorkMonth then returns false yet shows
  // nothing, unlike an empty date, which passes.
  if (text.empty()) return std::string();
  std::string s = WithoutSpaces(text);
  std::string reason;
  int year = 0, month = 0;
  if (Utf8Chars(s) != 5) {
    reason = "格式異常!";
  } else if (s.size() != 5 || Digits(s.data(), 5) < 0) {
    reason = kNotNumberMonth;
  } else if (!ParseWorkMonth(s, year, month)) {
    reason = kNoSuchMonth;
  } else {
    CivilDate today = clock.Today();
    // Refused when the work month's first day is four or more rounded months after today's: in
    // June 2024, 11310 is 122 days ahead, 16 × 122 / 487 ≈ 4.01, refused, while 11309 at 92 days
    // gives 3. Past months give negative counts and pass.
    if (MonthsBetween({year, month, 1}, {today.year, today.month, 1}) >= 4)
      reason = ":作業月份大於目前月份4個月以上!";
    else
      return std::nullopt;
  }
  return "日期格式錯誤: " + reason;
}

bool IsValidWorkMonth(std::string_view text, Prompter* p, const Clock& clock) {
  std::optional<std::string> message = WorkMonthError(text, clock);
  if (!message) return true;
  if (p && !message->empty()) p->ShowMessage(*message);
  return false;
}

// ---- Arithmetic -----------------------------------------------------------

int RocDaysBetween(std::string_view first, std::string_view last) {
  CivilDate a, b;
  if (!ParseRoc(first, a) || !ParseRoc(last, b)) return 0;
  // Counts both ends: the same date gives 1, a reversed pair 0 or less, an invalid text 0.
  return static_cast<int>(DayNumber(b) - DayNumber(a) + 1);
}

std::string RocAddMonths(std::string_view roc, int months) {
  CivilDate d;
  if (!ParseRoc(roc, d)) return {};
  int64_t index = static_cast<int64_t>(d.year) * 12 + (d.month - 1) + months;
  // Floor division keeps negative month indexes in range; the day is cut to the new month's
  // length, so "1130131" plus one month gives "1130229".
  int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
  int month = static_cast<int>(index - year * 12) + 1;
  int day = std::min(d.day, DaysInMonth(static_cast<int>(year), month));
  return FormatRoc(static_cast<int>(year), month, day);
}

std::string RocAddDays(std::string_view roc, int days) {
  CivilDate d;
  if (!ParseRoc(roc, d)) return {};
  CivilDate r = FromDayNumber(DayNumber(d) + days);
  return FormatRoc(r.year, r.month, r.day);
}

int RocDaysInMonth(std::string_view text) {
  int year = 0, month = 0;
  if (!ParseWorkMonth(text, year, month)) return 0;
  return DaysInMonth(year, month);
}

std::string NextRocYear(std::string_view year) {
  // At most 9 digits so the value fits in int; the result has at least 3 digits: "099" gives
  // "100", "9" gives "010".
  if (year.empty() || year.size() > 9) return {};
  int v = 0;
  for (char c : year) {
    if (!IsDigit(c)) return {};
    v = v * 10 + (c - '0');
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.3d", v + 1);
  return buf;
}

std::string RocFromDate(const CivilDate& d) {
  return FormatRoc(d.year, d.month, d.day);
}

// The day difference a - b divided by 30.4375 and rounded to the nearest integer in integer
// arithmetic; a before b gives a negative count.
int MonthsBetween(const CivilDate& a, const CivilDate& b) {
  // 30.4375 = 487 / 16, so the quotient is 16 * days / 487, rounded exactly.
  int64_t num = 16 * (DayNumber(a) - DayNumber(b));
  const int64_t den = 487;
  int64_t q = num / den, r = num % den;
  if (r < 0) {  // floor division
    q -= 1;
    r += den;
  }
  if (2 * r > den || (2 * r == den && (q & 1))) q += 1;
  return static_cast<int>(q);
}

// ---- Today and work months ------------------------------------------------

std::string RocToday(const Clock& clock) {
  return RocFromDate(clock.Today());
}

std::string CurrentWorkMonth(const Clock& clock) {
  CivilDate t = clock.Today();
  // withDay false writes the five-character YYYMM.
  return FormatRoc(t.year, t.month, 1, false);
}

std::string FirstOfMonth(std::string_view workMonth) {
  int year = 0, month = 0;
  if (!ParseWorkMonth(workMonth, year, month)) return {};
  return FormatRoc(year, month, 1);
}

std::string MonthEnd(std::string_view workMonth) {
  int year = 0, month = 0;
  if (!ParseWorkMonth(workMonth, year, month)) return {};
  return FormatRoc(year, month, DaysInMonth(year, month));
}

std::string AddWorkMonths(std::string_view workMonth, int months) {
  int year = 0, month = 0;
  if (!ParseWorkMonth(workMonth, year, month)) return {};
  int64_t index = static_cast<int64_t>(year) * 12 + (month - 1) + months;
  int64_t y = index >= 0 ? index / 12 : (index - 11) / 12;
  // Example: "11301" minus one month gives "11212".
  return FormatRoc(static_cast<int>(y), static_cast<int>(index - y * 12) + 1, 1, false);
}

std::string PrevWorkMonth(std::string_view workMonth) {
  return AddWorkMonths(workMonth, -1);
}
std::string NextWorkMonth(std::string_view workMonth) {
  return AddWorkMonths(workMonth, 1);
}

}  // namespace wm
