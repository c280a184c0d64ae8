#pragma once

#include <cstdint>
#include <string_view>

namespace merlan {

// The run-time's text console on the video memory image: a text window, a cursor
// relative to it and a current attribute. Positions are 1-based.
struct ConsoleWindow {
  int left = 1;
  int top = 1;
  int right = 80;
  int bottom = 25;
};

// Back to the power-on state: full-screen window, cursor home, attribute 7.
void ResetConsole();

void ClrScr();
void Window(int left, int top, int right, int bottom);
ConsoleWindow CurrentWindow();
void GotoXY(int column, int row);
int WhereX();
int WhereY();

void TextColor(int colour);
void TextBackground(int colour);
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attribute);

// Every byte becomes one cell; text bytes never move the cursor on their own.
void WriteChar(std::uint8_t character);
void WriteText(std::string_view text);
void WriteNumber(long long value);
void WriteBool(bool value);
void WriteLn();

// Ctrl-Break check: off makes the process ignore the interrupt key (SIGINT).
void SetBreakCheck(bool enabled);

}  // namespace merlan
