#pragma once

#include <termios.h>

#include <string_view>

// The terminal session's signals: handlers that give the terminal back before the process
// ends or dies of a signal, and a self-pipe through which job control and resizes wake
// the session's wait for input. What a handler reads is set while none can run; one
// session at a time.
namespace merlan::terminal_signals {

// Writes all of `bytes` unless the descriptor fails; async-signal-safe.
void WriteAll(int fd, std::string_view bytes);

// What a handler does to give the terminal back: writes `shapeEnd` if the cursor shape
// was changed, then `restore`, on `outputFd`, and puts `shellMode` back on `inputFd`.
// Longer texts are cut to what the handler has room for.
void PrepareRestore(int inputFd, int outputFd, const termios& shellMode, std::string_view restore,
                    std::string_view shapeEnd);
// Whether the session holds the terminal; only then does a handler give it back.
void SetTerminalTaken(bool taken);
// Whether the cursor shape was changed, so that the terminal's own is put back.
void SetShapeChanged(bool changed);
bool ShapeChanged();

// The self-pipe; false when it cannot be made.
bool OpenWakePipe();
void CloseWakePipe();
// The end to wait on beside the terminal, readable once a signal has woken the session.
int WakeFd();
void DrainWakePipe();

// Installs the session's handlers, before curses starts so that curses leaves these
// signals alone. A signal the program was started ignoring (nohup, a background job, the
// break check off) stays ignored; crash signals are handled all the same.
void Install();
// Puts back what was there before, unless the program has changed the signal since.
void Uninstall();
// Whether Ctrl+Z may stop the process: SIGTSTP was not ignored when the handlers went in.
bool CanSuspend();
// Whether the interrupt key ends the program: SIGINT is not ignored. Switched on since the
// handlers went in, it is given the handler that gives the terminal back.
bool BreakCheckOn();
// Stops the process as SIGTSTP does by default; once it runs again, puts the session's
// handler back and forgets a suspend request that came meanwhile.
void StopProcess();

// Whether a job-control or resize signal has arrived that the session has not taken yet.
bool WakeRequested();
// Each reports whether its signal has arrived since it was last taken.
bool TakeSuspendRequest();
bool TakeContinueRequest();
bool TakeResizeRequest();

}  // namespace merlan::terminal_signals
