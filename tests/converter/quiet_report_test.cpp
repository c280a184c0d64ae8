/*
 * Tests the log form of the report: each line gets a date and time stamp from the clock, and code
 * page 437 text comes out as UTF-8.
 */
#include "converter/quiet_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace merlan {
namespace {

TEST(QuietReport, StampIsTheDateAndTimeToTheMinute) {
  const struct {
    // Seconds are dropped, not rounded: 04:15:59 stays 04:15.
    DateTime now;
    const char* stamp;
  } cases[] = {
      {{2026, 12, 24, 4, 4, 15, 59}, "2026-12-24 04:15 "},
      {{2027, 1, 2, 6, 0, 0, 0}, "2027-01-02 00:00 "},
      {{999, 9, 9, 3, 23, 59, 1}, "0999-09-09 23:59 "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QuietStamp(c.now), c.stamp);
}

TEST(QuietReport, EveryLineIsStampedWhenItIsWritten) {
  std::ostringstream out;
  FixedClock clock({2026, 12, 24, 4, 4, 15, 0});
  QuietReport report(out, clock);
  // Screen lines are code page 437, as the screen shows them.
  report.ScreenLine("ERROR: Can not find MERLAN.CFG");
  // The literal is split because a hex escape would take the following e as one more digit.
  report.ScreenLine(
      "  USERS.BBS: /bbs/Gr\x81\xE1"
      "e/USERS.BBS: No such file or directory");
  clock.Set({2026, 12, 24, 4, 4, 16, 0});
  // Text is cut at newlines: an empty line in between still gets a stamp, a last line without a
  // newline gets one, and empty text writes nothing.
  report.Text("first\nsecond\n\nfourth");
  report.Text("");
  EXPECT_EQ(out.str(),
            "2026-12-24 04:15 ERROR: Can not find MERLAN.CFG\n"
            "2026-12-24 04:15   USERS.BBS: /bbs/Grüße/USERS.BBS: No such file or directory\n"
            "2026-12-24 04:16 first\n"
            "2026-12-24 04:16 second\n"
            "2026-12-24 04:16 \n"
            "2026-12-24 04:16 fourth\n");
}

}  // namespace
}  // namespace merlan
