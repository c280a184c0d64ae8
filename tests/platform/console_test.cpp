/*
 * Drives the console through its windows, colours, writing, scrolling, observer and break check,
 * and reads the outcome back from video memory. The console is state shared by the tests, so the
 * fixture resets it before and after each one. Cursor calls count from 1 inside the current
 * window, while CharAt, AttrAt and RowText count from 1 on the whole screen; many expected values
 * are the first turned into the second.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "platform/text_screen.h"
#include "tests/support/screen_text.h"

namespace merlan {
namespace {

using testing::AttrAt;
using testing::CharAt;
using testing::RowText;

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    VideoMemory().fill(0);
  }
  void TearDown() override {
    // The observer goes first, so that the reset cannot reach one that was local to the test body.
    SetScreenObserver(nullptr);
    ResetConsole();
  }

  // Every cell holds `character` in `attribute`, so untouched cells stand out.
  static void FillScreen(std::uint8_t character, std::uint8_t attribute) {
    // A cell is two bytes, the character and then its attribute, hence the step of 2.
    for (std::size_t cell = 0; cell < kScreenBytes; cell += 2) {
      VideoMemory()[cell] = character;
      VideoMemory()[cell + 1] = attribute;
    }
  }

  // Takes screen positions; all four edges belong to the window.
  static bool InWindow(int column, int row, const ConsoleWindow& window) {
    return column >= window.left && column <= window.right && row >= window.top &&
           row <= window.bottom;
  }
};

TEST_F(Console, ClrScrBlanksOnlyTheWindowInTheCurrentAttribute) {
  FillScreen('x', 0x11);
  Window(11, 6, 20, 8);
  // Moves the cursor off the home position, so that finding it at 1,1 afterwards is the work of
  // ClrScr.
  GotoXY(4, 3);
  SetTextAttr(0x1E);
  ClrScr();
  const ConsoleWindow window{11, 6, 20, 8};
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const bool inside = InWindow(column, row, window);
      // ASSERT stops at the first wrong cell, where EXPECT could report up to 2000 of them.
      ASSERT_EQ(CharAt(column, row), inside ? ' ' : 'x') << column << "," << row;
      ASSERT_EQ(AttrAt(column, row), inside ? 0x1E : 0x11) << column << "," << row;
    }
  }
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
}

TEST_F(Console, WindowSendsTheCursorHomeAndRefusesImpossibleCorners) {
  Window(11, 6, 30, 10);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  // Leaves the cursor away from home, to show that a refused window does not move it either.
  GotoXY(5, 3);
  // Each entry breaks one rule: left or top below 1, right above 80, bottom above 25, left past
  // right, top past bottom.
  const ConsoleWindow refused[] = {
      {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25},
      {1, 1, 80, 26}, {10, 1, 9, 25}, {1, 10, 80, 9},
  };
  for (const ConsoleWindow& corners : refused) {
    Window(corners.left, corners.top, corners.right, corners.bottom);
    const ConsoleWindow window = CurrentWindow();
    EXPECT_EQ(window.left, 11);
    EXPECT_EQ(window.top, 6);
    EXPECT_EQ(window.right, 30);
    EXPECT_EQ(window.bottom, 10);
    EXPECT_EQ(WhereX(), 5);
    EXPECT_EQ(WhereY(), 3);
  }
  Window(1, 25, 80, 25);  // a one-row window is fine
  EXPECT_EQ(CurrentWindow().top, 25);
}

TEST_F(Console, GotoXYIsRelativeToTheWindowAndIgnoresPositionsOutsideIt) {
  Window(11, 6, 30, 10);
  GotoXY(3, 2);
  WriteChar('A');
  // Window position 3,2 is screen column 11 + 3 - 1 = 13 and row 6 + 2 - 1 = 7.
  EXPECT_EQ(CharAt(13, 7), 'A');
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 2);

  struct Position {
    int column, row;
  };
  // The window is 20 columns by 5 rows, so 21 and 6 are the first values past its edges. One bad
  // coordinate refuses the whole move.
  const Position outside[] = {{0, 1}, {1, 0}, {21, 1}, {1, 6}, {-1, 3}};
  for (const Position& position : outside) {
    GotoXY(position.column, position.row);
    EXPECT_EQ(WhereX(), 4) << position.column << "," << position.row;
    EXPECT_EQ(WhereY(), 2) << position.column << "," << position.row;
  }
}

TEST_F(Console, ColourCallsChangeOnlyTheirBitsOfTheAttribute) {
  struct Case {
    const char* what;
    std::uint8_t before;
    std::function<void()> call;
    std::uint8_t expected;
  };
  // The low four bits are the foreground, the next three the background and the top one blink.
  // TextColor(28) on 0x17 keeps background 1, takes colour 28 - 16 = 12 and sets blink: 0x80 +
  // 0x10 + 0x0C = 0x9C. TextBackground(9) keeps only 9 & 7 = 1.
  const Case cases[] = {
      {"light red on grey", 0x07, [] { TextColor(12); }, 0x0C},
      {"foreground keeps the background", 0x1F, [] { TextColor(12); }, 0x1C},
      {"foreground clears blink", 0x9F, [] { TextColor(14); }, 0x1E},
      {"above 15 sets blink", 0x17, [] { TextColor(12 + 16); }, 0x9C},
      {"128 + colour sets blink", 0x07, [] { TextColor(128 + 15); }, 0x8F},
      {"background keeps blink and foreground", 0x8E, [] { TextBackground(4); }, 0xCE},
      {"background uses three bits", 0x07, [] { TextBackground(9); }, 0x17},
      {"whole attribute", 0x07, [] { SetTextAttr(0xF1); }, 0xF1},
  };
  for (const Case& c : cases) {
    SetTextAttr(c.before);
    c.call();
    EXPECT_EQ(TextAttr(), c.expected) << c.what;
  }
}

TEST_F(Console, EveryByteBecomesACellAndOnlyAdvancesTheCursor) {
  SetTextAttr(0x4F);
  // Written text has no control characters: carriage return, line feed and backspace fill cells
  // like letters, and a new line comes from WriteLn or from wrapping.
  WriteText("A\r\n\a\b\tZ");
  const std::uint8_t expected[] = {'A', '\r', '\n', '\a', '\b', '\t', 'Z'};
  for (int column = 1; column <= 7; ++column) {
    EXPECT_EQ(CharAt(column, 1), expected[column - 1]) << column;
    EXPECT_EQ(AttrAt(column, 1), 0x4F) << column;
  }
  EXPECT_EQ(WhereX(), 8);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(RowText(2), "");
}

TEST_F(Console, WritesNumbersAndBooleansAsText) {
  struct Case {
    std::function<void()> write;
    std::string expected;
  };
  const Case cases[] = {
      {[] { WriteNumber(0); }, "0"},
      {[] { WriteNumber(-32768); }, "-32768"},
      {[] { WriteNumber(2147483647); }, "2147483647"},
      {[] { WriteBool(true); }, "TRUE"},
      {[] { WriteBool(false); }, "FALSE"},
  };
  for (const Case& c : cases) {
    // Also sends the cursor home, so that each case writes from the start of row 1.
    ClrScr();
    c.write();
    EXPECT_EQ(RowText(1), c.expected);
  }
}

TEST_F(Console, TextWrapsAtTheWindowsRightEdge) {
  FillScreen('.', 0x07);
  Window(11, 6, 15, 8);
  WriteText("ABCDEFG");
  // substr(9, 7) is screen columns 10 to 16: the window's five and one neighbour on each side,
  // which must keep its dot.
  EXPECT_EQ(RowText(6).substr(9, 7), ".ABCDE.");
  EXPECT_EQ(RowText(7).substr(9, 7), ".FG....");
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(Console, LineEndsScrollOnlyTheWindowAndBlankTheNewRowInTheCurrentAttribute) {
  FillScreen('.', 0x07);
  Window(11, 6, 15, 8);
  SetTextAttr(0x1E);
  WriteText("a1");
  WriteLn();
  WriteText("b2");
  WriteLn();
  WriteText("c3");
  // Changed just before the scroll, to tell the new row's attribute from the one the moved cells
  // carry along.
  SetTextAttr(0x4F);
  WriteLn();  // at the bottom: the window moves up one row
  WriteText("d4");
  EXPECT_EQ(RowText(5).substr(9, 7), ".......");
  // Row "a1" is lost off the top, the two below move up with their dots, and only row 8 is
  // blanked.
  EXPECT_EQ(RowText(6).substr(9, 7), ".b2....");
  EXPECT_EQ(RowText(7).substr(9, 7), ".c3....");
  EXPECT_EQ(RowText(8).substr(9, 7), ".d4   .");
  EXPECT_EQ(RowText(9).substr(9, 7), ".......");
  EXPECT_EQ(AttrAt(12, 6), 0x1E);  // scrolled cells keep their colours
  EXPECT_EQ(AttrAt(15, 8), 0x4F);  // the new row takes the attribute of the scroll
  EXPECT_EQ(AttrAt(10, 8), 0x07);
  EXPECT_EQ(AttrAt(16, 8), 0x07);
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(Console, WritingTheWindowsLastCellScrollsIt) {
  Window(1, 1, 80, 25);
  GotoXY(1, 24);
  WriteText("above");
  GotoXY(80, 25);
  // The scroll comes with the write itself, not with the next character: Z is already on row 24
  // and "above" on 23.
  WriteChar('Z');
  EXPECT_EQ(RowText(23), "above");
  EXPECT_EQ(CharAt(80, 24), 'Z');
  EXPECT_EQ(RowText(25), "");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 25);
}

TEST_F(Console, LongTextScrollsThroughAOneRowWindow) {
  Window(1, 25, 10, 25);
  // The tenth digit fills the row and scrolls it away, leaving "abc". Row 24 lies outside the
  // window, so the lost digits do not appear there.
  WriteText("0123456789abc");
  EXPECT_EQ(RowText(25), "abc");
  EXPECT_EQ(RowText(24), "");
}

TEST_F(Console, EachCallThatChangesTheScreenNotifiesOnce) {
  struct Counter : ScreenObserver {
    void ScreenChanged() override { ++calls; }
    int calls = 0;
  };
  struct Case {
    const char* what;
    std::function<void()> call;
    int expected;
  };
  // The window is 11 by 3, so the 56 characters of the long text wrap and scroll it several times,
  // yet count as one change. Moving the cursor or setting a colour alters no cell and counts as
  // none.
  const Case cases[] = {
      {"ClrScr", [] { ClrScr(); }, 1},
      {"WriteChar", [] { WriteChar('x'); }, 1},
      {"WriteText", [] { WriteText("a long text that wraps past the right edge of the window"); },
       1},
      {"empty WriteText", [] { WriteText(""); }, 0},
      {"WriteNumber", [] { WriteNumber(12345); }, 1},
      {"WriteBool", [] { WriteBool(false); }, 1},
      {"WriteLn inside the window", [] { WriteLn(); }, 0},
      {"WriteLn at the bottom",
       [] {
         // Row 3 is the window's last, so the WriteLn must scroll.
         GotoXY(1, 3);
         WriteLn();
       },
       1},
      {"GotoXY", [] { GotoXY(2, 2); }, 0},
      {"Window", [] { Window(10, 5, 20, 7); }, 0},
      {"colours",
       [] {
         TextColor(3);
         TextBackground(1);
         SetTextAttr(7);
       },
       0},
  };
  for (const Case& c : cases) {
    ResetConsole();
    Window(10, 5, 20, 7);
    Counter counter;
    // Attached after the set-up calls, so that only the case's own call is counted, and detached
    // before the counter goes out of scope.
    SetScreenObserver(&counter);
    c.call();
    SetScreenObserver(nullptr);
    EXPECT_EQ(counter.calls, c.expected) << c.what;
  }
}

TEST_F(Console, ResetRestoresThePowerOnState) {
  Window(5, 5, 10, 10);
  GotoXY(3, 3);
  SetTextAttr(0x9E);
  ResetConsole();
  const ConsoleWindow window = CurrentWindow();
  EXPECT_EQ(window.left, 1);
  EXPECT_EQ(window.top, 1);
  EXPECT_EQ(window.right, 80);
  EXPECT_EQ(window.bottom, 25);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(TextAttr(), 7);
}

TEST_F(Console, BreakCheckOffIgnoresTheInterruptKey) {
  const auto disposition = [] {
    // std::signal tells the present handler only by replacing it, so it is put back at once.
    // Ignoring the signal meanwhile keeps an interrupt from ending the run.
    const auto current = std::signal(SIGINT, SIG_IGN);
    std::signal(SIGINT, current);
    return current;
  };
  SetBreakCheck(false);
  EXPECT_EQ(disposition(), SIG_IGN);
  // Also leaves the interrupt key working for whatever runs afterwards in this process.
  SetBreakCheck(true);
  EXPECT_EQ(disposition(), SIG_DFL);
}

}  // namespace
}  // namespace merlan
