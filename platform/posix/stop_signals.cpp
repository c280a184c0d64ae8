/*
 * Lets a program finish its work before SIGTERM or SIGHUP ends it. After HoldStopSignals a handler
 * merely records the signal, and the program asks for it through StopSignalNoted or
 * ThrowIfStopped. EndBySignal puts the earlier handling back and then lets the signal's default
 * action end the process.
 */
#include "platform/stop_signals.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace merlan {
namespace {

volatile std::sig_atomic_t noted = 0;
struct sigaction previousTerm {};
struct sigaction previousHangUp {};
bool holding = false;

void Note(int signal) {
  // The first signal is kept; later ones do not replace it until a new hold clears noted.
  if (noted == 0) noted = signal;
}

}  // namespace

void HoldStopSignals() {
  if (holding) return;
  noted = 0;
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &previousTerm);
  sigaction(SIGHUP, &action, &previousHangUp);
  // One that was ignored when the program started (nohup) stays ignored.
  if (previousHangUp.sa_handler == SIG_IGN) sigaction(SIGHUP, &previousHangUp, nullptr);
  if (previousTerm.sa_handler == SIG_IGN) sigaction(SIGTERM, &previousTerm, nullptr);
  holding = true;
}

void ReleaseStopSignals() {
  if (!holding) return;
  sigaction(SIGTERM, &previousTerm, nullptr);
  sigaction(SIGHUP, &previousHangUp, nullptr);
  holding = false;
}

int StopSignalNoted() {
  return noted;
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

void ThrowIfStopped() {
  if (const int signal = noted; signal != 0) throw StopRequest(signal);
}

void EndBySignal(int signal) {
  ReleaseStopSignals();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  // Reached only if the raise did not end the process. Shells report a death by signal the same
  // way: 143 for SIGTERM, which is 15.
  _exit(128 + signal);
}

}  // namespace merlan
