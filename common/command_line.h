#pragma once

#include <ostream>
#include <string_view>

namespace merlan {

// The answer to "--version", the same for every program: its name, version and build date.
void WriteVersion(std::string_view program, std::ostream& out);

}  // namespace merlan
