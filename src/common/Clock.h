#pragma once
// Today's date and the current time, injectable so that work-month checks,
// case numbers and reset codes can be tested on any day.
#include <memory>

namespace wm {

struct CivilDate {
  int year = 0;   // Gregorian
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  bool operator==(const CivilDate&) const = default;
};

struct CivilTime {
  CivilDate date;
  int hour = 0, minute = 0, second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CivilTime Now() const = 0;
  CivilDate Today() const { return Now().date; }
};

// The computer's local time.
class SystemClock : public Clock {
 public:
  CivilTime Now() const override;
};

// Always answers the same moment (tests, reproducible demos).
class FixedClock : public Clock {
 public:
  explicit FixedClock(CivilDate d, int hour = 9, int minute = 0, int second = 0) : t_{d, hour, minute, second} {}
  CivilTime Now() const override { return t_; }
  void Set(CivilDate d) { t_.date = d; }

 private:
  CivilTime t_;
};

// The clock used when none is passed: the system clock unless a test or the
// session replaced it.
const Clock& DefaultClock();
void SetDefaultClock(std::shared_ptr<const Clock> clock);  // nullptr restores the system clock

}  // namespace wm
