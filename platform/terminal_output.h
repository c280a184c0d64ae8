#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/text_screen.h"

namespace merlan {

// A cell of the terminal, counted from 1 at its top-left corner.
struct CursorPosition {
  int row = 1;
  int column = 1;
  bool operator==(const CursorPosition&) const = default;
};

// ECMA-48 CUP: the bytes that move the terminal's cursor to `position`.
std::string MoveCursorTo(CursorPosition position);

// Text transcript of a screen: rows 1 to the last row holding a non-blank cell, trailing
// blanks removed, each row a UTF-8 line ending in "\n".
std::string ScreenTranscript(const TextScreenImage& screen);

// The bytes that show a PC text attribute on a terminal, written before the first cell
// of each run of cells in that attribute.
using Rendition = std::string (*)(std::uint8_t attribute);

// ECMA-48 SGR for a PC text attribute: 16 foreground colours, 8 backgrounds, blink as
// SGR 5.
std::string ColourRendition(std::uint8_t attribute);

// ECMA-48 bytes that turn the terminal showing `before` into `after`, the attributes
// shown by `rendition`; rows are addressed absolutely from the top-left corner.
std::string ScreenUpdate(const TextScreenImage& before, const TextScreenImage& after,
                         Rendition rendition = ColourRendition);

// The columns of the terminal on `fd`; 0 when `fd` is no terminal or the terminal does not
// say.
std::size_t TerminalColumns(int fd);

// The converter's screen on standard output. On a terminal the screen is drawn in place
// as it changes (at most about 25 times a second) and left standing with the cursor
// below it; otherwise nothing is written until Finish prints the transcript.
class ConverterOutput : public ScreenObserver {
 public:
  explicit ConverterOutput(int fd);
  ~ConverterOutput() override;
  void ScreenChanged() override;
  bool IsTerminal() const { return terminal_; }
  // Draws the final state (or prints the transcript); only the first call writes.
  void Finish();

 private:
  void Draw();
  // The bytes that bring the terminal up to video memory; the image counts as shown.
  std::string Frame();
  void Emit(const std::string& bytes);

  int fd_;
  bool terminal_;
  bool finished_ = false;
  bool drawnOnce_ = false;
  TextScreenImage shown_{};
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace merlan
