#pragma once

#include <functional>
#include <string_view>

namespace merlan {

// Receives the lines of a run that need reading whatever else of its screen is shown:
// refusals with their details, errors and the four summary lines, each as the screen
// shows it (code page 437) and when it is written.
using NoticeSink = std::function<void(std::string_view line)>;

// The one sink of the process; without one (the default) notices go nowhere.
void SetNoticeSink(NoticeSink sink);
void Notice(std::string_view line);

}  // namespace merlan
