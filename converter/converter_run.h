#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "converter/run_changes.h"
#include "converter/run_counters.h"
#include "converter/run_options.h"
#include "platform/clock.h"
#include "platform/file_owner.h"
#include "platform/process.h"

namespace merlan {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitRefused = 1;

// What a run leaves for the account that follows its screen.
struct RunResult {
  DateTime started;
  RunCounters counters;
  // Noted only when the run is asked to account for them.
  RunChanges changes;
  // New users whose name is another user's handle, in the order they were made.
  std::vector<NameClash> clashes;
  // New users whose name the two rules upper-case differently, where the rule was a guess.
  std::vector<std::string> untoldNames;
  // Users on line, or whose records a node kept locked, left as they are for the next run.
  std::vector<LeftUser> left;
  // The new users were not appended: a node kept the ends of the user files locked.
  bool appendsLeft = false;
  // The merge ran to its summary.
  bool merged = false;
  // How far a run went, for what a stop says: the plan begun below its progress bars, an
  // interrupted run taken back, the commit begun.
  bool planned = false;
  bool previousTakenBack = false;
  bool committing = false;
  // What the screen said when the run was refused, or when its log entry could not be
  // written after the merge (code page 437).
  std::string message;
  // The detail lines below it, each whole and without its indent (code page 437).
  std::vector<std::string> details;
  // As the member database states it, once its header was read.
  std::optional<std::string> databaseBuildDate;
  // Who the files that a run as root makes are given to, once the user base is found.
  std::optional<FileOwner> baseOwner;
};

// The converter's main sequence after the shared start-up; returns the exit code.
// Fatal file failures leave it as FatalError, a stop signal as StopRequest. What waits a
// while (for a sign-up part way, for a node's lock) waits on `waiter`; none: the steady
// clock.
int RunConverter(const Host& host, const Clock& clock, const RunOptions& options, RunResult& result,
                 Waiter* waiter = nullptr);

// The whole program: shared start-up, the run, and the report of a fatal failure on
// `errors`. `finishScreen` is called once on every path that got as far as the run
// (a report that cannot be created stops the program before it), before anything is
// reported; what follows the screen (a dry run's listing) goes to `out`. With a report
// asked for, it is written last, whatever the run's end. A run stopped by SIGTERM or
// SIGHUP takes back what it changed, removes its unfinished report and ends by the signal.
// `listingColumns`: the width of the terminal that `out` is, which the dry run's listing
// is fitted to; 0 off a terminal, where each line is whole. `waiter` as RunConverter
// takes it.
int ConverterMain(const Host& host, const Clock& clock, const RunOptions& options,
                  std::ostream& out, std::ostream& errors,
                  const std::function<void()>& finishScreen, std::size_t listingColumns = 0,
                  Waiter* waiter = nullptr);

}  // namespace merlan
