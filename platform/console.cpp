/*
 * Writes text into the shared video memory image, guided by one process-wide state of window,
 * cursor and attribute. The cursor is kept relative to the window and becomes an absolute cell
 * only when a character is stored. Text passes through PutCell, which wraps and scrolls, and the
 * screen is notified once per call rather than once per cell. Changing the window, cursor or
 * colours touches no cell and affects only later output.
 */
#include "platform/console.h"

#include <csignal>
#include <string>

#include "platform/text_screen.h"

namespace merlan {
namespace {

struct ConsoleState {
  ConsoleWindow window;
  int column = 1;  // window-relative
  int row = 1;
  std::uint8_t attribute = TextAttribute(kLightGrey, kBlack);
};

ConsoleState state;

int WindowWidth() {
  return state.window.right - state.window.left + 1;
}
int WindowHeight() {
  return state.window.bottom - state.window.top + 1;
}

std::size_t CellIndex(int absoluteColumn, int absoluteRow) {
  return static_cast<std::size_t>(CellOffset(absoluteColumn, absoluteRow));
}

// Blanks take the current attribute, so a cleared or scrolled-in row shows the background set
// last.
void BlankRow(int absoluteRow) {
  TextScreenImage& screen = VideoMemory();
  for (int column = state.window.left; column <= state.window.right; ++column) {
    const std::size_t cell = CellIndex(column, absoluteRow);
    screen[cell] = ' ';
    screen[cell + 1] = state.attribute;
  }
}

// Copies from the top down so that each row is read before it is overwritten; columns outside the
// window stay put. A one-row window copies nothing and is just blanked.
void ScrollWindowUp() {
  TextScreenImage& screen = VideoMemory();
  const std::size_t rowBytes = static_cast<std::size_t>(WindowWidth()) * 2;
  for (int row = state.window.top; row < state.window.bottom; ++row) {
    const std::size_t to = CellIndex(state.window.left, row);
    const std::size_t from = CellIndex(state.window.left, row + 1);
    for (std::size_t offset = 0; offset < rowBytes; ++offset) {
      screen[to + offset] = screen[from + offset];
    }
  }
  BlankRow(state.window.bottom);
}

// Moves to column 1 of the next row; returns whether the window scrolled.
bool NextLine() {
  state.column = 1;
  if (state.row < WindowHeight()) {
    ++state.row;
    return false;
  }
  ScrollWindowUp();
  return true;
}

// As on the PC, the cursor wraps as soon as the window's last column is written, so
// writing the bottom-right cell of the window scrolls it.
void PutCell(std::uint8_t character) {
  TextScreenImage& screen = VideoMemory();
  const std::size_t cell =
      CellIndex(state.window.left + state.column - 1, state.window.top + state.row - 1);
  screen[cell] = character;
  screen[cell + 1] = state.attribute;
  if (state.column < WindowWidth()) {
    ++state.column;
  } else {
    // The result can be dropped because WriteChar and WriteText notify after their cells anyway.
    NextLine();
  }
}

}  // namespace

// Resets only the state; the cells keep their contents until something is written or cleared.
void ResetConsole() {
  state = ConsoleState{};
}

void ClrScr() {
  for (int row = state.window.top; row <= state.window.bottom; ++row)
    BlankRow(row);
  state.column = 1;
  state.row = 1;
  NotifyScreenChanged();
}

// A rectangle that is empty or off the screen is ignored whole. A valid one homes the cursor,
// since the old position might lie outside it.
void Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom) {
    return;
  }
  state.window = ConsoleWindow{left, top, right, bottom};
  state.column = 1;
  state.row = 1;
}

ConsoleWindow CurrentWindow() {
  return state.window;
}

void GotoXY(int column, int row) {
  // Ignored rather than clamped, which keeps PutCell's cell inside the window.
  if (column < 1 || row < 1 || column > WindowWidth() || row > WindowHeight()) return;
  state.column = column;
  state.row = row;
}

int WhereX() {
  return state.column;
}
int WhereY() {
  return state.row;
}

void TextColor(int colour) {
  // Keeps the background and sets the blink bit from the colour: on 0x17, colour 14 gives 0x1E and
  // colour 30 gives 0x9E.
  state.attribute = static_cast<std::uint8_t>((state.attribute & 0x70) | (colour & 0x0F) |
                                              (colour > 15 ? 0x80 : 0));
}

void TextBackground(int colour) {
  state.attribute = static_cast<std::uint8_t>((state.attribute & 0x8F) | ((colour & 7) << 4));
}

std::uint8_t TextAttr() {
  return state.attribute;
}
void SetTextAttr(std::uint8_t attribute) {
  state.attribute = attribute;
}

void WriteChar(std::uint8_t character) {
  PutCell(character);
  NotifyScreenChanged();
}

void WriteText(std::string_view text) {
  if (text.empty()) return;
  for (const char character : text)
    PutCell(static_cast<std::uint8_t>(character));
  NotifyScreenChanged();
}

void WriteNumber(long long value) {
  WriteText(std::to_string(value));
}

void WriteBool(bool value) {
  WriteText(value ? "TRUE" : "FALSE");
}

void WriteLn() {
  // Moving the cursor alone changes no cell, so only a scroll is notified.
  if (NextLine()) NotifyScreenChanged();
}

void SetBreakCheck(bool enabled) {
  std::signal(SIGINT, enabled ? SIG_DFL : SIG_IGN);
}

}  // namespace merlan
