#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/refusal_details.h"
#include "converter/run_counters.h"
#include "platform/console.h"

namespace merlan {

// Why a run goes no further: its one line in its colour and the details below it, or the
// memory warning, white on red.
struct Refusal {
  std::string text;  // code page 437
  int colour = kLightRed;
  std::vector<RefusalDetail> details;
  bool warning = false;
  bool onScreen = false;  // drawn already where it arose
};

// The refusal on the screen (its details fitted into the rows below it so that the line
// stays on the screen) and, with its details whole, among the notices.
void ShowRefusal(const Refusal& refusal);

// A line in yellow that says what the run did before its own work.
void ShowNotice(const std::string& text);

// The green bar with the site number.
void ShowSiteBar(int siteNumber);
// The Windows line, shown only under an enhanced-mode Windows.
void ShowWindowsLine(std::uint16_t version);
// The memory the name index needs and the memory there is.
void ShowMemoryLines(std::int64_t required, std::int64_t available);
// The two progress bars' labels and shaded frames.
void ShowProgressFrames();
// The four counters.
// The four counters, and the users left for the next run when there are any.
void ShowSummary(const RunCounters& counters, std::size_t leftCount = 0);
// What taking a run back did.
void ShowRestoreLines(std::int32_t restored, const std::vector<std::string>& kept,
                      std::int32_t removed);
// Users whose changed bytes the board has rewritten since the run, which a rollback keeps.
void ShowKeptLines(const std::vector<std::string>& kept);

}  // namespace merlan
