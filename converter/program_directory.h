#pragma once

#include <string>
#include <string_view>

namespace merlan {

// The path up to and including its last separator ("\" or, on the host, "/"); empty
// when it has none.
std::string ProgramDirectory(std::string_view path);

}  // namespace merlan
