#include "common/Clock.h"

#include <ctime>
#include <mutex>
#include <vector>

namespace wm {

CivilTime SystemClock::Now() const {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {

struct ClockSlot {
  std::mutex mutex;
  std::shared_ptr<const Clock> current = std::make_shared<SystemClock>();
  // Replaced clocks stay alive: callers may still hold a reference obtained
  // from DefaultClock() (typically as a default argument).
  std::vector<std::shared_ptr<const Clock>> retired;
};

ClockSlot& Slot() {
  static ClockSlot slot;
  return slot;
}

}  // namespace

const Clock& DefaultClock() {
  ClockSlot& s = Slot();
  std::lock_guard lock(s.mutex);
  return *s.current;
}

void SetDefaultClock(std::shared_ptr<const Clock> clock) {
  ClockSlot& s = Slot();
  std::lock_guard lock(s.mutex);
  s.retired.push_back(std::move(s.current));
  s.current = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

}  // namespace wm
