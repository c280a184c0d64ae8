/*
 * Draws boxes, rows and buffered text with the screen toolkit and compares the resulting character
 * and attribute bytes with expected cells. The fixture fills video memory with a known backdrop,
 * keeps a copy and installs an observer that counts change notices; the tests then look at touched
 * cells, untouched neighbours and often the count. Positions are column and row from 1, and an
 * attribute holds the background in its high four bits and the foreground in its low four. Console
 * state and observer outlive a single test, so the fixture resets or restores them around each
 * one.
 */
#include "common/screen_toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cursor.h"
#include "platform/text_screen.h"

namespace merlan {
namespace {

constexpr std::uint8_t kBackdropAttribute = 0x1E;
constexpr std::uint8_t kFullBlock = 219;

struct Cell {
  std::uint8_t character;
  std::uint8_t attribute;
  bool operator==(const Cell&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a cell comparison fails. The
// int conversions print numbers instead of raw characters, and std::dec keeps the hex mode from
// leaking into later output.
void PrintTo(const Cell& cell, std::ostream* out) {
  *out << "{char " << int{cell.character} << ", attr 0x" << std::hex << int{cell.attribute}
       << std::dec << "}";
}

Cell CellOf(const TextScreenImage& image, int column, int row) {
  const auto offset = static_cast<std::size_t>(CellOffset(column, row));
  return {image[offset], image[offset + 1]};
}

void SetCell(TextScreenImage& image, int column, int row, Cell cell) {
  const auto offset = static_cast<std::size_t>(CellOffset(column, row));
  image[offset] = cell.character;
  image[offset + 1] = cell.attribute;
}

class CountingObserver : public ScreenObserver {
 public:
  void ScreenChanged() override { ++changes; }
  int changes = 0;
};

// Every test starts from the power-on console and a screen whose cells are
// all distinguishable from anything the toolkit writes: 'x' and full blocks in
// alternate columns, yellow on blue.
class CommonScreenToolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        SetCell(
            VideoMemory(), column, row,
            {static_cast<std::uint8_t>(column % 2 == 0 ? kFullBlock : 'x'), kBackdropAttribute});
      }
    }
    backdrop_ = VideoMemory();
    // Installed last, so that nothing done during set-up reaches the counter; the old observer is
    // kept for TearDown.
    previous_ = SetScreenObserver(&observer_);
  }
  void TearDown() override {
    SetScreenObserver(previous_);
    ResetConsole();
  }

  Cell Screen(int column, int row) const { return CellOf(VideoMemory(), column, row); }
  Cell Backdrop(int column, int row) const { return CellOf(backdrop_, column, row); }

  // Cells that differ from the backdrop, as (column, row) pairs.
  std::vector<std::pair<int, int>> ChangedCells() const {
    std::vector<std::pair<int, int>> changed;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        if (Screen(column, row) != Backdrop(column, row)) changed.emplace_back(column, row);
      }
    }
    return changed;
  }

  TextScreenImage backdrop_{};
  CountingObserver observer_;
  ScreenObserver* previous_ = nullptr;
};

// The arguments are left, top, right, bottom, foreground, background, margin and shadow.
// Foreground 15 on background 1 is 1 * 16 + 15 = 0x1F.
TEST_F(CommonScreenToolkit, PlainBoxCoversExactlyItsRectangle) {
  DrawBox(5, 1, 75, 5, 15, 1, false, false);
  const std::uint8_t a = 0x1F;
  TextScreenImage expected = backdrop_;
  for (int row = 1; row <= 5; ++row) {
    for (int column = 5; column <= 75; ++column) {
      const bool left = column == 5, right = column == 75, top = row == 1, bottom = row == 5;
      std::uint8_t character = 32;
      if (top && left)
        character = 218;
      else if (top && right)
        character = 191;
      else if (bottom && left)
        character = 192;
      else if (bottom && right)
        character = 217;
      else if (left || right)
        character = 179;
      else if (top || bottom)
        character = 196;
      SetCell(expected, column, row, {character, a});
    }
  }
  // Comparing the whole image also proves that no cell outside the rectangle was changed.
  EXPECT_EQ(VideoMemory(), expected);
  // One notice is expected for the finished box, not one per cell or line.
  EXPECT_EQ(observer_.changes, 1);
}

