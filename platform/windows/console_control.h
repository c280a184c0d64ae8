#pragma once

// Windows tells a console program of Ctrl+C, Ctrl+Break, a closed window, a log-off and a
// shut-down through one handler, on a thread of its own; the held and the stop signals
// share it. A close, log-off or shut-down ends the process once the handler returns, so
// the handler waits (Windows gives about 5 s) while a run takes its changes back.
namespace merlan {

// Holds Ctrl+C and Ctrl+Break back while the count is above zero; one that came
// meanwhile is raised when it drops to zero.
void HoldInterrupts();
void ReleaseInterrupts();

// While on, a close, log-off, shut-down or Ctrl+Break is noted as SIGTERM (Ctrl+Break as
// SIGBREAK) instead of ending the process; the handler waits until it is turned off.
void NoteStopEvents(bool on);
int StopEventNoted();
void ForgetStopEvent();

}  // namespace merlan
