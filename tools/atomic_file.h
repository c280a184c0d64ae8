#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace merlan {

// Replaces the file at `path` with `bytes`: they go to a temporary file in the same
// directory, reach the disk, and the temporary file is renamed over `path`, so the path
// holds either its old contents or all the new ones. On failure the temporary file is
// removed and the text says what went wrong; nothing on success.
std::optional<std::string> ReplaceFile(const std::string& path,
                                       std::span<const std::uint8_t> bytes);

}  // namespace merlan
