#include "platform/file_status.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace merlan {
namespace {

FileStatus StatusFrom(const struct stat& host) {
  FileStatus status;
  status.kind = S_ISREG(host.st_mode)   ? FileKind::kRegular
                : S_ISDIR(host.st_mode) ? FileKind::kDirectory
                                        : FileKind::kOther;
  status.size = static_cast<std::int64_t>(host.st_size);
  status.identity = {static_cast<std::uint64_t>(host.st_dev),
                     static_cast<std::uint64_t>(host.st_ino)};
  status.owner =
      FileOwner{static_cast<std::uint32_t>(host.st_uid), static_cast<std::uint32_t>(host.st_gid)};
  return status;
}

}  // namespace

int StatusOf(const std::string& path, FileStatus& status) {
  struct stat host {};
  errno = 0;
  if (Sys().stat(path.c_str(), &host) != 0) return LastError();
  status = StatusFrom(host);
  return 0;
}

int StatusOfDescriptor(int fd, FileStatus& status) {
  struct stat host {};
  errno = 0;
  if (Sys().fstat(fd, &host) != 0) return LastError();
  status = StatusFrom(host);
  return 0;
}

bool NameTaken(const std::string& path) {
  FileStatus status;
  return StatusOf(path, status) != ENOENT;
}

}  // namespace merlan
