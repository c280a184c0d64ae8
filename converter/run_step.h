#pragma once

#include <optional>
#include <string>
#include <vector>

#include "converter/refusal_details.h"
#include "converter/run_screen.h"
#include "converter/run_state.h"
#include "converter/user_base.h"
#include "platform/console.h"

namespace merlan {

// A step of the run: nothing when the run goes on, else why it stops.
using Step = std::optional<Refusal>;

// A refusal of one line in `colour`, with `details` below it.
Refusal Line(std::string text, int colour = kLightRed, std::vector<RefusalDetail> details = {});

// A detail of plain text.
RefusalDetail TextDetail(const std::string& text);

// A detail that names `path` as a path, between `before` and `after`.
RefusalDetail PathDetail(const std::string& before, const std::string& path,
                         const std::string& after = "");

// The system's text for an error number, in code page 437.
std::string Reason(int error);

// The run's four user files.
UserBase BaseOf(RunState& run);

// What a file that cannot be opened says: the system's reason, and when it belongs to
// another user than the user files (a run as root made it), whose it is and the fix.
std::vector<RefusalDetail> OwnerDetails(const RunState& run, const char* name,
                                        const std::string& path, int error);

}  // namespace merlan
