/*
 * Checks that a window and its text attribute survive saving and restoring; the corners are saved
 * counting from 0, while the console counts from 1.
 */
#include "editor/window_state.h"

#include <gtest/gtest.h>

#include "platform/console.h"

namespace merlan {
namespace {

TEST(WindowState, KeepsTheCornersFromZeroAndTheAttribute) {
  ResetConsole();
  Window(12, 6, 58, 22);
  SetTextAttr(0xBF);
  EXPECT_EQ(SaveWindowState(), (WindowState{11, 5, 57, 21, 0xBF}));
}

TEST(WindowState, RestoringSetsWindowAndAttributeAndHomesTheCursor) {
  ResetConsole();
  Window(40, 9, 65, 13);
  SetTextAttr(0x30);
  // The cursor position is not part of the saved state: restoring puts it at 1, 1 of the window,
  // not back at 5, 3.
  GotoXY(5, 3);
  const WindowState saved = SaveWindowState();

  Window(1, 1, 80, 25);
  SetTextAttr(0x4E);
  GotoXY(70, 20);
  RestoreWindowState(saved);

  const ConsoleWindow window = CurrentWindow();
  EXPECT_EQ(window.left, 40);
  EXPECT_EQ(window.top, 9);
  EXPECT_EQ(window.right, 65);
  EXPECT_EQ(window.bottom, 13);
  EXPECT_EQ(TextAttr(), 0x30);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
}

}  // namespace
}  // namespace merlan
