/*
 * Translates Windows error codes into errno values through a fixed table, and separately picks out
 * the two codes that mean a lock or a share mode is in the way. Neither function calls
 * GetLastError, so the caller must fetch the code before another Windows call replaces it.
 */
#include "platform/windows/windows_error.h"

#include <windows.h>

#include <cerrno>

namespace merlan {

int ErrorNumberOf(std::uint32_t windowsError) {
  struct Match {
    DWORD windowsError;
    int errorNumber;
  };
  // Many codes may share one number, but each code stands here once, since the first match wins.
  static constexpr Match kMatches[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_BAD_NET_NAME, ENOENT},
      {ERROR_INVALID_NAME, ENOENT},
      {ERROR_BAD_PATHNAME, ENOENT},
      {ERROR_DIRECTORY, ENOTDIR},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_PRIVILEGE_NOT_HELD, EPERM},
      {ERROR_WRITE_PROTECT, EROFS},
      // A record another node holds, or a file another program opened without sharing:
      // the same "try again" that a Linux lock that is held gives.
      {ERROR_LOCK_VIOLATION, EAGAIN},
      {ERROR_SHARING_VIOLATION, EAGAIN},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
      {ERROR_NOT_SUPPORTED, ENOTSUP},
      {ERROR_INVALID_FUNCTION, ENOTSUP},
      {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_NEGATIVE_SEEK, EINVAL},
      {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_NO_DATA, EPIPE},
      {ERROR_BUSY, EBUSY},
      {ERROR_USER_MAPPED_FILE, EBUSY},
  };
  for (const Match& match : kMatches) {
    if (match.windowsError == windowsError) return match.errorNumber;
  }
  // ERROR_SUCCESS has no entry either, so 0 also gives EIO: ask only after a failure.
  return EIO;
}

bool IsHeldByAnother(std::uint32_t windowsError) {
  // ERROR_ACCESS_DENIED is not counted here; the rename call tests for it separately.
  return windowsError == ERROR_LOCK_VIOLATION || windowsError == ERROR_SHARING_VIOLATION;
}

}  // namespace merlan
