#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fatal_error.h"
#include "platform/system_calls.h"

namespace merlan {

int LastError() {
  return errno != 0 ? errno : EIO;
}

int OpenDescriptor(const std::string& path, int flags, int& fd, std::int64_t& size, mode_t mode,
                   bool refuseDirectory) {
  errno = 0;
  const int opened = Sys().open(path.c_str(), flags | O_CLOEXEC, mode);
  if (opened < 0) return LastError();
  struct stat status {};
  if (Sys().fstat(opened, &status) != 0) {
    const int error = LastError();
    Sys().close(opened);
    // Only an exclusive creation knows that the file is its own to take back.
    if ((flags & O_EXCL) != 0) Sys().unlink(path.c_str());
    return error;
  }
  // Read-only, a directory opens; it is no file of records all the same.
  if (refuseDirectory && S_ISDIR(status.st_mode)) {
    Sys().close(opened);
    return EISDIR;
  }
  fd = opened;
  size = status.st_size;
  return 0;
}

int GiveDescriptorTo(int fd, const FileOwner& owner) {
  errno = 0;
  return Sys().fchown(fd, static_cast<uid_t>(owner.user), static_cast<gid_t>(owner.group)) == 0
             ? 0
             : LastError();
}

void WriteAllAt(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t offset,
                const std::string& path) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t written = Sys().pwrite(fd, bytes + done, count - done,
                                         static_cast<off_t>(offset + static_cast<off_t>(done)));
    if (written < 0) ThrowFileError(LastError(), "cannot write", path);
    if (written == 0) throw FatalError(kErrorShortWrite, "short write to " + path);
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace merlan
