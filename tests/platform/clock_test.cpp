#include "platform/clock.h"

#include <gtest/gtest.h>

namespace merlan {
namespace {

TEST(DayOfWeek, MatchesTheGregorianCalendar) {
  struct Case {
    int year, month, day, expected;
  };
  const Case cases[] = {
      {1970, 1, 1, 4},    // Thursday
      {2000, 1, 1, 6},    // Saturday
      {2023, 1, 1, 0},    // Sunday
      {2024, 2, 29, 4},   // leap day
      {2024, 3, 1, 5},    // the day after it
      {1900, 3, 1, 4},    // 1900 was no leap year
      {2000, 2, 29, 2},   // 2000 was one
      {2100, 3, 1, 1},    // 2100 will not be
      {2026, 12, 22, 2},  // Tuesday
      {1999, 12, 31, 5}, {1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayOfWeek(c.year, c.month, c.day), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(SystemClock, GivesAPlausibleLocalDateWithItsWeekday) {
  const DateTime now = SystemClock().Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_EQ(now.dayOfWeek, DayOfWeek(now.year, now.month, now.day));
  EXPECT_LT(now.hour, 24);
  EXPECT_LT(now.minute, 60);
}

}  // namespace
}  // namespace merlan
