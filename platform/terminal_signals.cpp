/*
 * Gives the terminal back when a signal ends the process, and passes stop, continue and resize
 * signals on to the session. PrepareRestore copies the shell's mode and the closing bytes into
 * static storage, Install records the earlier actions and puts the handlers in, and
 * SetTerminalTaken(true) arms the restore, so PrepareRestore has to come before it. The wake
 * handlers set a flag and write one byte to the pipe; the session does the real work later,
 * outside the handler, by draining the pipe and taking the flags.
 */
#include "platform/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/terminal_session.h"

namespace merlan::terminal_signals {
namespace {

volatile std::sig_atomic_t terminalTaken = 0;
volatile std::sig_atomic_t shapeChanged = 0;
int restoreInputFd = -1;
int restoreOutputFd = -1;
termios shellMode{};
// Fixed arrays, because a handler must not allocate; each length tells how much of its array is
// filled.
std::array<char, 1024> restoreBytes{};
std::size_t restoreLength = 0;
std::array<char, 64> shapeEndBytes{};
std::size_t shapeEndLength = 0;

int wakeReadFd = -1;
int wakeWriteFd = -1;
volatile std::sig_atomic_t suspendRequested = 0;
volatile std::sig_atomic_t continueRequested = 0;
volatile std::sig_atomic_t resizeRequested = 0;

enum class SignalKind { kInterrupt, kEnd, kCrash, kWake };

struct HandledSignal {
  int number;
  SignalKind kind;
};
constexpr std::array<HandledSignal, 13> kHandledSignals = {{
    {SIGINT, SignalKind::kInterrupt},
    {SIGTERM, SignalKind::kEnd},
    {SIGHUP, SignalKind::kEnd},
    {SIGQUIT, SignalKind::kEnd},
    {SIGSEGV, SignalKind::kCrash},
    {SIGBUS, SignalKind::kCrash},
    {SIGFPE, SignalKind::kCrash},
    {SIGILL, SignalKind::kCrash},
    {SIGABRT, SignalKind::kCrash},
    {SIGSYS, SignalKind::kCrash},
    {SIGTSTP, SignalKind::kWake},
    {SIGCONT, SignalKind::kWake},
    {SIGWINCH, SignalKind::kWake},
}};
// Both tables are indexed by signal number, not by position in kHandledSignals. An entry in
// previousActions means something only after Install has queried that signal.
std::array<struct sigaction, NSIG> previousActions{};
std::array<bool, NSIG> installed{};

template <std::size_t N>
std::size_t CopyInto(std::array<char, N>& target, std::string_view bytes) {
  const std::size_t length = std::min(bytes.size(), N);
  std::memcpy(target.data(), bytes.data(), length);
  return length;
}

// Async-signal-safe: only write and tcsetattr on data prepared in advance.
void RestoreTerminalFromSignal() {
  if (terminalTaken == 0) return;
  // Cleared before the writes, so that a later signal, such as one raised again by OnEndOrCrash,
  // does not restore the terminal a second time.
  terminalTaken = 0;
  if (shapeChanged != 0) WriteAll(restoreOutputFd, {shapeEndBytes.data(), shapeEndLength});
  WriteAll(restoreOutputFd, {restoreBytes.data(), restoreLength});
  // TCSANOW applies the mode at once, without waiting for pending output to drain.
  tcsetattr(restoreInputFd, TCSANOW, &shellMode);
}

void OnInterrupt(int) {
  RestoreTerminalFromSignal();
  // _exit and not exit: exit handlers and stdio flushing are not async-signal-safe.
  _exit(kBreakExitCode);
}

// Gives the terminal back, then lets the signal do what it did before the session.
void OnEndOrCrash(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  RestoreTerminalFromSignal();
  struct sigaction before = previousActions[static_cast<std::size_t>(signal)];
  // Install takes crash signals over even when they were ignored. Put back as ignored, a signal
  // sent again would vanish and the process would run on without its terminal, so the default
  // action is used.
  if (before.sa_handler == SIG_IGN) before.sa_handler = SIG_DFL;
  sigaction(signal, &before, nullptr);
  // A fault the processor raised happens again when the handler returns; any other
  // signal has to be sent again.
  const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
  // A positive si_code comes from the kernel: a bad memory access reruns on return and faults
  // again under the earlier action. A SIGSEGV sent with kill has si_code 0 and would not recur, so
  // it is raised here; being blocked during the handler, it is delivered once the handler returns.
  if (!fault || info == nullptr || info->si_code <= 0) raise(signal);
  errno = savedErrno;
}

void OnWake(int signal) {
  // The interrupted code may be about to read errno after a failed call, and write below can
  // change it.
  const int savedErrno = errno;
  if (signal == SIGTSTP) suspendRequested = 1;
  if (signal == SIGCONT) continueRequested = 1;
  if (signal == SIGWINCH) resizeRequested = 1;
  if (wakeWriteFd >= 0) {
    const char byte = 0;
    // The result does not matter: when the pipe is full, unread bytes already make it readable,
    // and the flag set above carries the request.
    [[maybe_unused]] const ssize_t written = write(wakeWriteFd, &byte, 1);
  }
  errno = savedErrno;
}

bool IsOurs(const struct sigaction& action) {
  return action.sa_handler == OnInterrupt || action.sa_handler == OnWake ||
         action.sa_sigaction == OnEndOrCrash;
}

// Every handler touches the same few variables; none may interrupt another.
void BlockEveryHandledSignal(struct sigaction& action) {
  sigemptyset(&action.sa_mask);
  for (const HandledSignal& other : kHandledSignals)
    sigaddset(&action.sa_mask, other.number);
}

// Reads and clears one request flag.
bool Take(volatile std::sig_atomic_t& request) {
  if (request == 0) return false;
  // Several signals before a take count as one request. One that lands between the test and this
  // line is covered too, since the caller acts only after the clear.
  request = 0;
  return true;
}

}  // namespace

void WriteAll(int fd, std::string_view bytes) {
  const char* next = bytes.data();
  std::size_t length = bytes.size();
  while (length > 0) {
    const ssize_t written = write(fd, next, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal is gone; nothing more can be shown
    // write may accept only part: if 4 of 10 bytes go out, the next round starts at the fifth byte
    // with 6 left.
    next += written;
    length -= static_cast<std::size_t>(written);
  }
}

void PrepareRestore(int inputFd, int outputFd, const termios& mode, std::string_view restore,
                    std::string_view shapeEnd) {
  shellMode = mode;
  restoreLength = CopyInto(restoreBytes, restore);
  shapeEndLength = CopyInto(shapeEndBytes, shapeEnd);
  restoreInputFd = inputFd;
  restoreOutputFd = outputFd;
}

void SetTerminalTaken(bool taken) {
  terminalTaken = taken ? 1 : 0;
}

void SetShapeChanged(bool changed) {
  shapeChanged = changed ? 1 : 0;
}

bool ShapeChanged() {
  return shapeChanged != 0;
}

bool OpenWakePipe() {
  int pipeFds[2];
  // O_NONBLOCK keeps OnWake from hanging on a full pipe and lets DrainWakePipe stop at an empty
  // one. O_CLOEXEC keeps both ends out of programs started with exec.
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  wakeReadFd = pipeFds[0];
  wakeWriteFd = pipeFds[1];
  return true;
}

void CloseWakePipe() {
  close(wakeReadFd);
  close(wakeWriteFd);
  wakeReadFd = wakeWriteFd = -1;
}

int WakeFd() {
  return wakeReadFd;
}

// The bytes carry no meaning, only the flags do. Drain first and take the flags afterwards: a
// signal that arrives in between has then already set its flag.
void DrainWakePipe() {
  char bytes[64];
  while (read(wakeReadFd, bytes, sizeof bytes) > 0) {
  }
}

void Install() {
  for (const HandledSignal& handled : kHandledSignals) {
    const auto index = static_cast<std::size_t>(handled.number);
    struct sigaction action {};
    sigaction(handled.number, nullptr, &previousActions[index]);
    installed[index] = false;
    // A signal skipped here keeps installed at false, so Uninstall leaves it alone and, for
    // SIGTSTP, CanSuspend answers no.
    if (handled.kind != SignalKind::kCrash && previousActions[index].sa_handler == SIG_IGN) {
      continue;
    }
    switch (handled.kind) {
      case SignalKind::kInterrupt:
        action.sa_handler = OnInterrupt;
        break;
      case SignalKind::kEnd:
      case SignalKind::kCrash:
        action.sa_sigaction = OnEndOrCrash;
        // SA_SIGINFO selects the three-argument handler, which needs si_code to tell a fault from
        // a sent signal.
        action.sa_flags = SA_SIGINFO;
        break;
      case SignalKind::kWake:
        action.sa_handler = OnWake;
        // Restartable system calls elsewhere resume after a resize or a continue instead of
        // failing with EINTR.
        action.sa_flags = SA_RESTART;
        break;
    }
    BlockEveryHandledSignal(action);
    sigaction(handled.number, &action, nullptr);
    installed[index] = true;
  }
}

void Uninstall() {
  for (const HandledSignal& handled : kHandledSignals) {
    const auto index = static_cast<std::size_t>(handled.number);
    // The flag is cleared once handled, so a second call changes nothing.
    if (!installed[index]) continue;
    struct sigaction current {};
    sigaction(handled.number, nullptr, &current);
    if (IsOurs(current)) sigaction(handled.number, &previousActions[index], nullptr);
    installed[index] = false;
  }
}

bool CanSuspend() {
  return installed[SIGTSTP];
}

// Asks the system on each call, because the program may switch SIGINT between ignored and default
// while the session runs.
bool BreakCheckOn() {
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  if (current.sa_handler == SIG_IGN) return false;
  if (current.sa_handler == SIG_DFL) {
    // The break check was switched on after the session began: the interrupt must still
    // give the terminal back.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    BlockEveryHandledSignal(action);
    sigaction(SIGINT, &action, nullptr);
  }
  return true;
}

void StopProcess() {
  struct sigaction session {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  // OnWake would merely note the signal, so the default action has to be in place for the process
  // to stop. The session's own action is saved for afterwards.
  sigaction(SIGTSTP, &stop, &session);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  // If SIGTSTP were blocked, raise would leave it pending and the process would run on.
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  // Running again: the shell has given the terminal back.
  sigaction(SIGTSTP, &session, nullptr);
  suspendRequested = 0;
}

// Looks without clearing, so asking does not use up a request.
bool WakeRequested() {
  return suspendRequested != 0 || continueRequested != 0 || resizeRequested != 0;
}

bool TakeSuspendRequest() {
  return Take(suspendRequested);
}

bool TakeContinueRequest() {
  return Take(continueRequested);
}

bool TakeResizeRequest() {
  return Take(resizeRequested);
}

}  // namespace merlan::terminal_signals
