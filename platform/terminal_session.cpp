#include "platform/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/console.h"
#include "platform/terminal_output.h"
#include "platform/terminal_signals.h"

// curses last: its macros would rename standard and local identifiers.
#include <curses.h>
#include <termcap.h>

namespace merlan {

namespace signals = terminal_signals;

// The curses screen on streams of its own over copies of the session's descriptors.
struct TerminalSession::Curses {
  Curses() = default;
  Curses(const Curses&) = delete;
  Curses& operator=(const Curses&) = delete;
  // Closes the streams; curses must be done with them.
  ~Curses() {
    if (input != nullptr) std::fclose(input);
    if (output != nullptr) std::fclose(output);
  }

  // False when either stream cannot be had; what was opened is closed with the rest.
  bool OpenStreams(int inputFd, int outputFd) {
    input = StreamOver(inputFd, "r");
    output = StreamOver(outputFd, "w");
    return input != nullptr && output != nullptr;
  }

  SCREEN* screen = nullptr;
  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
  bool canShape = false;  // terminfo Ss and Se
  std::string shapeEnd;
  std::string resetAttributes;
  bool alternateScreen = false;

 private:
  // A stream over a close-on-exec copy of `fd`, or nullptr with no copy left open.
  static std::FILE* StreamOver(int fd, const char* mode) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    std::FILE* stream = fdopen(copy, mode);
    if (stream == nullptr) close(copy);
    return stream;
  }
};

namespace {

constexpr int kWoken = -2;
constexpr int kTimedOut = -1;
// Reads that poll calls ready but that give nothing mean the terminal is gone.
constexpr int kEmptyReadsBeforeHangUp = 64;

// The one session running, which the exit hook ends.
TerminalSession* activeSession = nullptr;

// tputs hands its output to a plain function; this is where it lands.
std::string* tputsTarget = nullptr;
int AppendTputsByte(int byte) {
  tputsTarget->push_back(static_cast<char>(byte));
  return byte;
}

// A terminfo string capability as stored, or nullptr when the terminal lacks it. curses
// answers (char*)-1 for a name that is not a string capability.
const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  return reinterpret_cast<std::intptr_t>(value) == -1 ? nullptr : value;
}

// A terminfo string capability, with its padding worked out; empty when absent.
std::string Capability(const char* name) {
  const char* value = StringCapability(name);
  if (value == nullptr) return {};
  std::string out;
  tputsTarget = &out;
  tputs(value, 1, AppendTputsByte);
  tputsTarget = nullptr;
  return out;
}

std::string ParameterisedCapability(const char* name, int parameter) {
  const char* value = StringCapability(name);
  if (value == nullptr) return {};
  const char* expanded = tiparm(value, parameter);
  if (expanded == nullptr) return {};
  std::string out;
  tputsTarget = &out;
  tputs(expanded, 1, AppendTputsByte);
  tputsTarget = nullptr;
  return out;
}

// A control character the terminal has for a job-control function, when it is one that
// does not collide with a key the programs read.
std::uint8_t ControlCharacter(cc_t value) {
  if (value == _POSIX_VDISABLE || value == 0 || value >= 32) return 0;
  if (value == 8 || value == 9 || value == 10 || value == 13 || value == 27) return 0;
  return static_cast<std::uint8_t>(value);
}

// The PC attribute's look on a terminal without colours: brighter ink is bold, paper
// brighter than the ink is reverse, and blink stays.
std::string MonochromeRendition(std::uint8_t attribute) {
  // Grey level of a PC colour (blue 1, green 2, red 4): green counts most.
  const auto level = [](int colour) {
    return ((colour & 2) != 0 ? 4 : 0) + ((colour & 4) != 0 ? 2 : 0) + ((colour & 1) != 0 ? 1 : 0);
  };
  const bool bright = (attribute & 0x08) != 0;
  std::string sgr = "\x1b[0";
  if (bright) sgr += ";1";
  if ((attribute & 0x80) != 0) sgr += ";5";
  if (level((attribute >> 4) & 7) > level(attribute & 7) + (bright ? 8 : 0)) sgr += ";7";
  return sgr + "m";
}

