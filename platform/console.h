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

// The text-mode colour numbers. Backgrounds take the first eight; a foreground above 15
// blinks.
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

// The attribute byte of a foreground on a background.
constexpr std::uint8_t TextAttribute(int foreground, int background) {
  return static_cast<std::uint8_t>(foreground + 16 * background);
}

// Back to the power-on state: full-screen window, cursor home, light grey on black.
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
