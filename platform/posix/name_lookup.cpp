/*
 * Looks up names on a host with a single directory tree and no drive letters.
 */
#include "platform/name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/dos_path.h"

namespace merlan {

bool NameExists(const std::string& path) {
  struct stat status {};
  // lstat does not follow a link, so one whose target is gone still counts as a name that is
  // there.
  return lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> DirectoryEntries(const std::string& directory) {
  std::vector<std::string> entries;
  // opendir refuses an empty path, so the current directory is named outright.
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return entries;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") entries.push_back(name);
  }
  closedir(listing);
  return entries;
}

bool HostHasDriveLetters() {
  return false;
}

std::string UnmappedDriveRoot(char /*drive*/) {
  return "/";
}

}  // namespace merlan