// A terminal that shows characters only is given no rendition at all.
std::string NoRendition(std::uint8_t) {
  return {};
}

// The terminal's mode as the shell left it; only a terminal has one.
termios ShellMode(int inputFd) {
  termios mode{};
  if (tcgetattr(inputFd, &mode) != 0) {
    throw TerminalError("Standard input and output must be a terminal.");
  }
  return mode;
}

const char* TerminalType() {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') throw TerminalError("TERM is not set.");
  return type;
}

// What gives the terminal back from a signal handler: CAN ends any sequence a signal cut
// short, then the state the terminal had.
std::string RestoreBytes(const std::string& resetAttributes, bool alternateScreen) {
  std::string restore = "\x18";
  restore += resetAttributes;
  restore += Capability("cnorm");
  restore += Capability("rmkx");
  if (!alternateScreen) restore += "\x1b[H\x1b[2J";
  restore += Capability("rmcup");
  return restore;
}

// A program that calls exit while a session runs gets the terminal back all the same.
void EndAtExit() {
  static bool exitHookInstalled = false;
  if (exitHookInstalled) return;
  exitHookInstalled = true;
  std::atexit([] {
    if (activeSession != nullptr) activeSession->End();
  });
}

}  // namespace

std::optional<std::string> TerminalProblem(int inputFd, int outputFd) {
  if (isatty(inputFd) != 1 || isatty(outputFd) != 1) {
    return "Standard input and output must be a terminal.";
  }
  winsize size{};
  // A terminal that does not know its size (0 by 0) is taken at its word.
  if (ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
      (size.ws_col < kScreenColumns || size.ws_row < kScreenRows)) {
    return "The terminal is " + std::to_string(size.ws_col) + " by " + std::to_string(size.ws_row) +
           "; it must be at least " + std::to_string(kScreenColumns) + " by " +
           std::to_string(kScreenRows) + ".";
  }
  return std::nullopt;
}

std::string ScreenUpdateFor(const TextScreenImage& before, const TextScreenImage& after,
                            TerminalColours colours) {
  if (colours == TerminalColours::kMonochrome) {
    return ScreenUpdate(before, after, MonochromeRendition);
  }
  if (colours == TerminalColours::kNone) return ScreenUpdate(before, after, NoRendition);
  return ScreenUpdate(before, after);
}

CursorLook CursorLookOf(CursorShape shape) {
  // Bit 5 of the start line switches the cursor off on the PC, and so does 0,0 here.
  if (shape == kHiddenCursor || (shape.start & 0x20) != 0 || shape.start > shape.end) {
    return CursorLook::kHidden;
  }
  return shape.start < 6 ? CursorLook::kBlock : CursorLook::kUnderline;
}

TerminalSession::TerminalSession(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd) {
  if (activeSession != nullptr) throw TerminalError("A terminal session is already running.");
  const termios shellMode = ShellMode(inputFd_);
  interruptCharacter_ = ControlCharacter(shellMode.c_cc[VINTR]);
  suspendCharacter_ = ControlCharacter(shellMode.c_cc[VSUSP]);
  const char* type = TerminalType();
  StartCurses(type);
  if (StringCapability("cup") == nullptr) {
    End();
    throw TerminalError(std::string("The terminal type \"") + type + "\" cannot place the cursor.");
  }
  SetInputModes();
  LearnCapabilities();
  signals::PrepareRestore(inputFd_, outputFd_, shellMode,
                          RestoreBytes(curses_->resetAttributes, curses_->alternateScreen),
                          curses_->shapeEnd);
  EndAtExit();
  TakeOver();
}

