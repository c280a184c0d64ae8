/*
 * Answers who owns a file and what users and groups are called. The name lookups use the reentrant
 * calls, whose strings lie in the local buffer, and fall back to the number in decimal when the
 * lookup fails or finds no entry.
 */
#include "platform/file_owner.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace merlan {

std::optional<FileOwner> OwnerOf(const std::string& path) {
  FileStatus status;
  if (StatusOf(path, status) != 0) return std::nullopt;
  return status.owner;
}

bool RunningAsRoot() {
  // The effective user counts, which is the one the system checks file access against.
  return geteuid() == 0;
}

std::string UserName(std::uint32_t user) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(user);
}

std::string GroupName(std::uint32_t group) {
  std::vector<char> buffer(4096);
  struct group entry {};
  struct group* found = nullptr;
  if (getgrgid_r(static_cast<gid_t>(group), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(group);
}

}  // namespace merlan
