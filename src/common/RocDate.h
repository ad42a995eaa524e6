#pragma once
// Republic-of-China calendar dates and work months.
//
// A ROC date is the 7-digit text YYYMMDD (YYY = Gregorian year - 1911,
// zero-padded), a work month the 5-digit text YYYMM. Both order correctly as
// text. Leap years are those of the Gregorian calendar.
//
// The arithmetic helpers are plain integer day-number computations; they never
// allocate beyond their returned (short, SSO) string and are safe to call
// millions of times in the monthly computation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Clock.h"

namespace wm {

class Prompter;

// ---- Checks ---------------------------------------------------------------

// Full message for an invalid ROC date ("日期格式錯誤" + reason), or "" when
// the text is valid. Empty text is valid; spaces are removed before the check.
std::string RocDateError(std::string_view text);

// True when text is a valid ROC date (empty text is valid). When invalid and a
// prompter is given, its message is shown through p->ShowMessage.
bool IsValidRocDate(std::string_view text, Prompter* p = nullptr);

// Message for an invalid work month ("日期格式錯誤: " + reason); std::nullopt
// when valid. Empty text is invalid without a message: the result is then "".
// A work month may lie at most 3 months after the clock's current month.
std::optional<std::string> WorkMonthError(std::string_view text, const Clock& clock = DefaultClock());

// True when text is an acceptable work month. When not, and a prompter is
// given, the message is shown (except for empty text, which shows nothing).
bool IsValidWorkMonth(std::string_view text, Prompter* p = nullptr, const Clock& clock = DefaultClock());

// ---- Day numbers ----------------------------------------------------------

// Days since 1970-01-01 of a Gregorian date (proleptic), and back. No checks.
int64_t DayNumber(const CivilDate& d);
CivilDate FromDayNumber(int64_t days);

bool IsLeapYear(int gregorianYear);
int DaysInMonth(int gregorianYear, int month);  // 0 when month is not 1..12

// The Gregorian date of an exact 7-digit ROC date; std::nullopt when the text
// is not one (no space removal here).
std::optional<CivilDate> ToCivilDate(std::string_view roc);

// Day number of a ROC date, std::nullopt when the text is not a date.
std::optional<int64_t> RocDayNumber(std::string_view roc);

// ---- Arithmetic -----------------------------------------------------------

// Days from first to last counting both ends (same day = 1, last the day
// before first = 0, earlier still = negative); 0 when either is not a date.
int RocDaysBetween(std::string_view first, std::string_view last);

// The date months calendar months later (negative = earlier), the day clamped
// to the end of a shorter target month; "" when the input is not a date.
std::string RocAddMonths(std::string_view roc, int months);

// The date days later (negative = earlier); "" when the input is not a date.
std::string RocAddDays(std::string_view roc, int days);

// Days (28..31) of the month whose work month is the first 5 characters of
// text; 0 when those are not a work month.
int RocDaysInMonth(std::string_view text);

// "099" -> "100", "114" -> "115"; "" when text is not all digits.
std::string NextRocYear(std::string_view year);

// "%.3d%.2d%.2d" of (year - 1911, month, day).
std::string RocFromDate(const CivilDate& d);

// (a - b in days) / 30.4375 rounded to the nearest whole number, ties to even.
int MonthsBetween(const CivilDate& a, const CivilDate& b);

// ---- Today and work months ------------------------------------------------

std::string RocToday(const Clock& clock = DefaultClock());          // YYYMMDD
std::string CurrentWorkMonth(const Clock& clock = DefaultClock());  // YYYMM

// The following take a text whose first 5 characters are a work month
// (a ROC date works too) and return "" when they are not one.
std::string FirstOfMonth(std::string_view workMonth);               // YYYMM01
std::string MonthEnd(std::string_view workMonth);                   // YYYMMDD, last day
std::string AddWorkMonths(std::string_view workMonth, int months);  // YYYMM
std::string PrevWorkMonth(std::string_view workMonth);              // YYYMM
std::string NextWorkMonth(std::string_view workMonth);              // YYYMM

}  // namespace wm
