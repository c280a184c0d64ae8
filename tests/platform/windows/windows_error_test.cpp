/*
 * Checks how Windows error codes become errno values and how the two predicates sort them. Number
 * and wording are both pinned, by passing each code through ErrorNumberOf and the result through
 * SystemErrorText. IsHeldByAnother takes the Windows code itself, whereas IsNoSpace takes an errno
 * value and so is asked only after the translation.
 */
#include "platform/windows/windows_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/error_text.h"

namespace merlan {
namespace {

// Each Windows error the programs meet reads as Linux says it, in Linux's words; the held
// ones (a node's record lock, a share mode) are a "try again", as a held lock on Linux.
TEST(WindowsError, ReadsAsTheLinuxErrorInItsWords) {
  // Several codes may share one errno value, as ERROR_FILE_EXISTS and ERROR_ALREADY_EXISTS both
  // give EEXIST, so the Windows code cannot be recovered from the result. The words are spelled
  // out here so that the check does not lean on the C runtime's own texts.
  const struct {
    DWORD windowsError;
    int errorNumber;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory"},
      {ERROR_PATH_NOT_FOUND, ENOENT, "No such file or directory"},
      {ERROR_ACCESS_DENIED, EACCES, "Permission denied"},
      {ERROR_WRITE_PROTECT, EROFS, "Read-only file system"},
      {ERROR_LOCK_VIOLATION, EAGAIN, "Resource temporarily unavailable"},
      {ERROR_SHARING_VIOLATION, EAGAIN, "Resource temporarily unavailable"},
      {ERROR_FILE_EXISTS, EEXIST, "File exists"},
      {ERROR_ALREADY_EXISTS, EEXIST, "File exists"},
      {ERROR_DISK_FULL, ENOSPC, "No space left on device"},
      {ERROR_HANDLE_DISK_FULL, ENOSPC, "No space left on device"},
      {ERROR_DIRECTORY, ENOTDIR, "Not a directory"},
      {ERROR_INVALID_HANDLE, EBADF, "Bad file descriptor"},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM, "Cannot allocate memory"},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG, "File name too long"},
      {ERROR_CANT_RESOLVE_FILENAME, ELOOP, "Too many levels of symbolic links"},
      {ERROR_NOT_SUPPORTED, ENOTSUP, "Operation not supported"},
      {ERROR_CRC, EIO, "Input/output error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorNumberOf(c.windowsError), c.errorNumber) << c.windowsError;
    EXPECT_EQ(SystemErrorText(ErrorNumberOf(c.windowsError)), c.text) << c.windowsError;
  }
}

TEST(WindowsError, OnlyALockOrAShareModeIsHeldByAnother) {
  EXPECT_TRUE(IsHeldByAnother(ERROR_LOCK_VIOLATION));
  EXPECT_TRUE(IsHeldByAnother(ERROR_SHARING_VIOLATION));
  // Access denied is the near miss: it reads as EACCES, not EAGAIN, and must not be taken for a
  // lock that will be let go.
  for (const DWORD other : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_DISK_FULL}) {
    EXPECT_FALSE(IsHeldByAnother(other)) << other;
  }
}

TEST(WindowsError, AFullDiskOrQuotaIsNoSpace) {
  EXPECT_TRUE(IsNoSpace(ErrorNumberOf(ERROR_DISK_FULL)));
  EXPECT_FALSE(IsNoSpace(ErrorNumberOf(ERROR_ACCESS_DENIED)));
}

}  // namespace
}  // namespace merlan
