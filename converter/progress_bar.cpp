/*
 * Turns a position into a number of filled cells and draws them as solid blocks, skipping the
 * drawing when that number equals the most drawn so far.
 */
#include "converter/progress_bar.h"

#include <algorithm>
#include <string>

#include "platform/console.h"

namespace merlan {

int ProgressCells(std::int64_t position, std::int64_t total) {
  if (total <= 1) return kProgressCells;
  // With a total of 11, position 5 gives 5 * 50 / 10 = 25 cells.
  const double cells =
      static_cast<double>(position) * kProgressCells / static_cast<double>(total - 1);
  return static_cast<int>(std::clamp(cells, 0.0, static_cast<double>(kProgressCells)));
}

void DrawProgress(ProgressBar& bar, std::int64_t position, std::int64_t total) {
  const int cells = ProgressCells(position, total);
  if (cells == bar.drawnCells) {
    GotoXY(kProgressColumn + cells, bar.row);
    return;
  }
  GotoXY(kProgressColumn, bar.row);
  WriteText(std::string(static_cast<std::size_t>(cells), static_cast<char>(219)));
  bar.drawnCells = std::max(bar.drawnCells, cells);
}

}  // namespace merlan
