/*
 * Checks how an 80 by 25 image of character and attribute bytes turns into UTF-8 text and ECMA-48
 * control sequences. ScreenTranscript and ScreenUpdate are compared with exact strings.
 * ConverterOutput is run on a pseudo-terminal, where its captured bytes are replayed through the
 * small Terminal model, and on a pipe, where only a final transcript is expected. The
 * ConverterOutput tests draw into the global VideoMemory, which their fixture clears before and
 * after each test.
 */
#include "platform/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace merlan {
namespace {

// Columns and rows count from 1, and a cell is two bytes, character then attribute: column 10 of
// row 2 starts at ((2 - 1) * 80 + 10 - 1) * 2 = 178. The text must fit on the screen; past column
// 80 it would run on into the next row.
void Put(TextScreenImage& screen, int column, int row, std::string_view text,
         std::uint8_t attribute = 0x07) {
  for (const char character : text) {
    const auto cell = static_cast<std::size_t>(((row - 1) * kScreenColumns + column - 1) * 2);
    screen[cell] = static_cast<std::uint8_t>(character);
    screen[cell + 1] = attribute;
    ++column;
  }
}

TextScreenImage ScreenWith(int column, int row, std::string_view text,
                           std::uint8_t attribute = 0x07) {
  TextScreenImage screen{};
  Put(screen, column, row, text, attribute);
  return screen;
}

// Attributes play no part in a transcript: spaces on a blue background still count as blank.
// Trailing blanks and trailing blank rows go, but blank rows above a used one stay.
TEST(ScreenTranscript, PrintsTheRowsUpToTheLastNonBlankOne) {
  struct Case {
    const char* what;
    std::function<void(TextScreenImage&)> draw;
    std::string expected;
  };
  // Text with zeros inside is built with an explicit length, because a bare literal would stop at
  // the first zero. The last cell needs 24 line ends and 79 spaces in front of its X.
  const Case cases[] = {
      {"blank screen", [](TextScreenImage&) {}, ""},
      {"spaces only", [](TextScreenImage& s) { Put(s, 1, 3, "    ", 0x1F); }, ""},
      {"one word", [](TextScreenImage& s) { Put(s, 3, 1, "MERLAN"); }, "  MERLAN\n"},
      {"trailing blanks and zeros trimmed",
       [](TextScreenImage& s) { Put(s, 1, 1, std::string("ab  \0\0 ", 7)); }, "ab\n"},
      {"character 0 inside a row is a blank",
       [](TextScreenImage& s) { Put(s, 1, 1, std::string("a\0b", 3)); }, "a b\n"},
      {"blank rows between are kept",
       [](TextScreenImage& s) {
         Put(s, 1, 1, "x");
         Put(s, 2, 3, "y");
       },
       "x\n\n y\n"},
      {"control codes as glyphs", [](TextScreenImage& s) { Put(s, 1, 1, "\x01\x07\r\n\x1b\x7f"); },
       "☺•♪◙←⌂\n"},
      {"box characters",
       [](TextScreenImage& s) {
         Put(s, 1, 1, "\xDA\xC4\xBF");
         Put(s, 1, 2, "\xB3 \xB3");
         Put(s, 1, 3, "\xC0\xC4\xD9");
         Put(s, 5, 2, "\xB0\xDB");
       },
       "┌─┐\n│ │ ░█\n└─┘\n"},
      {"last cell of the screen", [](TextScreenImage& s) { Put(s, 80, 25, "X"); },
       std::string(24, '\n') + std::string(79, ' ') + "X\n"},
      {"code page letters",
       [](TextScreenImage& s) {
         // The literal is split before e, which is a hex digit and would otherwise be read as part
         // of the \xE1 escape.
         Put(s, 1, 1,
             "Gr\x81\xE1"
             "e");
       },
       "Grüße\n"},
  };
  for (const Case& c : cases) {
    TextScreenImage screen{};
    c.draw(screen);
    EXPECT_EQ(ScreenTranscript(screen), c.expected) << c.what;
  }
}

// The low four bits are the foreground, bits 4 to 6 the background and bit 7 blinking. Red and
// blue swap places on the way: in 0xCE the foreground 14 is bright 6, which becomes 93, the
// background 4 becomes 41, and bit 7 adds the 5.
TEST(ScreenUpdate, AttributesBecomeEcma48Colours) {
  struct Case {
    std::uint8_t attribute;
    std::string sgr;
  };
  const Case cases[] = {
      {0x07, "0;37;40"},    // light grey on black
      {0x01, "0;34;40"},    // blue: the PC's bit 0 is ECMA-48's bit 2
      {0x04, "0;31;40"},    // red
      {0x06, "0;33;40"},    // brown
      {0x03, "0;36;40"},    // cyan
      {0x05, "0;35;40"},    // magenta
      {0x0C, "0;91;40"},    // light red
      {0x09, "0;94;40"},    // light blue
      {0x0B, "0;96;40"},    // light cyan
      {0x0E, "0;93;40"},    // yellow
      {0x0F, "0;97;40"},    // white
      {0x08, "0;90;40"},    // dark grey
      {0x40, "0;30;41"},    // black on red
      {0x1F, "0;97;44"},    // white on blue
      {0x62, "0;32;43"},    // green on brown
      {0x87, "0;37;40;5"},  // blinking
      {0xCE, "0;93;41;5"},  // blinking yellow on red
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenUpdate(TextScreenImage{}, ScreenWith(1, 1, "A", c.attribute)),
              "\x1b[1;1H\x1b[" + c.sgr + "mA")
        << int{c.attribute};
  }
}

