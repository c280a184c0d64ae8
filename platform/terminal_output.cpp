/*
 * Turns the PC text screen in video memory into output for one descriptor. On a terminal, each
 * draw compares video memory with the image last shown and sends the cells that differ, as cursor
 * moves, colour sequences and UTF-8 text. Otherwise screen changes write nothing, and the closing
 * call prints the screen as plain text. That call also ends all drawing, so it has to come after
 * the last change that should be seen.
 */
#include "platform/terminal_output.h"

#include "platform/code_page_437.h"
#include "platform/terminal_host.h"

namespace merlan {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(40);

// CellOffset takes the column first, the reverse of the order used here. A cell is two bytes, the
// character and then its attribute.
std::size_t CellAt(int row, int column) {
  return static_cast<std::size_t>(CellOffset(column, row));
}

std::uint8_t CharacterAt(const TextScreenImage& screen, int row, int column) {
  return screen[CellAt(row, column)];
}

std::uint8_t AttributeAt(const TextScreenImage& screen, int row, int column) {
  return screen[CellAt(row, column) + 1];
}

// The attribute plays no part, so a coloured space at the end of a row still counts as blank.
bool IsBlank(std::uint8_t character) {
  return character == 0 || character == ' ';
}

// Last column of the row holding a non-blank cell, or 0.
int LastNonBlankColumn(const TextScreenImage& screen, int row) {
  for (int column = kScreenColumns; column >= 1; --column) {
    if (!IsBlank(CharacterAt(screen, row, column))) return column;
  }
  return 0;
}

int LastNonBlankRow(const TextScreenImage& screen) {
  for (int row = kScreenRows; row >= 1; --row) {
    if (LastNonBlankColumn(screen, row) > 0) return row;
  }
  return 0;
}

// The PC numbers its colours blue, green, red from bit 0 up; ECMA-48 numbers them red,
// green, blue.
int EcmaColour(int pcColour) {
  // Bits 0 and 2 change places and bit 1 stays: PC red, 4, becomes 1, and PC blue, 1, becomes 4.
  return ((pcColour & 1) << 2) | (pcColour & 2) | ((pcColour >> 2) & 1);
}

// The bytes that paint the cells of `after` that differ from `before`, or all of them
// when there is no `before`.
std::string PaintCells(const TextScreenImage* before, const TextScreenImage& after,
                       Rendition rendition) {
  std::string out;
  // No attribute byte equals -1, so the first cell painted always sends its rendition.
  int shownAttribute = -1;
  const auto changed = [&](int row, int column) {
    if (before == nullptr) return true;
    const std::size_t cell = CellAt(row, column);
    return (*before)[cell] != after[cell] || (*before)[cell + 1] != after[cell + 1];
  };
  for (int row = 1; row <= kScreenRows; ++row) {
    int column = 1;
    while (column <= kScreenColumns) {
      if (!changed(row, column)) {
        ++column;
        continue;
      }
      // One move serves a whole run, since each character advances the cursor: changes in columns
      // 5 to 7 cost one move and three characters. A run ends with its row, so nothing depends on
      // the terminal wrapping lines.
      out += MoveCursorTo({row, column});
      for (; column <= kScreenColumns && changed(row, column); ++column) {
        const std::uint8_t attribute = AttributeAt(after, row, column);
        if (attribute != shownAttribute) {
          out += rendition(attribute);
          shownAttribute = attribute;
        }
        AppendUtf8(out, Cp437ToUnicode(CharacterAt(after, row, column)));
      }
    }
  }
  return out;
}

}  // namespace

std::string ColourRendition(std::uint8_t attribute) {
  const int foreground = EcmaColour(attribute & 7);
  // The leading 0 resets what the previous attribute left on, such as blink. Attribute 0x1e gives
  // "0;93;44": bright yellow on blue.
  std::string sgr = "\x1b[0;";
  sgr += std::to_string((attribute & 8) != 0 ? 90 + foreground : 30 + foreground);
  sgr += ';';
  sgr += std::to_string(40 + EcmaColour((attribute >> 4) & 7));
  if ((attribute & 0x80) != 0) sgr += ";5";
  sgr += 'm';
  return sgr;
}

std::string MoveCursorTo(CursorPosition position) {
  return "\x1b[" + std::to_string(position.row) + ";" + std::to_string(position.column) + "H";
}

std::string ScreenTranscript(const TextScreenImage& screen) {
  std::string out;
  const int lastRow = LastNonBlankRow(screen);
  for (int row = 1; row <= lastRow; ++row) {
    const int lastColumn = LastNonBlankColumn(screen, row);
    for (int column = 1; column <= lastColumn; ++column) {
      AppendUtf8(out, Cp437ToUnicode(CharacterAt(screen, row, column)));
    }
    out += '\n';
  }
  return out;
}

std::string ScreenUpdate(const TextScreenImage& before, const TextScreenImage& after,
                         Rendition rendition) {
  return PaintCells(&before, after, rendition);
}

ConverterOutput::ConverterOutput(int fd) : fd_(fd), terminal_(IsTerminalStream(fd)) {
  if (terminal_) PrepareTerminal(fd);
}

// Writes nothing: the program ends its output with Finish on every path.
ConverterOutput::~ConverterOutput() = default;

void ConverterOutput::ScreenChanged() {
  if (!terminal_ || finished_) return;
  // A change within the interval is dropped, not queued. Its cells still differ from shown_, so
  // the next draw or Finish sends them.
  if (drawnOnce_ && std::chrono::steady_clock::now() - lastDraw_ < kRedrawInterval) return;
  Draw();
}

void ConverterOutput::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!terminal_) {
    Emit(ScreenTranscript(VideoMemory()));
    return;
  }
  std::string bytes = Frame();
  // Plain colours before the cursor moves, so a scrolled-in line is not painted.
  bytes += "\x1b[0m";
  const int lastRow = LastNonBlankRow(shown_);
  // With row 10 the last in use, the cursor goes to row 11. When the bottom row is in use, the
  // line feed makes the room below it.
  bytes += lastRow < kScreenRows ? MoveCursorTo({lastRow + 1, 1})
                                 : MoveCursorTo({kScreenRows, 1}) + "\r\n";
  bytes += "\x1b[?25h";
  Emit(bytes);
}

void ConverterOutput::Draw() {
  Emit(Frame());
}

std::string ConverterOutput::Frame() {
  const TextScreenImage& screen = VideoMemory();
  std::string bytes;
  if (!drawnOnce_) {
    // Hide the cursor while the run draws, then clear and paint every cell.
    bytes = "\x1b[?25l\x1b[H\x1b[2J" + PaintCells(nullptr, screen, ColourRendition);
    drawnOnce_ = true;
  } else {
    bytes = ScreenUpdate(shown_, screen);
  }
  // This follows the comparison above; done earlier, the screen would be compared with itself and
  // no change sent.
  shown_ = screen;
  lastDraw_ = std::chrono::steady_clock::now();
  return bytes;
}

void ConverterOutput::Emit(const std::string& bytes) {
  WriteToTerminal(fd_, bytes);
}

}  // namespace merlan
