#include "platform/file_owner.h"

namespace merlan {

// Windows files have no Unix owner, and no run hands its files over to another user.
std::optional<FileOwner> OwnerOf(const std::string& /*path*/) {
  return std::nullopt;
}

bool RunningAsRoot() {
  return false;
}

std::string UserName(std::uint32_t user) {
  return std::to_string(user);
}

std::string GroupName(std::uint32_t group) {
  return std::to_string(group);
}

}  // namespace merlan