// A position is written at the start of a run of changed cells, and colours only when they differ
// from the last ones written, even across runs and rows. A cell counts as changed when either of
// its bytes differs, so the zero character on row 4 is written as a space because its attribute
// went from 0 to 7.
TEST(ScreenUpdate, WritesOnlyTheCellsThatChanged) {
  TextScreenImage before{};
  Put(before, 1, 1, "unchanged row");
  Put(before, 1, 2, "old text here");
  EXPECT_EQ(ScreenUpdate(before, before), "");

  struct Case {
    const char* what;
    std::function<void(TextScreenImage&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"one cell", [](TextScreenImage& s) { Put(s, 5, 2, "N"); }, "\x1b[2;5H\x1b[0;37;40mN"},
      {"two runs share one colour",
       [](TextScreenImage& s) {
         Put(s, 1, 2, "OL");
         Put(s, 10, 2, "HERE");
       },
       "\x1b[2;1H\x1b[0;37;40mOL\x1b[2;10HHERE"},
      {"colour changes inside a run",
       [](TextScreenImage& s) {
         Put(s, 20, 3, "a", 0x0C);
         Put(s, 21, 3, "b", 0x0E);
       },
       "\x1b[3;20H\x1b[0;91;40ma\x1b[0;93;40mb"},
      {"colour alone", [](TextScreenImage& s) { Put(s, 1, 1, "u", 0x1F); },
       "\x1b[1;1H\x1b[0;97;44mu"},
      {"runs on several rows",
       [](TextScreenImage& s) {
         Put(s, 80, 1, "!");
         Put(s, 1, 25, "?");
       },
       "\x1b[1;80H\x1b[0;37;40m!\x1b[25;1H?"},
      {"control codes and zeros as glyphs",
       [](TextScreenImage& s) { Put(s, 1, 4, std::string("\x1b\0\x07\x9b", 4)); },
       "\x1b[4;1H\x1b[0;37;40m← •¢"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so its expected string does not depend on the cases
    // before it.
    TextScreenImage after = before;
    c.change(after);
    EXPECT_EQ(ScreenUpdate(before, after), c.expected) << c.what;
  }
}

// Just enough of an ECMA-48 terminal to replay what the converter writes to one.
class Terminal {
 public:
  // Handles ESC, CR and LF and reports other control bytes as failures, since the screen's control
  // codes must arrive as UTF-8 glyphs.
  void Feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto byte = static_cast<std::uint8_t>(bytes[at]);
      if (byte == 0x1B) {
        at = Control(bytes, at);
      } else if (byte == '\r') {
        column = 1;
        pendingWrap_ = false;
        ++at;
      } else if (byte == '\n') {
        LineFeed();
        ++at;
      } else if (byte < 0x20 || byte == 0x7F) {
        ADD_FAILURE() << "raw control byte " << int{byte};
        ++at;
      } else {
        // The lead byte gives the length of the character: 0xE2 is below 0xF0, so three bytes are
        // taken. Continuation bytes are not checked.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        Print(std::string(bytes.substr(at, length)));
        at += length;
      }
    }
  }

  std::string RowText(int row) const {
    std::string text;
    for (const Cell& cell : cells_[static_cast<std::size_t>(row - 1)])
      text += cell.glyph;
    // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an empty
    // string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  const std::string& SgrAt(int column, int row) const {
    return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)].sgr;
  }

  int row = 1;
  int column = 1;
  bool cursorVisible = true;
  int scrolledLines = 0;
  // The parameters of the latest SGR sequence, kept as text and not merged with earlier ones. That
  // is enough for sequences that start with a reset, such as 0;97;44.
  std::string sgr;

 private:
  struct Cell {
    std::string glyph = " ";
    std::string sgr;
  };

  // Takes the index of an ESC and returns the index after the sequence. After a malformed one it
  // still moves forward, so Feed cannot loop on the same byte.
  std::size_t Control(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      ADD_FAILURE() << "lone ESC";
      return at + 1;
    }
    std::size_t end = at + 2;
    // Parameters run up to the first byte from 0x40 to 0x7E, which names the function.
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E))
      ++end;
    if (end == bytes.size()) {
      ADD_FAILURE() << "unfinished control sequence";
      return end;
    }
    const std::string parameters(bytes.substr(at + 2, end - at - 2));
    switch (bytes[end]) {
      case 'H': {
        const std::size_t semicolon = parameters.find(';');
        // Missing numbers mean 1. For 3;10, atoi stops at the semicolon and gives row 3, and the
        // second call gives column 10.
        row = parameters.empty() ? 1 : std::atoi(parameters.c_str());
        column = semicolon == std::string::npos ? 1 : std::atoi(parameters.c_str() + semicolon + 1);
        pendingWrap_ = false;
        break;
      }
      case 'J':
        EXPECT_EQ(parameters, "2");
        // The cleared cells take the current colours and the cursor stays where it is.
        for (auto& line : cells_)
          line.fill(Cell{" ", sgr});
        break;
      case 'm':
        sgr = parameters;
        break;
      case 'h':
      case 'l':
        EXPECT_EQ(parameters, "?25");
        cursorVisible = bytes[end] == 'h';
        break;
      default:
        ADD_FAILURE() << "unexpected control sequence " << parameters << bytes[end];
    }
    return end + 1;
  }

  void Print(std::string glyph) {
    // A glyph in column 80 leaves the cursor there, and the line wraps only when another glyph
    // follows. Filling the last cell of the screen therefore does not scroll it.
    if (pendingWrap_) {
      column = 1;
      LineFeed();
    }
    cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] =
        Cell{std::move(glyph), sgr};
    if (column < kScreenColumns) {
      ++column;
    } else {
      pendingWrap_ = true;
    }
  }

  // The column is kept, so a new line at the left edge also needs a CR. On the bottom row the
  // contents move up instead of the cursor moving down.
  void LineFeed() {
    pendingWrap_ = false;
    if (row < kScreenRows) {
      ++row;
      return;
    }
    for (std::size_t line = 0; line + 1 < cells_.size(); ++line)
      cells_[line] = cells_[line + 1];
    cells_.back().fill(Cell{" ", sgr});  // background colour erase, as xterm does
    ++scrolledLines;
  }

  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
  bool pendingWrap_ = false;
};

