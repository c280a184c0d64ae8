/*
 * Checks that cell offsets count from column 1, row 1 in steps of 2 with 160 to a row, and that a
 * change notice reaches one observer at a time.
 */
#include "platform/text_screen.h"

#include <gtest/gtest.h>

namespace merlan {
namespace {

struct CountingObserver : ScreenObserver {
  void ScreenChanged() override { ++calls; }
  int calls = 0;
};

TEST(TextScreen, CellOffsets) {
  EXPECT_EQ(CellOffset(1, 1), 0);
  EXPECT_EQ(CellOffset(2, 1), 2);
  EXPECT_EQ(CellOffset(80, 1), 158);
  EXPECT_EQ(CellOffset(1, 2), 160);
  EXPECT_EQ(CellOffset(80, 25), 3998);
}

TEST(TextScreen, NotificationsReachOnlyTheInstalledObserver) {
  CountingObserver first;
  CountingObserver second;
  // Installing an observer returns the one it replaces, null at first.
  EXPECT_EQ(SetScreenObserver(&first), nullptr);
  NotifyScreenChanged();
  EXPECT_EQ(SetScreenObserver(&second), &first);
  NotifyScreenChanged();
  NotifyScreenChanged();
  EXPECT_EQ(SetScreenObserver(nullptr), &second);
  NotifyScreenChanged();  // nobody listening: nothing happens
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 2);
}

}  // namespace
}  // namespace merlan
