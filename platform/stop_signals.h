#pragma once

#include <stdexcept>
#include <string>

namespace merlan {

// SIGTERM and SIGHUP while a run is on: instead of ending the process where it stands,
// each is noted, so that the run can take its changes back and end cleanly. One holder at
// a time; the interrupt key is left as it is.
void HoldStopSignals();
// Puts the signals' own handling back; a signal noted meanwhile stays noted.
void ReleaseStopSignals();
// The signal noted since the holding began, or 0.
int StopSignalNoted();
// "SIGTERM", "SIGHUP"
std::string SignalName(int signal);

// Thrown where a run notices a stop signal; the program ends by that signal once it has
// taken back what needs taking back.
class StopRequest : public std::runtime_error {
 public:
  explicit StopRequest(int signal)
      : std::runtime_error("stopped by " + SignalName(signal)), signal_(signal) {}
  int signal() const { return signal_; }

 private:
  int signal_;
};

// Throws StopRequest when a stop signal has been noted.
void ThrowIfStopped();

// Ends the process by `signal`, as it would have ended without the holding.
[[noreturn]] void EndBySignal(int signal);

}  // namespace merlan