// Everything written to a pseudo-terminal while `use` runs with its other end, or nothing
// when the host has no pseudo-terminals.
std::optional<std::string> CaptureTerminal(const std::function<void(int fd)>& use) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return std::nullopt;
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  const int terminal = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
  if (terminal < 0) {
    close(master);
    return std::nullopt;
  }
  termios mode{};
  tcgetattr(terminal, &mode);
  cfmakeraw(&mode);  // no CR LF translation: see the bytes as written
  tcsetattr(terminal, TCSANOW, &mode);

  std::string captured;
  // Reading runs alongside use because a pseudo-terminal holds only a limited amount; a writer
  // that filled it would block for good.
  std::thread reader([&] {
    char chunk[4096];
    for (;;) {
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got > 0) {
        captured.append(chunk, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        return;  // the other end is closed
      }
    }
  });
  use(terminal);
  // The terminal must be closed before the join, since that is what ends the reader's loop. After
  // the join no other thread touches captured.
  close(terminal);
  reader.join();
  close(master);
  return captured;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class ConverterOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { VideoMemory().fill(0); }
  void TearDown() override { VideoMemory().fill(0); }
};

TEST_F(ConverterOutputTest, OnATerminalTheScreenIsDrawnInPlaceAndLeftStanding) {
  const std::optional<std::string> captured = CaptureTerminal([](int fd) {
    ConverterOutput output(fd);
    Put(VideoMemory(), 1, 1, " MERLAN ", 0x1F);
    output.ScreenChanged();
    Put(VideoMemory(), 1, 2, "\xDA\xC4\xBF", 0x0C);
    output.ScreenChanged();
    Put(VideoMemory(), 3, 3, "esc \x1b bell \x07", 0x0E);
    output.ScreenChanged();
    // The second Finish and the later ScreenChanged must write nothing, which the checks on the
    // number of cursor sequences and on the final bytes rely on.
    output.Finish();
    output.Finish();
    output.ScreenChanged();
  });
  if (!captured) GTEST_SKIP() << "no pseudo-terminal";

  // rfind with position 0 tests for a prefix: hide the cursor, go home, clear the screen.
  EXPECT_EQ(captured->rfind("\x1b[?25l\x1b[H\x1b[2J", 0), 0u);
  Terminal terminal;
  terminal.Feed(*captured);
  EXPECT_EQ(terminal.RowText(1), " MERLAN");
  EXPECT_EQ(terminal.RowText(2), "┌─┐");
  EXPECT_EQ(terminal.RowText(3), "  esc ← bell •");
  for (int row = 4; row <= kScreenRows; ++row)
    EXPECT_EQ(terminal.RowText(row), "") << row;
  EXPECT_EQ(terminal.SgrAt(2, 1), "0;97;44");
  EXPECT_EQ(terminal.SgrAt(1, 2), "0;91;40");
  // Row 3 starts in column 3, so column 7 holds the arrow drawn for character 0x1B.
  EXPECT_EQ(terminal.SgrAt(7, 3), "0;93;40");
  // The prompt comes below the screen, in plain colours, with the cursor shown.
  EXPECT_EQ(terminal.row, 4);
  EXPECT_EQ(terminal.column, 1);
  EXPECT_EQ(terminal.sgr, "0");
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.scrolledLines, 0);
  EXPECT_EQ(Occurrences(*captured, "\x1b[?25h"), 1u);  // Finish draws once
  EXPECT_EQ(captured->substr(captured->size() - 6), "\x1b[?25h");
}

