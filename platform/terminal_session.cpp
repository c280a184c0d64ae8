#include "platform/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/console.h"
#include "platform/terminal_output.h"

// curses last: its macros would rename standard and local identifiers.
#include <curses.h>
#include <termcap.h>

namespace merlan {

struct TerminalSession::Curses {
  SCREEN* screen = nullptr;
  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
  bool canShape = false;  // terminfo Ss and Se
  std::string shapeEnd;
  std::string resetAttributes;
  bool alternateScreen = false;
};

namespace {

constexpr int kWoken = -2;
constexpr int kTimedOut = -1;
// Reads that poll calls ready but that give nothing mean the terminal is gone.
constexpr int kEmptyReadsBeforeHangUp = 64;

// What a signal handler needs to give the terminal back, set while no handler runs.
TerminalSession* activeSession = nullptr;
volatile std::sig_atomic_t terminalTaken = 0;
volatile std::sig_atomic_t shapeChanged = 0;
int restoreInputFd = -1;
int restoreOutputFd = -1;
termios shellMode{};
std::array<char, 1024> restoreBytes{};
std::size_t restoreLength = 0;
std::array<char, 64> shapeEndBytes{};
std::size_t shapeEndLength = 0;

int wakeReadFd = -1;
int wakeWriteFd = -1;
volatile std::sig_atomic_t suspendRequested = 0;
volatile std::sig_atomic_t continueRequested = 0;
volatile std::sig_atomic_t resizeRequested = 0;

struct HandledSignal {
  int number;
  enum Kind { kInterrupt, kEnd, kCrash, kWake } kind;
};
constexpr std::array<HandledSignal, 13> kHandledSignals = {{
    {SIGINT, HandledSignal::kInterrupt},
    {SIGTERM, HandledSignal::kEnd},
    {SIGHUP, HandledSignal::kEnd},
    {SIGQUIT, HandledSignal::kEnd},
    {SIGSEGV, HandledSignal::kCrash},
    {SIGBUS, HandledSignal::kCrash},
    {SIGFPE, HandledSignal::kCrash},
    {SIGILL, HandledSignal::kCrash},
    {SIGABRT, HandledSignal::kCrash},
    {SIGSYS, HandledSignal::kCrash},
    {SIGTSTP, HandledSignal::kWake},
    {SIGCONT, HandledSignal::kWake},
    {SIGWINCH, HandledSignal::kWake},
}};
std::array<struct sigaction, NSIG> previousActions{};
std::array<bool, NSIG> installed{};

void WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal is gone; nothing more can be shown
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Async-signal-safe: only write and tcsetattr on data prepared in advance.
void RestoreTerminalFromSignal() {
  if (terminalTaken == 0) return;
  terminalTaken = 0;
  if (shapeChanged != 0) WriteAll(restoreOutputFd, shapeEndBytes.data(), shapeEndLength);
  WriteAll(restoreOutputFd, restoreBytes.data(), restoreLength);
  tcsetattr(restoreInputFd, TCSANOW, &shellMode);
}

void OnInterrupt(int) {
  RestoreTerminalFromSignal();
  _exit(kBreakExitCode);
}

// Gives the terminal back, then lets the signal do what it did before the session.
void OnEndOrCrash(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  RestoreTerminalFromSignal();
  struct sigaction before = previousActions[static_cast<std::size_t>(signal)];
  if (before.sa_handler == SIG_IGN) before.sa_handler = SIG_DFL;
  sigaction(signal, &before, nullptr);
  // A fault the processor raised happens again when the handler returns; any other
  // signal has to be sent again.
  const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
  if (!fault || info == nullptr || info->si_code <= 0) raise(signal);
  errno = savedErrno;
}

void OnWake(int signal) {
  const int savedErrno = errno;
  if (signal == SIGTSTP) suspendRequested = 1;
  if (signal == SIGCONT) continueRequested = 1;
  if (signal == SIGWINCH) resizeRequested = 1;
  if (wakeWriteFd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(wakeWriteFd, &byte, 1);
  }
  errno = savedErrno;
}

bool IsOurs(const struct sigaction& action) {
  return action.sa_handler == OnInterrupt || action.sa_handler == OnWake ||
         action.sa_sigaction == OnEndOrCrash;
}

// Installs the session's handlers. A signal the program was started ignoring (nohup, a
// background job, the break check off) stays ignored.
void InstallHandlers() {
  for (const HandledSignal& handled : kHandledSignals) {
    const auto index = static_cast<std::size_t>(handled.number);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    sigaction(handled.number, nullptr, &previousActions[index]);
    installed[index] = false;
    if (handled.kind != HandledSignal::kCrash && previousActions[index].sa_handler == SIG_IGN) {
      continue;
    }
    switch (handled.kind) {
      case HandledSignal::kInterrupt:
        action.sa_handler = OnInterrupt;
        break;
      case HandledSignal::kEnd:
      case HandledSignal::kCrash:
        action.sa_sigaction = OnEndOrCrash;
        action.sa_flags = SA_SIGINFO;
        break;
      case HandledSignal::kWake:
        action.sa_handler = OnWake;
        action.sa_flags = SA_RESTART;
        break;
    }
    // Every handler touches the same few variables; none may interrupt another.
    for (const HandledSignal& other : kHandledSignals)
      sigaddset(&action.sa_mask, other.number);
    sigaction(handled.number, &action, nullptr);
    installed[index] = true;
  }
}

// Puts back what was there before, unless the program has changed the signal since.
void UninstallHandlers() {
  for (const HandledSignal& handled : kHandledSignals) {
    const auto index = static_cast<std::size_t>(handled.number);
    if (!installed[index]) continue;
    struct sigaction current {};
    sigaction(handled.number, nullptr, &current);
    if (IsOurs(current)) sigaction(handled.number, &previousActions[index], nullptr);
    installed[index] = false;
  }
}

bool BreakCheckOn() {
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  if (current.sa_handler == SIG_IGN) return false;
  if (current.sa_handler == SIG_DFL) {
    // The break check was switched on after the session began: the interrupt must still
    // give the terminal back.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const HandledSignal& other : kHandledSignals)
      sigaddset(&action.sa_mask, other.number);
    sigaction(SIGINT, &action, nullptr);
  }
  return true;
}

void DrainWakePipe() {
  char bytes[64];
  while (read(wakeReadFd, bytes, sizeof bytes) > 0) {
  }
}

// tputs hands its output to a plain function; this is where it lands.
std::string* tputsTarget = nullptr;
int AppendTputsByte(int byte) {
  tputsTarget->push_back(static_cast<char>(byte));
  return byte;
}

// A terminfo string capability as stored, or nullptr when the terminal lacks it.
const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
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

template <std::size_t N>
std::size_t CopyInto(std::array<char, N>& target, const std::string& bytes) {
  const std::size_t length = std::min(bytes.size(), N);
  std::memcpy(target.data(), bytes.data(), length);
  return length;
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
  if ((shape.start == 0 && shape.end == 0) || (shape.start & 0x20) != 0 ||
      shape.start > shape.end) {
    return CursorLook::kHidden;
  }
  return shape.start < 6 ? CursorLook::kBlock : CursorLook::kUnderline;
}

TerminalSession::TerminalSession(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd) {
  if (activeSession != nullptr) throw TerminalError("A terminal session is already running.");
  if (tcgetattr(inputFd, &shellMode) != 0) {
    throw TerminalError("Standard input and output must be a terminal.");
  }
  interruptCharacter_ = ControlCharacter(shellMode.c_cc[VINTR]);
  suspendCharacter_ = ControlCharacter(shellMode.c_cc[VSUSP]);

  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') throw TerminalError("TERM is not set.");
  auto curses = std::make_unique<Curses>();
  const int inputCopy = fcntl(inputFd, F_DUPFD_CLOEXEC, 0);
  const int outputCopy = fcntl(outputFd, F_DUPFD_CLOEXEC, 0);
  curses->input = inputCopy >= 0 ? fdopen(inputCopy, "r") : nullptr;
  curses->output = outputCopy >= 0 ? fdopen(outputCopy, "w") : nullptr;
  const auto closeCopies = [&] {
    if (curses->input != nullptr)
      std::fclose(curses->input);
    else if (inputCopy >= 0)
      close(inputCopy);
    if (curses->output != nullptr)
      std::fclose(curses->output);
    else if (outputCopy >= 0)
      close(outputCopy);
  };
  if (curses->input == nullptr || curses->output == nullptr) {
    closeCopies();
    throw TerminalError("The terminal cannot be opened.");
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    closeCopies();
    throw TerminalError("The terminal cannot be opened.");
  }
  wakeReadFd = pipeFds[0];
  wakeWriteFd = pipeFds[1];
  // Before newterm, so that curses leaves these signals to the session.
  InstallHandlers();
  canSuspend_ = installed[SIGTSTP];
  curses->screen = newterm(type, curses->output, curses->input);
  if (curses->screen == nullptr) {
    UninstallHandlers();
    close(wakeReadFd);
    close(wakeWriteFd);
    wakeReadFd = wakeWriteFd = -1;
    closeCopies();
    throw TerminalError(std::string("Unknown terminal type \"") + type + "\".");
  }
  curses_ = curses.release();
  activeSession = this;
  if (StringCapability("cup") == nullptr) {
    End();
    throw TerminalError(std::string("The terminal type \"") + type + "\" cannot place the cursor.");
  }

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
  shapeEndLength = CopyInto(shapeEndBytes, curses_->shapeEnd);

  // CAN ends any sequence a signal cut short; then the state the terminal had.
  std::string restore = "\x18";
  restore += curses_->resetAttributes;
  restore += Capability("cnorm");
  restore += Capability("rmkx");
  if (!curses_->alternateScreen) restore += "\x1b[H\x1b[2J";
  restore += Capability("rmcup");
  restoreLength = CopyInto(restoreBytes, restore);
  restoreInputFd = inputFd_;
  restoreOutputFd = outputFd_;

  static bool exitHookInstalled = false;
  if (!exitHookInstalled) {
    exitHookInstalled = true;
    std::atexit([] {
      if (activeSession != nullptr) activeSession->End();
    });
  }
  TakeOver();
}

TerminalSession::~TerminalSession() {
  End();
}

void TerminalSession::TakeOver() {
  // The first refresh enters the alternate screen and clears it; curses draws nothing
  // after that, as the session never writes to its windows.
  refresh();
  terminalTaken = 1;
  active_ = true;
  redrawAll_ = true;
  shownCursor_.reset();
}

void TerminalSession::GiveBack() {
  terminalTaken = 0;
  std::string bytes;
  if (shapeChanged != 0) bytes += curses_->shapeEnd;
  shapeChanged = 0;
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
  UninstallHandlers();
  delscreen(curses_->screen);
  std::fclose(curses_->input);
  std::fclose(curses_->output);
  delete curses_;
  curses_ = nullptr;
  close(wakeReadFd);
  close(wakeWriteFd);
  wakeReadFd = wakeWriteFd = -1;
  activeSession = nullptr;
}

std::uint8_t TerminalSession::ReadKey() {
  if (curses_ == nullptr) throw TerminalError("The terminal session has ended.");
  for (;;) {
    if (!keys_.empty()) {
      const std::uint8_t key = keys_.front();
      keys_.pop_front();
      return key;
    }
    HandleSignals();
    if (const std::optional<PcKey> key = decoder_.NextKey()) {
      const bool breakKey = !key->extended && (key->code == 3 || key->code == interruptCharacter_);
      if (breakKey && BreakCheckOn()) Break();
      if (!key->extended && key->code == suspendCharacter_ && canSuspend_) {
        Suspend();
        continue;
      }
      if (key->extended) keys_.push_back(0);
      keys_.push_back(key->code);
      continue;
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
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {wakeReadFd, POLLIN, 0}};
    const int ready = poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR) throw TerminalError("The terminal cannot be read.");
    if (ready == 0) return kTimedOut;
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
      DrainWakePipe();
      if (suspendRequested != 0 || continueRequested != 0 || resizeRequested != 0) return kWoken;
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
  if (suspendRequested != 0) {
    suspendRequested = 0;
    if (canSuspend_) Suspend();
  }
  if (continueRequested != 0) {
    continueRequested = 0;
    // Stopped by someone else, the terminal may have been set back to the shell's mode.
    reset_prog_mode();
    redrawAll_ = true;
    shownCursor_.reset();
  }
  if (resizeRequested != 0) {
    resizeRequested = 0;
    redrawAll_ = true;
  }
}

void TerminalSession::Suspend() {
  GiveBack();
  struct sigaction session {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &session);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  // Running again: the shell has given the terminal back.
  sigaction(SIGTSTP, &session, nullptr);
  suspendRequested = 0;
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
    shapeChanged = 1;
    curs_set(1);
    return;
  }
  if (look == CursorLook::kBlock && curs_set(2) != ERR) return;
  curs_set(1);
}

void TerminalSession::Write(std::string_view bytes) {
  WriteAll(outputFd_, bytes.data(), bytes.size());
}

}  // namespace merlan
