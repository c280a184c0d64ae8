#pragma once

#include <chrono>

namespace merlan {

struct DateTime {
  int year = 0;
  int month = 0;      // 1 to 12
  int day = 0;        // 1 to 31
  int dayOfWeek = 0;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() const = 0;
};

// Local date and time of the host.
class SystemClock : public Clock {
 public:
  DateTime Now() const override;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(DateTime now) : now_(now) {}
  DateTime Now() const override { return now_; }
  void Set(DateTime now) { now_ = now; }

 private:
  DateTime now_;
};

// The steady clock and a pause on it, of whatever waits a while (a back-off, a sign-up
// part way), so that a test can let time pass without waiting.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual void Pause(std::chrono::nanoseconds duration) = 0;
};

class SteadyWaiter : public Waiter {
 public:
  std::chrono::steady_clock::time_point Now() override;
  void Pause(std::chrono::nanoseconds duration) override;
};

// Day of the week (0 = Sunday) of a Gregorian date.
int DayOfWeek(int year, int month, int day);

}  // namespace merlan
