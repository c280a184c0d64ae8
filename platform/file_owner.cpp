/*
 * Looks up a file's owner and turns user and group numbers into names. Both name lookups fall back
 * to the decimal number on failure or a missing entry.
 */
#include "platform/file_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/system_calls.h"

namespace merlan {

std::optional<FileOwner> OwnerOf(const std::string& path) {
  struct stat status {};
  if (Sys().stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileOwner{status.st_uid, status.st_gid};
}

// Goes by the effective user id, so a set-user-ID root program counts as root.
bool RunningAsRoot() {
  return geteuid() == 0;
}

std::string UserName(uid_t user) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    // pw_name points into `buffer`, so the string is copied before the buffer goes.
    return found->pw_name;
  }
  return std::to_string(user);
}

std::string GroupName(gid_t group) {
  std::vector<char> buffer(4096);
  struct group entry {};
  struct group* found = nullptr;
  if (getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(group);
}

}  // namespace merlan