// With row 25 in use there is no free line for the prompt, so the screen scrolls once and rows 24
// and 25 end up on 23 and 24.
TEST_F(ConverterOutputTest, ABottomRowInUseStaysAboveThePrompt) {
  const std::optional<std::string> captured = CaptureTerminal([](int fd) {
    ConverterOutput output(fd);
    Put(VideoMemory(), 1, 24, "Last Compiled");
    Put(VideoMemory(), 1, 25, "bottom row");
    output.Finish();
  });
  if (!captured) GTEST_SKIP() << "no pseudo-terminal";

  Terminal terminal;
  terminal.Feed(*captured);
  EXPECT_EQ(terminal.scrolledLines, 1);
  EXPECT_EQ(terminal.RowText(23), "Last Compiled");
  EXPECT_EQ(terminal.RowText(24), "bottom row");
  EXPECT_EQ(terminal.RowText(25), "");
  EXPECT_EQ(terminal.SgrAt(1, 25), "0");  // the scrolled-in line is in plain colours
  EXPECT_EQ(terminal.row, 25);
  EXPECT_EQ(terminal.column, 1);
}

// The bytes waiting in a pipe.
std::string Drain(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    // The pipe is non-blocking, so an empty one makes read fail at once and ends the loop.
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

class PipeOutput : public ConverterOutputTest {
 protected:
  void SetUp() override {
    ConverterOutputTest::SetUp();
    ASSERT_EQ(pipe2(ends_, O_NONBLOCK), 0);
  }
  void TearDown() override {
    close(ends_[0]);
    close(ends_[1]);
    ConverterOutputTest::TearDown();
  }
  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }

 private:
  // The value -1 keeps TearDown from closing unrelated descriptors if pipe2 fails, since TearDown
  // runs after a failed SetUp too.
  int ends_[2] = {-1, -1};
};

// On a pipe ScreenChanged writes nothing; the transcript comes once, from the first Finish,
// without colours and with the blank second row kept.
TEST_F(PipeOutput, WithoutATerminalOnlyTheFinalTranscriptIsWritten) {
  ConverterOutput output(writeEnd());
  Put(VideoMemory(), 1, 1, "MERLAN", 0x1F);
  output.ScreenChanged();
  Put(VideoMemory(), 1, 3, "ERROR: \x10 cannot open", 0x0C);
  output.ScreenChanged();
  EXPECT_EQ(Drain(readEnd()), "");

  output.Finish();
  EXPECT_EQ(Drain(readEnd()), "MERLAN\n\nERROR: ► cannot open\n");
  output.Finish();
  output.ScreenChanged();
  EXPECT_EQ(Drain(readEnd()), "");
}

TEST_F(PipeOutput, NothingIsWrittenWithoutFinish) {
  {
    ConverterOutput output(writeEnd());
    Put(VideoMemory(), 1, 1, "MERLAN");
    output.ScreenChanged();
  }
  // The output object is gone by now, so this covers its destructor as well.
  EXPECT_EQ(Drain(readEnd()), "");
}

}  // namespace
}  // namespace merlan
