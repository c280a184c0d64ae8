/*
 * Fetches file status by name or descriptor, returning failures as error numbers.
 */
#include "platform/file_status.h"

#include <cerrno>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace merlan {

int StatusOf(const std::string& path, FileStatus& status) {
  errno = 0;
  return Sys().stat(path.c_str(), &status) == 0 ? 0 : LastError();
}

int StatusOfDescriptor(int fd, FileStatus& status) {
  errno = 0;
  return Sys().fstat(fd, &status) == 0 ? 0 : LastError();
}

bool NameTaken(const std::string& path) {
  FileStatus status;
  // Success and errors such as EACCES both count as taken; only ENOENT shows the name is free.
  return StatusOf(path, status) != ENOENT;
}

}  // namespace merlan
