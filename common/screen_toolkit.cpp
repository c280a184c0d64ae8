/*
 * Draws boxes, rows and texts in text screen images, where each cell is a character byte followed
 * by an attribute byte. DrawBox changes a copy of video memory and puts it back whole, while
 * FillRow and RecolourRow write to video memory in place and then give notice of the change.
 * ClearScreenBuffer and PutBufferText touch only the shared ScreenBuffer, which shows nothing
 * until it is handed to RestoreScreen. DrawBox is given its colours; the row and buffer functions
 * take the current TextAttr.
 */
#include "common/screen_toolkit.h"

#include <cstddef>

#include "platform/console.h"
#include "platform/cursor.h"

namespace merlan {
namespace {

constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kFullBlock = 219;
// The frame pieces are the single-line box characters of code page 437.
constexpr std::uint8_t kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;
constexpr std::uint8_t kVertical = 179, kHorizontal = 196;
// A full block shows only its foreground colour, so its shadow must be black on black; light grey
// would leave it bright.
constexpr std::uint8_t kShadowOverBlock = TextAttribute(kBlack, kBlack);
constexpr std::uint8_t kShadowOverText = TextAttribute(kLightGrey, kBlack);
constexpr int kScreenCells = kScreenColumns * kScreenRows;

bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

// Callers never ask for cells off the screen; should one slip through it is left out
// rather than written outside the image.
void PutCell(TextScreenImage& image, int column, int row, std::uint8_t character,
             std::uint8_t attribute) {
  if (!OnScreen(column, row)) return;
  const auto offset = static_cast<std::size_t>(CellOffset(column, row));
  image[offset] = character;
  image[offset + 1] = attribute;
}

void FillArea(TextScreenImage& image, int left, int top, int right, int bottom,
              std::uint8_t attribute) {
  // Both edges are included. PutCell drops cells off the screen, so the margin of a box at column
  // 1 is simply cut.
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      PutCell(image, column, row, kBlank, attribute);
    }
  }
}

void ShadowCell(TextScreenImage& image, int column, int row) {
  if (!OnScreen(column, row)) return;
  const auto offset = static_cast<std::size_t>(CellOffset(column, row));
  // Only the attribute changes, so text under a shadow stays readable.
  image[offset + 1] = image[offset] == kFullBlock ? kShadowOverBlock : kShadowOverText;
}

void ShadowArea(TextScreenImage& image, int left, int top, int right, int bottom) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column)
      ShadowCell(image, column, row);
  }
}

// Absolute screen position of a cell of the current text window.
struct ScreenPosition {
  int column;
  int row;
};
ScreenPosition InWindow(int column, int row) {
  const ConsoleWindow window = CurrentWindow();
  // Window and screen positions both count from 1, hence the - 1: in a window whose left is 10,
  // column 1 is screen column 10.
  return {window.left + column - 1, window.top + row - 1};
}

}  // namespace

// One buffer serves all callers and keeps its contents between calls.
TextScreenImage& ScreenBuffer() {
  static TextScreenImage buffer{};
  return buffer;
}

void SaveScreen(TextScreenImage& buffer) {
  buffer = VideoMemory();
}

void RestoreScreen(const TextScreenImage& buffer) {
  VideoMemory() = buffer;
  NotifyScreenChanged();
}

void DrawBox(int left, int top, int right, int bottom, std::uint8_t foreground,
             std::uint8_t background, bool margin, bool shadow) {
  TextScreenImage work;
  SaveScreen(work);
  const std::uint8_t lit = TextAttribute(foreground, background);
  // Without a margin the shadow side of the frame is drawn black on the background.
  const std::uint8_t shaded = !margin && shadow ? TextAttribute(kBlack, background) : lit;

  // The fill comes first, as it blanks the cells that the frame is then drawn over.
  if (margin) {
    FillArea(work, left - 1, top - 1, right + 1, bottom + 1, lit);
  } else {
    FillArea(work, left, top, right, bottom, lit);
  }

  PutCell(work, left, top, kTopLeft, lit);
  PutCell(work, right, top, kTopRight, shaded);
  PutCell(work, left, bottom, kBottomLeft, lit);
  PutCell(work, right, bottom, kBottomRight, shaded);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    PutCell(work, left, row, kVertical, lit);
    PutCell(work, right, row, kVertical, shaded);
  }
  for (int column = left + 1; column <= right - 1; ++column) {
    PutCell(work, column, top, kHorizontal, lit);
    PutCell(work, column, bottom, kHorizontal, shaded);
  }

  if (shadow) {
    if (margin) {
      // The margin ends at right + 1 and bottom + 1, so the shadow starts one cell further out:
      // for right 40 and bottom 10 it takes columns 42 and 43 and row 12. The two strips overlap
      // in the corner, which does no harm, as shading a cell twice gives the same attribute.
      ShadowArea(work, right + 2, top, right + 3, bottom + 2);
      ShadowArea(work, left + 1, bottom + 2, right + 2, bottom + 2);
    } else {
      // Here the frame itself is the edge: for right 40 and bottom 10 the shadow takes columns 41
      // and 42 and row 11.
      ShadowArea(work, right + 1, top + 1, right + 2, bottom + 1);
      ShadowArea(work, left + 2, bottom + 1, right, bottom + 1);
    }
  }

  RestoreScreen(work);
}

void FillRow(int first, int last, int row, std::uint8_t character) {
  // The cells are written straight to video memory, so the cursor stays at the first one.
  GotoXY(first, row);
  const std::uint8_t attribute = TextAttr();
  for (int column = first; column <= last; ++column) {
    const ScreenPosition cell = InWindow(column, row);
    PutCell(VideoMemory(), cell.column, cell.row, character, attribute);
  }
  NotifyScreenChanged();
}

void RecolourRow(int first, int last, int row) {
  GotoXY(first, row);
  const std::uint8_t attribute = TextAttr();
  TextScreenImage& screen = VideoMemory();
  for (int column = first; column <= last; ++column) {
    const ScreenPosition cell = InWindow(column, row);
    if (!OnScreen(cell.column, cell.row)) continue;
    const auto offset = static_cast<std::size_t>(CellOffset(cell.column, cell.row));
    // A full block is a bar drawn in its own colours.
    if (screen[offset] != kFullBlock) screen[offset + 1] = attribute;
  }
  NotifyScreenChanged();
}

void ClearScreenBuffer() {
  const std::uint8_t attribute = TextAttr();
  TextScreenImage& buffer = ScreenBuffer();
  // Steps by two, one character and attribute pair at a time.
  for (std::size_t offset = 0; offset < buffer.size(); offset += 2) {
    buffer[offset] = 0;
    buffer[offset + 1] = attribute;
  }
}

void PutBufferText(int column, int row, std::string_view text) {
  const std::uint8_t attribute = TextAttr();
  TextScreenImage& buffer = ScreenBuffer();
  // Cells are counted on in reading order, so a text runs past column 80 into the next row.
  long cell = static_cast<long>(row - 1) * kScreenColumns + (column - 1);
  for (const char character : text) {
    // Text past the last cell is dropped. Cells before the first are skipped but still counted, so
    // a text put at column -1 of row 1 appears from its third character on.
    if (cell >= kScreenCells) break;
    if (cell >= 0) {
      const auto offset = static_cast<std::size_t>(cell) * 2;
      buffer[offset] = static_cast<std::uint8_t>(character);
      buffer[offset + 1] = attribute;
    }
    ++cell;
  }
}

void SetCursorShape(int start, int end) {
  SetHardwareCursor(start, end);
}

}  // namespace merlan
