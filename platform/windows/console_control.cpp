#include "platform/windows/console_control.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <utility>

namespace merlan {
namespace {

struct ControlState {
  std::mutex mutex;
  std::condition_variable changed;
  int interruptsHeld = 0;
  bool interruptPending = false;
  bool notingStops = false;
  std::atomic<int> stopNoted{0};
};

ControlState& State() {
  static ControlState state;
  return state;
}

// Within what Windows gives a closing program, with room to end.
constexpr std::chrono::milliseconds kCloseGrace{4500};

BOOL WINAPI OnControl(DWORD event) {
  ControlState& state = State();
  std::unique_lock<std::mutex> lock(state.mutex);
  const bool ending =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (state.notingStops && (ending || event == CTRL_BREAK_EVENT)) {
    if (state.stopNoted == 0) state.stopNoted = event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
    if (!ending) return TRUE;
    state.changed.wait_for(lock, kCloseGrace, [&state] { return !state.notingStops; });
    return FALSE;
  }
  if (state.interruptsHeld > 0) {
    if (!ending) {
      state.interruptPending = true;
      return TRUE;
    }
    state.changed.wait_for(lock, kCloseGrace, [&state] { return state.interruptsHeld == 0; });
  }
  return FALSE;
}

void InstallOnce() {
  static const bool installed = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
  (void)installed;
}

}  // namespace

void HoldInterrupts() {
  InstallOnce();
  const std::lock_guard<std::mutex> guard(State().mutex);
  ++State().interruptsHeld;
}

void ReleaseInterrupts() {
  bool raise = false;
  {
    const std::lock_guard<std::mutex> guard(State().mutex);
    ControlState& state = State();
    if (state.interruptsHeld > 0 && --state.interruptsHeld == 0) {
      raise = std::exchange(state.interruptPending, false);
    }
  }
  State().changed.notify_all();
  if (raise) std::raise(SIGINT);
}

void NoteStopEvents(bool on) {
  InstallOnce();
  {
    const std::lock_guard<std::mutex> guard(State().mutex);
    State().notingStops = on;
  }
  State().changed.notify_all();
}

int StopEventNoted() {
  return State().stopNoted;
}

void ForgetStopEvent() {
  State().stopNoted = 0;
}

}  // namespace merlan
