#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/run_changes.h"
#include "converter/run_counters.h"
#include "platform/clock.h"

namespace merlan {

// How a run ended, as its report says: it merged every member, it stopped before the
// merge with a message on the screen, or a file operation failed.
enum class RunOutcome { kCompleted, kRefused, kFailed };

// The report's last line.
struct RunEnd {
  RunOutcome outcome = RunOutcome::kCompleted;
  bool dryRun = false;
  int exitCode = 0;
  // The refusal, the log's failure after a completed merge, or the runtime error (UTF-8);
  // empty for none.
  std::string message;
  // The lines below the message that say what was wrong and the way out (UTF-8).
  std::vector<std::string> details;
  RunCounters counters;
  DateTime started;
  std::optional<std::string> databaseBuildDate;  // code page 437, as the database states it
  // The users left for the next run, as they were on line.
  std::vector<LeftUser> left;
};

// One user's line and the last line of the report, each a JSON object without its line
// end.
std::string ReportUserLine(const UserChange& change);
std::string ReportEndLine(const RunEnd& end);

// The report as JSON Lines, handed to `write` in pieces of some 64 KiB: one object per
// changed user as given, then the end. A refused run changed nothing, so its report is
// the end alone.
void WriteReport(const std::vector<UserChange>& changes, const RunEnd& end,
                 const std::function<void(std::string_view)>& write);
// The same of a run's account, by position.
void WriteReport(const RunChanges& changes, const RunEnd& end,
                 const std::function<void(std::string_view)>& write);

}  // namespace merlan
