#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/drive_map.h"
#include "common/settings_record.h"
#include "converter/run_counters.h"
#include "platform/clock.h"
#include "platform/file_owner.h"

namespace merlan {

inline constexpr const char* kLogFileName = "MERLAN.LOG";

// The six lines of one run's entry (code page 437, without line ends).
std::vector<std::string> RunLogEntry(const DateTime& now, const RunCounters& counters);

// A run taken back from its journal: by merlan --undo, as the rollback of an interrupted
// run, or as the end of an interrupted undo.
enum class RestoreKind : std::uint8_t { kUndo, kRollback, kFinishedUndo };

// The five lines of the entry of a run taken back, in the style of a run's: what was
// taken back and when that run started ("DD-MM-YYYY HH:MM"), when, and the three counts.
std::vector<std::string> RestoreLogEntry(const DateTime& now, RestoreKind kind,
                                         const std::string& runStart, std::int32_t restored,
                                         std::int32_t kept, std::int32_t removed);

// Appends such an entry as WriteRunLog does, its failure shown with `doneDetail` as the
// last line below it; with no `doneDetail` a failure is only returned, not shown.
[[nodiscard]] const char* WriteRestoreLog(const SettingsRecord& settings,
                                          const std::vector<std::string>& entry,
                                          const EnvironmentLookup& environment,
                                          const std::optional<FileOwner>& owner,
                                          std::vector<std::string>* shownDetails,
                                          const char* doneDetail);

// The line below a failure of the log after an undo: the undo itself stands.
inline constexpr const char* kUndoDoneDetail =
    "The undo was done; only its entry in MERLAN.LOG is missing.";

// Appends the entry to MERLAN.LOG in the settings' log directory (or the current
// directory). When the file can be neither opened nor created, or is a symbolic link,
// says why on the screen and to the notices, with the path and the reason below, and
// returns that message; nullptr when the entry was written. A log that the run makes is
// given to `owner` when there is one (a run as root).
// The detail lines shown are added to `shownDetails` when given.
[[nodiscard]] const char* WriteRunLog(const SettingsRecord& settings, const RunCounters& counters,
                                      const Clock& clock, const EnvironmentLookup& environment,
                                      const std::optional<FileOwner>& owner = std::nullopt,
                                      std::vector<std::string>* shownDetails = nullptr);

// The line below a failure of the log after the merge: the merge itself stands.
inline constexpr const char* kMergeDoneDetail =
    "The merge was done; only its entry in MERLAN.LOG is missing.";

// The host path of MERLAN.LOG.
std::string RunLogPath(const SettingsRecord& settings, const EnvironmentLookup& environment);

}  // namespace merlan
