#include "platform/stop_signals.h"

#include <csignal>
#include <cstdlib>

#include "platform/windows/console_control.h"

namespace merlan {
namespace {

bool holding = false;

}  // namespace

void HoldStopSignals() {
  if (holding) return;
  ForgetStopEvent();
  NoteStopEvents(true);
  holding = true;
}

void ReleaseStopSignals() {
  if (!holding) return;
  NoteStopEvents(false);
  holding = false;
}

int StopSignalNoted() {
  return StopEventNoted();
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGBREAK:
      return "SIGBREAK";
    default:
      return "signal " + std::to_string(signal);
  }
}

void ThrowIfStopped() {
  if (const int signal = StopEventNoted(); signal != 0) throw StopRequest(signal);
}

// Windows ends a closed console's program itself once the handler lets go; elsewhere
// the exit status says the signal, as a shell would.
void EndBySignal(int signal) {
  ReleaseStopSignals();
  std::_Exit(128 + signal);
}

}  // namespace merlan
