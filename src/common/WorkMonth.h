#pragma once
// The work month: the month on which changes are entered, computed, printed
// and declared. Its text is YYYMM (ROC year, month 01..12), which orders
// correctly as text and is what the tables store (HPRDT, CPRDT, MPRDT ...).
//
// A WorkMonth is checked once, where a month enters the program: a screen
// field or a command's --month (Entered: the form and the rule that a month
// lies at most three months ahead of today), a stored row (Parse/Of: the form
// only), or a literal in code and tests (WorkMonth("11405"), checked when the
// program starts). Past that point every layer takes the value and asks it for
// its days, its neighbours and its label instead of re-reading the text.
#include <compare>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Clock.h"

namespace wm {

class WorkMonth {
 public:
  // A month written in code ("11405", a named constant of tests and fixed
  // months); a text that is not a month throws std::invalid_argument at once.
  // Texts read at run time go through Parse, Of or Entered instead.
  WorkMonth(const char* text)  // NOLINT(google-explicit-constructor): months written in code
      : WorkMonth(Of(text)) {}

  // The month of a text of the form YYYMM (a YYYMMDD date gives its month);
  // nothing when its first five characters are not a month.
  static std::optional<WorkMonth> Parse(std::string_view text);
  // The same, throwing std::invalid_argument naming the text when it is not.
  static WorkMonth Of(std::string_view text);
  // A month a clerk or a command line entered: spaces removed, the form
  // checked and no more than three months after the clock's month. The error
  // is the clerk's message ("日期格式錯誤: ..."); empty text gives "".
  struct Checked;
  static Checked Entered(std::string_view text, const Clock& clock = DefaultClock());
  // The month of today's date.
  static WorkMonth Current(const Clock& clock = DefaultClock());

  const std::string& text() const { return text_; }  // YYYMM
  int rocYear() const { return rocYear_; }           // 114
  int month() const { return month_; }               // 1..12
  int gregorianYear() const;                         // 2025

  int Days() const;                  // 28..31
  std::string FirstDay() const;      // YYYMM01
  std::string LastDay() const;       // YYYMMDD of the last day
  WorkMonth Plus(int months) const;  // negative: earlier
  WorkMonth Previous() const { return Plus(-1); }
  WorkMonth Next() const { return Plus(1); }
  // Calendar months from this month to other (other later: positive).
  int MonthsUntil(const WorkMonth& other) const;
  // True when the YYYMMDD date (or YYYMM text) lies in this month.
  bool Contains(std::string_view date) const;
  // "114年05月".
  std::string Label() const;

  friend bool operator==(const WorkMonth& a, const WorkMonth& b) { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(const WorkMonth& a, const WorkMonth& b) { return a.text_ <=> b.text_; }
  // Against a stored YYYMM text (HPRDT, CPRDT ...): the order of the texts.
  friend bool operator==(const WorkMonth& a, std::string_view text) { return a.text_ == text; }
  friend std::strong_ordering operator<=>(const WorkMonth& a, std::string_view text) {
    return std::string_view(a.text_) <=> text;
  }

 private:
  WorkMonth(int rocYear, int month);
  int Index() const { return rocYear_ * 12 + month_ - 1; }

  std::string text_;
  int rocYear_ = 0;
  int month_ = 1;
};

struct WorkMonth::Checked {
  std::optional<WorkMonth> month;
  std::string error;  // when month is empty: the clerk's message ("" for empty text)
};

class Prompter;
// WorkMonth::Entered for a screen field: the error shown through the
// prompter (empty text shows nothing); nothing when the text is refused.
std::optional<WorkMonth> CheckEnteredMonth(std::string_view text, Prompter& prompter,
                                           const Clock& clock = DefaultClock());

// "YYY年MM月" of a five-character text that is a work month; the text
// unchanged when it is not (a label for whatever a row holds).
std::string MonthLabel(std::string_view text);
// Writes the YYYMM text.
std::ostream& operator<<(std::ostream& os, const WorkMonth& month);
// "YYY年MM月DD日" of a seven-digit ROC date; the text unchanged otherwise.
std::string RocDateLabel(std::string_view date);

}  // namespace wm
