/*
 * Answers questions about host directories and syncs them through the system-call table. Only
 * SyncDirectory throws; the others report failure in their return value.
 */
#include "platform/directory.h"

#include <cerrno>

#include "platform/fatal_error.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace merlan {

std::string ParentDirectory(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // A slash at position 0 is the root itself; cutting there would leave an empty name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncDirectory(const std::string& directory) {
  errno = 0;
  const int fd = Sys().open(directory.c_str(), OpenIntent::kRead | OpenIntent::kDirectory, 0);
  if (fd < 0) ThrowFileError(LastError(), "cannot open", directory);
  errno = 0;
  const int synced = Sys().fsync(fd);
  // Read before close, which may change errno. After a successful sync it can read EIO, so
  // `synced` is tested as well.
  const int error = LastError();
  Sys().close(fd);
  // FUSE and network file systems among others refuse to sync a directory.
  const bool cannotSyncDirectories = error == EINVAL || error == ENOTSUP;
  if (synced != 0 && !cannotSyncDirectories) ThrowFileError(error, "cannot sync", directory);
}

std::int64_t FreeBytesIn(const std::string& path) {
  SpaceStatus status;
  if (Sys().statvfs(path.c_str(), &status) != 0) return -1;
  return status.freeBytes;
}

std::int64_t SpaceUnitIn(const std::string& path) {
  SpaceStatus status;
  // A unit of 0 also becomes 1, so callers can divide by the result.
  if (Sys().statvfs(path.c_str(), &status) != 0 || status.unit == 0) return 1;
  return status.unit;
}

int DirectoryWriteError(const std::string& directory) {
  errno = 0;
  if (Sys().access(directory.c_str(), AccessWanted::kWrite | AccessWanted::kSearch) == 0) return 0;
  // A failure must not return 0, which means writable.
  return errno != 0 ? errno : EACCES;
}

}  // namespace merlan
