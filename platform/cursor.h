#pragma once

namespace merlan {

// The hardware cursor's scan lines: 0,0 hidden; 1,5 block; 8,9 underline.
struct CursorShape {
  int start = 8;
  int end = 9;
  bool operator==(const CursorShape&) const = default;
};

void SetHardwareCursor(int start, int end);
CursorShape HardwareCursor();

}  // namespace merlan
