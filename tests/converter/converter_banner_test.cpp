#include "converter/converter_banner.h"

#include <gtest/gtest.h>

#include "common/shared_library.h"
#include "platform/console.h"
#include "tests/support/screen_text.h"

namespace merlan {
namespace {

using testing::AttrAt;
using testing::CharAt;
using testing::ColumnOf;
using testing::RowText;

TEST(ConverterBanner, FramesThreeCentredLines) {
  InitSharedLibrary(FixedClock({2026, 12, 22, 2, 10, 0, 0}));
  ResetConsole();
  ClrScr();
  ShowConverterBanner();

  EXPECT_EQ(RowText(1), "    \xDA" + std::string(69, '\xC4') + "\xBF");
  EXPECT_EQ(RowText(5), "    \xC0" + std::string(69, '\xC4') + "\xD9");
  // The fixed part is 50 characters; with "1.00" the line of 54 starts at column 13.
  EXPECT_EQ(ColumnOf("MERLAN - Converts KORA's users to Remote Access - 1.00", 2), 13);
  EXPECT_EQ(ColumnOf("Last Compiled: 22-12-2026", 3), 5 + (70 - 25) / 2);
  const std::string banner = "Member database converter for the KORA network";
  EXPECT_EQ(ColumnOf(banner, 4), 5 + (70 - static_cast<int>(banner.size())) / 2);
  for (int row = 2; row <= 4; ++row) {
    EXPECT_EQ(CharAt(5, row), 179) << row;
    EXPECT_EQ(CharAt(75, row), 179) << row;
  }

  const std::string lines[] = {"MERLAN - Converts KORA's users to Remote Access - 1.00",
                               "Last Compiled: 22-12-2026", banner};
  for (int row = 1; row <= 5; ++row) {
    int first = 0;
    int last = -1;
    if (row >= 2 && row <= 4) {
      const std::string& line = lines[row - 2];
      first = ColumnOf(line, row);
      last = first + static_cast<int>(line.size()) - 1;
    }
    for (int column = 5; column <= 75; ++column) {
      const bool text = column >= first && column <= last;
      EXPECT_EQ(AttrAt(column, row), text ? 15 + 16 * 1 : 9 + 16 * 1) << column << "," << row;
    }
    EXPECT_EQ(AttrAt(4, row), 7) << row;
    EXPECT_EQ(AttrAt(76, row), 7) << row;
  }
  EXPECT_EQ(TextAttr(), 15 + 16 * 1);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 5);
}

}  // namespace
}  // namespace merlan
