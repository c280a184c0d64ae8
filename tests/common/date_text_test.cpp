/*
 * Checks the conversions between date texts, date numbers and sortable numbers against worked
 * values, along with today's number and upper-casing. A date number is the digits of MM-DD-YYYY
 * read backwards: 01-15-2024 is 01152024, which reverses to 42025110. The sortable form is
 * YYYYMMDD, needed because date numbers do not compare in date order.
 */
#include "common/date_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace merlan {
namespace {

struct DateCase {
  std::string text;
  std::int32_t number;
  std::string dayFirst;
  std::int32_t sortable;
};

// Two rows lose leading zeros as numbers: 10-05-2020 reverses to 02025001 and is held as 2025001,
// and 07-04-2000 becomes 24070. Converting back must pad to eight digits.
const std::vector<DateCase> kDates = {
    {"01-15-2024", 42025110, "15-01-2024", 20240115},
    {"12-31-1999", 99911321, "31-12-1999", 19991231},
    {"10-05-2020", 2025001, "05-10-2020", 20201005},
    {"07-04-2000", 24070, "04-07-2000", 20000704},
    {"12-22-2026", 62022221, "22-12-2026", 20261222},
};

TEST(CommonDateText, WorkedDates) {
  for (const DateCase& date : kDates) {
    SCOPED_TRACE(date.text);
    EXPECT_EQ(DateTextToNumber(date.text), date.number);
    EXPECT_EQ(DateNumberToText(date.number), date.text);
    EXPECT_EQ(SwapDayMonth(date.text), date.dayFirst);
    // Swapping is its own inverse, so the day-first text gives the original back.
    EXPECT_EQ(SwapDayMonth(date.dayFirst), date.text);
    EXPECT_EQ(DateNumberToSortable(date.number), date.sortable);
  }
}

TEST(CommonDateText, SortableOrderIsDateOrder) {
  // By date number 24070 < 2025001 < 42025110 < 62022221 < 99911321, which is not date order.
  EXPECT_LT(DateNumberToSortable(99911321), DateNumberToSortable(24070));
  EXPECT_LT(DateNumberToSortable(24070), DateNumberToSortable(2025001));
  EXPECT_LT(DateNumberToSortable(2025001), DateNumberToSortable(42025110));
  EXPECT_LT(DateNumberToSortable(42025110), DateNumberToSortable(62022221));
}

TEST(CommonDateText, NumbersWithoutEightDigits) {
  struct Case {
    std::int32_t number;
    std::string text;
    std::int32_t sortable;
  };
  // Zero and negatives give the zero date. 1 pads to 00000001 and reverses to month 10, day 00,
  // year 0000, hence 1000. With more than eight digits the text keeps the whole tail as the year,
  // but the sortable form takes four: 123456789 reverses to 987654321, so year 5432, month 98, day
  // 76 give 54329876.
  const std::vector<Case> cases = {
      {0, "00-00-0000", 0},
      {-5, "00-00-0000", 0},
      {INT32_MIN, "00-00-0000", 0},
      {1, "10-00-0000", 1000},
      {123456789, "98-76-54321", 54329876},
      {INT32_MAX, "74-63-847412", 84747463},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(DateNumberToText(c.number), c.text);
    EXPECT_EQ(DateNumberToSortable(c.number), c.sortable);
  }
  // A zero date sorts before real dates.
  EXPECT_LT(DateNumberToSortable(0), DateNumberToSortable(24070));
}

TEST(CommonDateText, SwapDayMonthOfShortTexts) {
  struct Case {
    std::string text;
    std::string swapped;
  };
  // The three characters from the fourth on move to the front. "01-15" has just two there, so "15"
  // lands before "01-" with no dash between them.
  const std::vector<Case> cases = {
      {"01-15-24", "15-01-24"},
      {"12-31-99", "31-12-99"},
      {"01-15", "1501-"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SwapDayMonth(c.text), c.swapped) << c.text;
  }
  EXPECT_EQ(SwapDayMonth(SwapDayMonth("01-15-24")), "01-15-24");
}

TEST(CommonDateText, TodayFromTheClock) {
  struct Case {
    int year, month, day;
    std::int32_t number;
  };
  const std::vector<Case> cases = {
      {2024, 1, 15, 42025110},
      {2000, 7, 4, 24070},
      {1999, 12, 31, 99911321},
      {2020, 10, 5, 2025001},
  };
  for (const Case& c : cases) {
    const FixedClock clock({.year = c.year, .month = c.month, .day = c.day});
    EXPECT_EQ(TodayNumber(clock), c.number) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(CommonDateText, UpcaseChangesOnlyBasicLatinLetters) {
  // The punctuation includes the neighbours of the letter ranges, ` and { around a-z, @ and [
  // around A-Z, to catch a bound that is off by one.
  EXPECT_EQ(UpcaseText("john q. public-99 {`@[}"), "JOHN Q. PUBLIC-99 {`@[}");
  std::string all, expected;
  // Goes through all 256 byte values, so bytes from 128 up, accented letters in DOS code pages,
  // must come back unchanged.
  for (int code = 0; code < 256; ++code) {
    all.push_back(static_cast<char>(code));
    const bool lower = code >= 'a' && code <= 'z';
    expected.push_back(static_cast<char>(lower ? code - 32 : code));
  }
  EXPECT_EQ(UpcaseText(all), expected);
}

}  // namespace
}  // namespace merlan