void TerminalSession::StartCurses(const char* type) {
  auto curses = std::make_unique<Curses>();
  if (!curses->OpenStreams(inputFd_, outputFd_) || !signals::OpenWakePipe()) {
    throw TerminalError("The terminal cannot be opened.");
  }
  // Before newterm, so that curses leaves these signals to the session.
  signals::Install();
  canSuspend_ = signals::CanSuspend();
  curses->screen = newterm(type, curses->output, curses->input);
  if (curses->screen == nullptr) {
    signals::Uninstall();
    signals::CloseWakePipe();
    throw TerminalError(std::string("Unknown terminal type \"") + type + "\".");
  }
  curses_ = curses.release();
  activeSession = this;
}

void TerminalSession::SetInputModes() {
  raw();
  noecho();
  keypad(stdscr, TRUE);
  // Ctrl+Break on the Linux console is a break condition; let it interrupt as Ctrl+C does.
  termios mode{};
  if (tcgetattr(inputFd_, &mode) == 0) {
    mode.c_iflag |= BRKINT;
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK);
    tcsetattr(inputFd_, TCSANOW, &mode);
    def_prog_mode();
  }
  // A lone Esc within a blink rather than curses' second; the user's ESCDELAY stands.
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
  escapeDelayMs_ = get_escdelay();
}

void TerminalSession::LearnCapabilities() {
  curses_->resetAttributes = Capability("sgr0");
  if (has_colors()) {
    colours_ = TerminalColours::kColour;
  } else {
    colours_ =
        curses_->resetAttributes.empty() ? TerminalColours::kNone : TerminalColours::kMonochrome;
  }
  curses_->alternateScreen = !Capability("rmcup").empty();
  // Cursor shapes only where the terminal can also put its own shape back.
  curses_->shapeEnd = Capability("Se");
  curses_->canShape = StringCapability("Ss") != nullptr && !curses_->shapeEnd.empty();
}

TerminalSession::~TerminalSession() {
  End();
}

void TerminalSession::TakeOver() {
  // The first refresh enters the alternate screen and clears it; curses draws nothing
  // after that, as the session never writes to its windows.
  refresh();
  signals::SetTerminalTaken(true);
  active_ = true;
  redrawAll_ = true;
  shownCursor_.reset();
}

void TerminalSession::GiveBack() {
  signals::SetTerminalTaken(false);
  std::string bytes;
  if (signals::ShapeChanged()) bytes += curses_->shapeEnd;
  signals::SetShapeChanged(false);
  bytes += curses_->resetAttributes;
  // Without an alternate screen the program's picture would stay behind the prompt.
  if (!curses_->alternateScreen) bytes += "\x1b[H\x1b[2J";
  Write(bytes);
  endwin();
}

void TerminalSession::End() {
  if (curses_ == nullptr) return;
  if (active_) {
    GiveBack();
  } else {
    endwin();  // the start failed half-way; curses still has the shell's mode to put back
  }
  active_ = false;
  signals::Uninstall();
  delscreen(curses_->screen);
  delete curses_;
  curses_ = nullptr;
  signals::CloseWakePipe();
  activeSession = nullptr;
}

PcKey TerminalSession::ReadPcKey() {
  if (curses_ == nullptr) throw TerminalError("The terminal session has ended.");
  for (;;) {
    HandleSignals();
    if (const std::optional<PcKey> key = decoder_.NextKey()) {
      const bool breakKey = !key->extended && (key->code == 3 || key->code == interruptCharacter_);
      if (breakKey && signals::BreakCheckOn()) Break();
      if (!key->extended && key->code == suspendCharacter_ && canSuspend_) {
        Suspend();
        continue;
      }
      return *key;
    }
    const TerminalKeyDecoder::Waiting waiting = decoder_.Pending();
    int timeoutMs = -1;
    if (waiting == TerminalKeyDecoder::Waiting::kNothing) {
      Draw();
    } else {
      // curses has waited its escape delay after a lone ESC already.
      timeoutMs = waiting == TerminalKeyDecoder::Waiting::kAfterEscape ? 0 : escapeDelayMs_;
    }
    const int input = NextInput(timeoutMs);
    if (input == kTimedOut) {
      decoder_.Pause();
    } else if (input >= KEY_MIN) {
      decoder_.CursesKey(input);
    } else if (input >= 0) {
      decoder_.Byte(static_cast<std::uint8_t>(input));
    }
  }
}

