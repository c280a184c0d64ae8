/*
 * Tests the progress bar in two layers: the arithmetic that turns a record position and a total
 * into 0 to 50 cells, and the drawing of those cells on the text screen. The drawing tests share
 * one global console, so the fixture resets it before and after each test, lays down a shaded row,
 * and the tests then read characters, attributes and cursor back. The shade has to be there first,
 * because drawing puts full blocks over it and leaves the rest as it was.
 */
#include "converter/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/text_screen.h"
#include "tests/support/screen_text.h"

namespace merlan {
namespace {

using testing::AttrAt;
using testing::CharAt;

constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kLightShade = 176;
constexpr int kBarRow = 13;
// The last of 50 cells when the bar starts at column 15: 15 + 50 - 1 = 64.
constexpr int kLastBarColumn = 64;

TEST(ProgressCells, CellsForPositionAndTotal) {
  // Positions count from zero, so the last record is total - 1 and the cells are position * 50 /
  // (total - 1), rounded down and held within 0 to 50. Position 99 of 101 gives 4950 / 100 = 49.5,
  // hence 49.
  const struct {
    std::int64_t position;
    std::int64_t total;
    int cells;
  } cases[] = {
      {0, 101, 0},
      {1, 101, 0},
      {2, 101, 1},
      {50, 101, 25},
      {99, 101, 49},
      {100, 101, 50},
      {101, 101, 50},  // a header that counts too few: the bar stops at its end
      {200, 101, 50},
      {std::numeric_limits<std::int32_t>::max(), 101, 50},
      {-1, 101, 0},
      {0, 2, 0},
      {1, 2, 50},
      {1, 3, 25},
      {2, 3, 50},
      // A single record or none fills the bar rather than dividing by zero.
      {0, 1, 50},
      {5, 1, 50},
      {7, 0, 50},
      {0, -5, 50},
      // Positions beyond 16 bits.
      {39999, 40001, 49},
      {40000, 40001, 50},
      {32768, 65537, 25},
      {65535, 131071, 25},
      {65534, 131071, 24},  // 24.9996...
      {1999998, 2000000, 49},
      {2147483646, 2147483647, 50},
      {1073741823, 2147483647, 25},
      {1073741822, 2147483647, 24},  // 24.99999995...
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressCells(c.position, c.total), c.cells) << c.position << " of " << c.total;
  }
}

class DrawProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshScreen(); }
  void TearDown() override { ResetConsole(); }

  // Cases that loop inside one test call this again, since SetUp runs once per test; the shade
  // must come out in attribute 7 even after a case that set another one.
  static void FreshScreen() {
    ResetConsole();
    ClrScr();
    // The shaded background the run lays down before the first bar is drawn.
    GotoXY(kProgressColumn, kBarRow);
    WriteText(std::string(kProgressCells, static_cast<char>(kLightShade)));
  }

  // Row 13 holds `cells` full blocks in `attribute` from column 15, then the shade.
  static void ExpectBar(int cells, std::uint8_t attribute, const std::string& label) {
    // All 80 columns are checked, so a block drawn left of the bar or past its end fails too. An
    // ASSERT here leaves only this helper, and the calling test goes on.
    for (int column = 1; column <= 80; ++column) {
      const int cell = column - kProgressColumn;
      if (cell >= 0 && cell < cells) {
        ASSERT_EQ(CharAt(column, kBarRow), kFullBlock) << label << " column " << column;
        ASSERT_EQ(AttrAt(column, kBarRow), attribute) << label << " column " << column;
      } else if (cell >= 0 && column <= kLastBarColumn) {
        ASSERT_EQ(CharAt(column, kBarRow), kLightShade) << label << " column " << column;
        ASSERT_EQ(AttrAt(column, kBarRow), 7) << label << " column " << column;
      } else {
        ASSERT_EQ(CharAt(column, kBarRow), ' ') << label << " column " << column;
      }
    }
  }
};

TEST_F(DrawProgressTest, BarGrowsOverTheShadeAndLeavesTheCursorBehindIt) {
  struct Step {
    std::int64_t position;
    int barCells;     // on the screen after the call
    // Differs from barCells when the position falls back: 10 of 101 is 5 cells, so the cursor goes
    // to column 20 while 40 blocks stay.
    int cursorCells;  // cells of this call, which the cursor follows
  };
  const struct {
    const char* name;
    std::int64_t total;
    std::vector<Step> steps;
  } cases[] = {
      {"first record draws nothing", 101, {{0, 0, 0}}},
      {"halfway and full", 101, {{0, 0, 0}, {50, 25, 25}, {100, 50, 50}}},
      {"every call from the start", 5, {{0, 0, 0}, {1, 12, 12}, {2, 25, 25}, {3, 37, 37}}},
      {"beyond the total stops at the end", 101, {{150, 50, 50}, {100000, 50, 50}}},
      {"single record", 1, {{0, 50, 50}}},
      {"no records", 0, {{0, 50, 50}, {3, 50, 50}}},
      {"a smaller position keeps the longer bar", 101, {{80, 40, 40}, {10, 40, 5}, {0, 40, 0}}},
      {"the same cells again", 101, {{50, 25, 25}, {51, 25, 25}, {50, 25, 25}}},
      {"beyond 16 bits", 40001, {{20000, 25, 25}, {39999, 49, 49}, {40000, 50, 50}}},
  };
  for (const auto& c : cases) {
    FreshScreen();
    const std::uint8_t attribute = 0x1E;
    // Set after the shade is down, so that new blocks carry 0x1E and the untouched shade still
    // shows 7.
    SetTextAttr(attribute);
    ProgressBar bar{kBarRow};
    for (const Step& step : c.steps) {
      const std::string label = std::string(c.name) + " at " + std::to_string(step.position);
      DrawProgress(bar, step.position, c.total);
      ExpectBar(step.barCells, attribute, label);
      EXPECT_EQ(WhereX(), kProgressColumn + step.cursorCells) << label;
      EXPECT_EQ(WhereY(), kBarRow) << label;
      EXPECT_EQ(TextAttr(), attribute) << label;
    }
  }
}

TEST_F(DrawProgressTest, BarsOnOtherRowsAreLeftAlone) {
  GotoXY(kProgressColumn, 15);
  WriteText(std::string(kProgressCells, static_cast<char>(kLightShade)));
  SetTextAttr(7);
  ProgressBar indexBar{kBarRow};
  ProgressBar mergeBar{15};
  DrawProgress(indexBar, 100, 101);
  DrawProgress(mergeBar, 1, 3);
  ExpectBar(50, 7, "index bar");
  // 1 of 3 is 1 * 50 / 2 = 25 cells, so blocks fill columns 15 to 39 and the cursor ends at column
  // 40.
  for (int column = kProgressColumn; column <= kLastBarColumn; ++column) {
    const bool drawn = column < kProgressColumn + 25;
    EXPECT_EQ(CharAt(column, 15), drawn ? kFullBlock : kLightShade) << column;
  }
  for (const int row : {12, 14, 16}) {
    EXPECT_EQ(testing::RowText(row), "") << row;
  }
  EXPECT_EQ(WhereX(), kProgressColumn + 25);
  EXPECT_EQ(WhereY(), 15);
}

}  // namespace
}  // namespace merlan
