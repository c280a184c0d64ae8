/*
 * Sets several cursor shapes in turn and checks after each that HardwareCursor returns it, {0, 0}
 * included.
 */
#include "platform/cursor.h"

#include <gtest/gtest.h>

namespace merlan {
namespace {

TEST(Cursor, RecordsTheLastShapeSet) {
  const CursorShape shapes[] = {{0, 0}, {1, 5}, {8, 9}};
  for (const CursorShape& shape : shapes) {
    SetHardwareCursor(shape.start, shape.end);
    EXPECT_EQ(HardwareCursor(), shape) << shape.start << "," << shape.end;
  }
}

}  // namespace
}  // namespace merlan
