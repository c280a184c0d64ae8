#include "platform/clock.h"

#include <ctime>
#include <thread>

#include "platform/local_time.h"

namespace merlan {

int DayOfWeek(int year, int month, int day) {
  // Count from March so that the leap day ends the counting year.
  if (month < 3) {
    month += 12;
    year -= 1;
  }
  const long long days =
      365LL * year + year / 4 - year / 100 + year / 400 + (153 * (month - 3) + 2) / 5 + day;
  // Day 1 of this count, 1 March of year 0 in the proleptic Gregorian calendar, was a
  // Wednesday.
  const long long weekday = (days + 2) % 7;
  return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

DateTime SystemClock::Now() const {
  const std::tm local = LocalTimeOf(std::time(nullptr));
  DateTime result;
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.dayOfWeek = DayOfWeek(result.year, result.month, result.day);
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec;
  return result;
}

std::chrono::steady_clock::time_point SteadyWaiter::Now() {
  return std::chrono::steady_clock::now();
}

void SteadyWaiter::Pause(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace merlan
