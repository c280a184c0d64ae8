#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "converter/run_changes.h"
#include "converter/run_counters.h"
#include "converter/run_options.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace merlan {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitRefused = 1;

// What the Windows enhanced-mode check answers (low byte major version, high byte
// minor): on Unix there is no Windows underneath.
inline constexpr std::uint16_t kWindowsVersion = 0;

// What a run leaves for the account that follows its screen.
struct RunResult {
  RunCounters counters;
  // Noted only when the run is asked to account for them.
  RunChanges changes;
  // The merge ran to its summary.
  bool merged = false;
};

// The converter's main sequence after the shared start-up; returns the exit code.
// Fatal file failures leave it as FatalError. Only tests give another `windowsVersion`.
int RunConverter(const Host& host, const Clock& clock, const RunOptions& options, RunResult& result,
                 std::uint16_t windowsVersion = kWindowsVersion);

// The whole program: shared start-up, the run, and the report of a fatal failure on
// `errors`. `finishScreen` is called once on every path before anything is reported;
// what follows the screen (a dry run's listing) goes to `out`.
int ConverterMain(const Host& host, const Clock& clock, const RunOptions& options,
                  std::ostream& out, std::ostream& errors,
                  const std::function<void()>& finishScreen,
                  std::uint16_t windowsVersion = kWindowsVersion);

}  // namespace merlan
