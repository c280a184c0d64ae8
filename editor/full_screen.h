#pragma once

#include <string>

#include "platform/clock.h"

namespace merlan {

// Edits the settings file at `path` on the full screen of the terminal and returns the
// program's exit status; `program` names the program in what it reports.
int EditOnFullScreen(const char* program, const std::string& path, const Clock& clock);

}  // namespace merlan
