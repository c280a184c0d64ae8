#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_status.h"

namespace merlan {

// The owner of the file at `path`, or nothing when it cannot be looked at.
std::optional<FileOwner> OwnerOf(const std::string& path);

// Whether the program runs as the superuser, whose files nobody else may write.
bool RunningAsRoot();

// The user's login name, or its number when it has none.
std::string UserName(std::uint32_t user);
// The group's name, or its number when it has none.
std::string GroupName(std::uint32_t group);

}  // namespace merlan
