#include <cerrno>
#include <cstring>

#include "platform/error_text.h"

namespace merlan {

// The texts of the GNU C library's strerror, so that a message names a failure in the
// same words on Windows as on Linux.
std::string SystemErrorText(int errorNumber) {
  struct Text {
    int errorNumber;
    const char* text;
  };
  static constexpr Text kTexts[] = {
      {EPERM, "Operation not permitted"},
      {ENOENT, "No such file or directory"},
      {EINTR, "Interrupted system call"},
      {EIO, "Input/output error"},
      {EBADF, "Bad file descriptor"},
      {EAGAIN, "Resource temporarily unavailable"},
      {ENOMEM, "Cannot allocate memory"},
      {EACCES, "Permission denied"},
      {EBUSY, "Device or resource busy"},
      {EEXIST, "File exists"},
      {ENOTDIR, "Not a directory"},
      {EISDIR, "Is a directory"},
      {EINVAL, "Invalid argument"},
      {EMFILE, "Too many open files"},
      {EFBIG, "File too large"},
      {ENOSPC, "No space left on device"},
      {EROFS, "Read-only file system"},
      {EPIPE, "Broken pipe"},
      {ENAMETOOLONG, "File name too long"},
      {ENOTEMPTY, "Directory not empty"},
      {ELOOP, "Too many levels of symbolic links"},
      {ENOTSUP, "Operation not supported"},
      {EWOULDBLOCK, "Resource temporarily unavailable"},
  };
  for (const Text& text : kTexts) {
    if (text.errorNumber == errorNumber) return text.text;
  }
  return std::strerror(errorNumber);
}

}  // namespace merlan
