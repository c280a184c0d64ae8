#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/cursor.h"
#include "platform/keyboard.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_output.h"
#include "platform/text_screen.h"

namespace merlan {

// Ctrl+C and Ctrl+Break end the program at once with this exit code, saving nothing.
inline constexpr int kBreakExitCode = 255;

// Why a full-screen session cannot run on these descriptors (one of them is no terminal,
// or the terminal is smaller than 80 by 25), as a one-line message; nothing when it can.
std::optional<std::string> TerminalProblem(int inputFd, int outputFd);

struct TerminalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the terminal can show of the PC's attributes.
enum class TerminalColours {
  kColour,      // 16 foreground and 8 background colours, blink
  kMonochrome,  // bold, reverse and blink stand in for the colours
  kNone,        // characters only
};

// ECMA-48 bytes that turn the terminal showing `before` into `after`, only the cells that
// differ, in what the terminal can show.
std::string ScreenUpdateFor(const TextScreenImage& before, const TextScreenImage& after,
                            TerminalColours colours);

// How the PC cursor's scan lines show on a terminal.
enum class CursorLook { kHidden, kBlock, kUnderline };
CursorLook CursorLookOf(CursorShape shape);

// The program's screen and keyboard on a terminal through curses: the terminal's
// alternate screen shows video memory, keys arrive in the PC two-byte form. Video memory
// and the cursor are drawn before every blocking read, only the cells that changed.
//
// The terminal is given back as it was when the session ends (also at exit), when Ctrl+C
// or Ctrl+Break ends the program with kBreakExitCode (std::exit from ReadKey; SIGINT
// likewise, with _exit), on SIGTERM, SIGHUP and SIGQUIT (the process then dies of the
// signal), and before a crash signal is raised again. With the break check off (SIGINT
// ignored) Ctrl+C is read as key 3. Ctrl+Z gives the terminal back while the process is
// stopped; a resume or a resize redraws everything. One session at a time.
class TerminalSession : public KeySource {
 public:
  // Takes over the terminal on the descriptors; throws TerminalError when curses cannot.
  TerminalSession(int inputFd, int outputFd);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Throws TerminalError once the terminal has gone away (after giving it back).
  PcKey ReadPcKey() override;
  // Gives the terminal back; later reads throw TerminalError. Safe to call twice.
  void End();

  TerminalColours Colours() const { return colours_; }
  // How long a lone ESC waits for the rest of a sequence: ESCDELAY, or 25 ms.
  int EscapeDelayMs() const { return escapeDelayMs_; }

 private:
  // The steps of taking over the terminal after its mode and type are known.
  void StartCurses(const char* type);
  void SetInputModes();
  void LearnCapabilities();
  void TakeOver();
  void GiveBack();
  void Draw();
  void ApplyCursor(CursorLook look);
  void HandleSignals();
  void Suspend();
  // The next input curses has: a byte, a curses key code, or nothing (-1) in time.
  int NextInput(int timeoutMs);
  // Blocks until input or a signal's wake-up arrives, at most timeoutMs (-1: no limit).
  bool WaitForInput(int timeoutMs);
  [[noreturn]] void Break();
  void Write(std::string_view bytes);

  int inputFd_;
  int outputFd_;
  struct Curses;
  Curses* curses_ = nullptr;
  bool active_ = false;
  TerminalColours colours_ = TerminalColours::kColour;
  int escapeDelayMs_ = 25;
  std::uint8_t interruptCharacter_ = 3;
  std::uint8_t suspendCharacter_ = 26;
  bool canSuspend_ = false;
  TextScreenImage shown_{};
  bool redrawAll_ = true;
  std::optional<CursorLook> shownCursor_;
  std::optional<CursorPosition> shownCursorAt_;
  TerminalKeyDecoder decoder_;
};

}  // namespace merlan