int TerminalSession::NextInput(int timeoutMs) {
  int emptyReads = 0;
  for (;;) {
    // Bytes curses has read ahead are given at once, without a look at the descriptor.
    wtimeout(stdscr, 0);
    const int input = wgetch(stdscr);
    if (input != ERR) return input;
    if (timeoutMs == 0) return kTimedOut;
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR) throw TerminalError("The terminal cannot be read.");
    if (ready == 0) return kTimedOut;
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
      signals::DrainWakePipe();
      if (signals::WakeRequested()) return kWoken;
      continue;
    }
    const bool gone =
        (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0;
    if (gone || ++emptyReads > kEmptyReadsBeforeHangUp) {
      End();
      throw TerminalError("The terminal has gone away.");
    }
  }
}

void TerminalSession::HandleSignals() {
  if (signals::TakeSuspendRequest() && canSuspend_) Suspend();
  if (signals::TakeContinueRequest()) {
    // Stopped by someone else, the terminal may have been set back to the shell's mode.
    reset_prog_mode();
    redrawAll_ = true;
    shownCursor_.reset();
  }
  if (signals::TakeResizeRequest()) redrawAll_ = true;
}

void TerminalSession::Suspend() {
  GiveBack();
  signals::StopProcess();
  TakeOver();
}

void TerminalSession::Break() {
  End();
  std::exit(kBreakExitCode);
}

void TerminalSession::Draw() {
  const TextScreenImage& screen = VideoMemory();
  std::string bytes;
  if (redrawAll_) {
    if (colours_ != TerminalColours::kNone) bytes += "\x1b[0m";
    bytes += "\x1b[H\x1b[2J";
    // An image unlike the screen in every cell makes the update paint them all.
    TextScreenImage unlike = screen;
    for (std::uint8_t& byte : unlike)
      byte = static_cast<std::uint8_t>(~byte);
    bytes += ScreenUpdateFor(unlike, screen, colours_);
    redrawAll_ = false;
    shownCursorAt_.reset();
  } else {
    bytes += ScreenUpdateFor(shown_, screen, colours_);
  }
  shown_ = screen;
  const CursorLook look = CursorLookOf(HardwareCursor());
  std::optional<CursorPosition> cursorAt;
  if (look != CursorLook::kHidden) {
    const ConsoleWindow window = CurrentWindow();
    cursorAt = CursorPosition{std::clamp(window.top + WhereY() - 1, 1, kScreenRows),
                              std::clamp(window.left + WhereX() - 1, 1, kScreenColumns)};
  }
  if (cursorAt && (!bytes.empty() || cursorAt != shownCursorAt_)) bytes += MoveCursorTo(*cursorAt);
  shownCursorAt_ = cursorAt;
  // Hidden before the cells change, shown only once it stands where it belongs.
  if (look == CursorLook::kHidden) ApplyCursor(look);
  Write(bytes);
  ApplyCursor(look);
}

void TerminalSession::ApplyCursor(CursorLook look) {
  if (shownCursor_ == look) return;
  shownCursor_ = look;
  if (look == CursorLook::kHidden) {
    curs_set(0);
    return;
  }
  if (curses_->canShape) {
    // DECSCUSR through terminfo Ss: 2 a steady block, 4 a steady underline.
    Write(ParameterisedCapability("Ss", look == CursorLook::kBlock ? 2 : 4));
    signals::SetShapeChanged(true);
    curs_set(1);
    return;
  }
  if (look == CursorLook::kBlock && curs_set(2) != ERR) return;
  curs_set(1);
}

void TerminalSession::Write(std::string_view bytes) {
  signals::WriteAll(outputFd_, bytes);
}

}  // namespace merlan
