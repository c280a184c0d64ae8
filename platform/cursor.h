#pragma once

namespace merlan {

// The hardware cursor's scan lines, by default the underline.
struct CursorShape {
  int start = 8;
  int end = 9;
  bool operator==(const CursorShape&) const = default;
};

// The shapes the programs use.
inline constexpr CursorShape kHiddenCursor{0, 0};
inline constexpr CursorShape kBlockCursor{1, 5};
inline constexpr CursorShape kUnderlineCursor{8, 9};

void SetHardwareCursor(int start, int end);
CursorShape HardwareCursor();

}  // namespace merlan
