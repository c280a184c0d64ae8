#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace merlan {

// Who a file belongs to.
struct FileOwner {
  uid_t user = 0;
  gid_t group = 0;
};

// The owner of the file at `path`, or nothing when it cannot be looked at.
std::optional<FileOwner> OwnerOf(const std::string& path);

// Whether the program runs as the superuser, whose files nobody else may write.
bool RunningAsRoot();

// The user's login name, or its number when it has none.
std::string UserName(uid_t user);
// The group's name, or its number when it has none.
std::string GroupName(gid_t group);

}  // namespace merlan
