#pragma once

#include <ctime>

namespace merlan {

// The host's local time of `when`, as each host's C library gives it.
std::tm LocalTimeOf(std::time_t when);

}  // namespace merlan
