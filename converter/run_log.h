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