TEST_F(CommonScreenToolkit, ShadowWithoutMarginDarkensRightAndBottomEdges) {
  DrawBox(10, 5, 20, 8, 14, 4, false, true);
  // The lit edges use 4 * 16 + 14 = 0x4E; the right and bottom edges keep the background but drop
  // to foreground 0. The top right corner counts as a right edge, while the bottom left one stays
  // lit.
  const std::uint8_t a = 0x4E, b = 0x40;
  struct Case {
    int column, row;
    Cell cell;
  };
  // In shadow an ordinary character takes attribute 7, but a full block takes 0: it covers its
  // whole cell with the foreground colour, so 7 would show as a light grey block instead of a dark
  // one.
  const std::vector<Case> cases = {
      {10, 5, {218, a}},
      {20, 5, {191, b}},
      {10, 8, {192, a}},
      {20, 8, {217, b}},
      {10, 6, {179, a}},
      {20, 7, {179, b}},
      {15, 5, {196, a}},
      {15, 8, {196, b}},
      {15, 6, {32, a}},
      // The shadow: two columns down the right from the second row, one row along the bottom
      // from the third column; it keeps the characters beneath it.
      {21, 6, {'x', 7}},
      {22, 6, {kFullBlock, 0}},
      {21, 9, {'x', 7}},
      {22, 9, {kFullBlock, 0}},
      {12, 9, {kFullBlock, 0}},
      {13, 9, {'x', 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Screen(c.column, c.row), c.cell) << "cell " << c.column << "," << c.row;
  }
  // Cells just past the corners, where a shadow with a wrong start or one row or column too many
  // would show first.
  for (const auto& [column, row] : std::vector<std::pair<int, int>>{
           {21, 5}, {22, 5}, {23, 6}, {11, 9}, {10, 9}, {21, 10}, {9, 5}, {10, 4}}) {
    EXPECT_EQ(Screen(column, row), Backdrop(column, row)) << "cell " << column << "," << row;
  }
  for (const auto& [column, row] : ChangedCells()) {
    const bool inBox = column >= 10 && column <= 20 && row >= 5 && row <= 8;
    const bool inShadow = (column >= 21 && column <= 22 && row >= 6 && row <= 9) ||
                          (row == 9 && column >= 12 && column <= 20);
    EXPECT_TRUE(inBox || inShadow) << "cell " << column << "," << row;
  }
}

TEST_F(CommonScreenToolkit, MarginAndShadowReachTwoColumnsAndTwoRowsFurther) {
  // The margin of spaces widens the box by one cell on each side, to columns 39 to 61 and rows 14
  // to 21. The shadow is measured from that outer rectangle: columns 62 and 63 from row 15, and
  // row 22 from column 41.
  DrawBox(40, 15, 60, 20, 15, 3, true, true);
  const std::uint8_t a = 0x3F;
  struct Case {
    int column, row;
    Cell cell;
  };
  const std::vector<Case> cases = {
      // With a margin every edge, the right and bottom ones too, takes the box colours.
      {40, 15, {218, a}}, {60, 15, {191, a}}, {40, 20, {192, a}},        {60, 20, {217, a}},
      {60, 17, {179, a}}, {50, 20, {196, a}}, {39, 14, {32, a}},         {61, 21, {32, a}},
      {39, 21, {32, a}},  {61, 14, {32, a}},  {62, 15, {kFullBlock, 0}}, {63, 15, {'x', 7}},
      {63, 22, {'x', 7}}, {41, 22, {'x', 7}}, {42, 22, {kFullBlock, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Screen(c.column, c.row), c.cell) << "cell " << c.column << "," << c.row;
  }
  // The sweep bounds the changes from outside; the two maxima show that the shadow really gets as
  // far as column 63 and row 22.
  int rightmost = 0, lowest = 0;
  for (const auto& [column, row] : ChangedCells()) {
    rightmost = std::max(rightmost, column);
    lowest = std::max(lowest, row);
    EXPECT_GE(column, 39);
    EXPECT_GE(row, 14);
    const bool inMargin = column <= 61 && row <= 21;
    const bool inShadow = (column >= 62 && row >= 15) || (row == 22 && column >= 41);
    EXPECT_TRUE(inMargin || inShadow) << "cell " << column << "," << row;
  }
  EXPECT_EQ(rightmost, 63);
  EXPECT_EQ(lowest, 22);
  for (const auto& [column, row] :
       std::vector<std::pair<int, int>>{{62, 14}, {40, 22}, {64, 22}, {63, 23}, {38, 14}}) {
    EXPECT_EQ(Screen(column, row), Backdrop(column, row)) << "cell " << column << "," << row;
  }
  EXPECT_EQ(observer_.changes, 1);
}

TEST_F(CommonScreenToolkit, BoxAtTheScreenEdgesDrawsOnlyCellsOnTheScreen) {
  // The shadow's second column and its bottom row fall off the screen.
  DrawBox(70, 20, 79, 24, 7, 0, false, true);
  // With the right edge at 79, column 80 is what remains for the side shadow. The bottom shadow
  // starts in column 72 of row 25, two to the right of the box's left edge, so column 71 keeps its
  // backdrop.
  EXPECT_EQ(Screen(80, 21), (Cell{kFullBlock, 0}));
  EXPECT_EQ(Screen(80, 25), (Cell{kFullBlock, 0}));
  EXPECT_EQ(Screen(79, 25), (Cell{'x', 7}));
  EXPECT_EQ(Screen(71, 25), Backdrop(71, 25));
  // The margin and the whole shadow fall off the screen.
  DrawBox(1, 1, 80, 25, 14, 1, true, true);
  EXPECT_EQ(Screen(1, 1), (Cell{218, 0x1E}));
  EXPECT_EQ(Screen(80, 25), (Cell{217, 0x1E}));
  EXPECT_EQ(Screen(40, 13), (Cell{32, 0x1E}));
}

TEST_F(CommonScreenToolkit, FillRowUsesWindowPositions) {
  Window(11, 6, 40, 12);
  SetTextAttr(0x2F);
  FillRow(1, 3, 1, '#');
  // Window column 1 is screen column 11 and window row 1 is screen row 6, so columns 2 to 4 of row
  // 3 land in screen columns 12 to 14 of row 8.
  FillRow(2, 4, 3, '=');
  for (int column = 11; column <= 13; ++column)
    EXPECT_EQ(Screen(column, 6), (Cell{'#', 0x2F}));
  for (int column = 12; column <= 14; ++column)
    EXPECT_EQ(Screen(column, 8), (Cell{'=', 0x2F}));
  EXPECT_EQ(ChangedCells().size(), 6u);
  // The cursor is left where the last fill began, not behind its last character.
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(observer_.changes, 2);

  // A first column beyond the last is an empty range and draws nothing.
  FillRow(5, 4, 2, '!');
  EXPECT_EQ(ChangedCells().size(), 6u);
}

TEST_F(CommonScreenToolkit, RecolourRowSparesFullBlocks) {
  Window(11, 6, 40, 12);
  SetTextAttr(0x70);
  RecolourRow(1, 6, 2);
  for (int column = 11; column <= 16; ++column) {
    const Cell before = Backdrop(column, 7);
    const std::uint8_t attribute = before.character == kFullBlock ? before.attribute : 0x70;
    EXPECT_EQ(Screen(column, 7), (Cell{before.character, attribute})) << "column " << column;
  }
  // Columns 11, 13 and 15 hold 'x' and change; 12, 14 and 16 hold full blocks and keep their
  // attribute.
  EXPECT_EQ(ChangedCells().size(), 3u);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(observer_.changes, 1);
}

TEST_F(CommonScreenToolkit, SaveAndRestoreTheWholeScreen) {
  TextScreenImage saved{};
  SaveScreen(saved);
  EXPECT_EQ(saved, backdrop_);
  DrawBox(2, 2, 30, 10, 15, 1, true, true);
  ASSERT_NE(VideoMemory(), backdrop_);
  observer_.changes = 0;
  RestoreScreen(saved);
  EXPECT_EQ(VideoMemory(), backdrop_);
  EXPECT_EQ(observer_.changes, 1);
}

TEST_F(CommonScreenToolkit, BufferClearAndTextUseTheCurrentAttribute) {
  SetTextAttr(0x4F);
  ClearScreenBuffer();
  for (std::size_t offset = 0; offset < kScreenBytes; offset += 2) {
    ASSERT_EQ(ScreenBuffer()[offset], 0) << offset;
    ASSERT_EQ(ScreenBuffer()[offset + 1], 0x4F) << offset;
  }
  SetTextAttr(0x1A);
  PutBufferText(10, 3, "Hi");
  EXPECT_EQ(CellOf(ScreenBuffer(), 10, 3), (Cell{'H', 0x1A}));
  EXPECT_EQ(CellOf(ScreenBuffer(), 11, 3), (Cell{'i', 0x1A}));
  EXPECT_EQ(CellOf(ScreenBuffer(), 12, 3), (Cell{0, 0x4F}));
  // The buffer is separate from video memory: filling it neither shows on the screen nor notifies
  // the observer.
  EXPECT_EQ(VideoMemory(), backdrop_);
  EXPECT_EQ(observer_.changes, 0);
}

TEST_F(CommonScreenToolkit, BufferTextWrapsIntoTheNextRowAndStopsAtTheEnd) {
  struct Case {
    int column, row;
    std::string text;
    std::vector<std::pair<int, int>> cells;  // where the characters land, in order
  };
  // Cells are numbered straight through the rows, so column 160 of row 1 is cell 160, which is
  // column 80 of row 2. The last case starts at the second to last cell of the screen, so three of
  // its five characters are dropped.
  const std::vector<Case> cases = {
      {80, 1, "ab", {{80, 1}, {1, 2}}},
      {81, 1, "c", {{1, 2}}},
      {160, 1, "de", {{80, 2}, {1, 3}}},
      {79, 25, "fghij", {{79, 25}, {80, 25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetTextAttr(0x07);
    ClearScreenBuffer();
    SetTextAttr(0x5E);
    PutBufferText(c.column, c.row, c.text);
    // The count catches characters written beyond the expected cells, which the loop after it does
    // not look at.
    std::size_t written = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        if (CellOf(ScreenBuffer(), column, row) != Cell{0, 0x07}) ++written;
      }
    }
    EXPECT_EQ(written, c.cells.size());
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      const auto [column, row] = c.cells[i];
      EXPECT_EQ(CellOf(ScreenBuffer(), column, row),
                (Cell{static_cast<std::uint8_t>(c.text[i]), 0x5E}))
          << "cell " << column << "," << row;
    }
  }
}

TEST_F(CommonScreenToolkit, CursorShapesReachTheHardware) {
  const std::vector<CursorShape> shapes = {{0, 0}, {1, 5}, {8, 9}};
  for (const CursorShape& shape : shapes) {
    SetCursorShape(shape.start, shape.end);
    EXPECT_EQ(HardwareCursor(), shape);
  }
}

}  // namespace
}  // namespace merlan
