/*
 * Looks names up on the host's file system, turning UTF-8 paths into UTF-16 for each Windows call
 * and found names back again.
 */
#include "platform/name_lookup.h"

#include <windows.h>

#include "platform/dos_path.h"
#include "platform/windows/wide_text.h"

namespace merlan {

bool NameExists(const std::string& path) {
  return GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> DirectoryEntries(const std::string& directory) {
  std::vector<std::string> entries;
  const std::string pattern = (directory.empty() ? std::string(".") : directory) + "/*";
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(WideFromUtf8(pattern).c_str(), &found);
  // A directory that cannot be searched gives an empty list, not an error.
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = Utf8FromWide(found.cFileName);
    if (name != "." && name != "..") entries.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

bool HostHasDriveLetters() {
  return true;
}

// The drive letters are the host's own.
std::string UnmappedDriveRoot(char drive) {
  return std::string(1, drive) + ":/";
}

}  // namespace merlan
