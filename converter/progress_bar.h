#pragma once

#include <cstdint>

namespace merlan {

inline constexpr int kProgressColumn = 15;
inline constexpr int kProgressCells = 50;

// Cells of a bar for the 0-based position among `total`: full at total - 1, never more
// than the bar, and full for a total of one or none.
int ProgressCells(std::int64_t position, std::int64_t total);

// A progress bar on one row from column 15, drawn over its shaded background.
struct ProgressBar {
  int row = 0;
  int drawnCells = 0;  // a redraw of the same cells changes nothing and is skipped
};

// Draws the bar for the position; the cursor ends behind the last cell of the bar.
void DrawProgress(ProgressBar& bar, std::int64_t position, std::int64_t total);

}  // namespace merlan
