/*
 * Opens, hands over and writes descriptors through the system-call table. Callers clear errno
 * before a call so that LastError cannot pick up an older error.
 */
#include "platform/file_descriptor.h"

#include <cerrno>

#include "platform/fatal_error.h"
#include "platform/system_calls.h"

namespace merlan {

int LastError() {
  // Zero means success to the callers, so a failed call that set no errno must still give a
  // number.
  return errno != 0 ? errno : EIO;
}

int OpenDescriptor(const std::string& path, OpenIntent intent, int& fd, std::int64_t& size,
                   std::uint32_t permissions, bool refuseDirectory) {
  errno = 0;
  const int opened = Sys().open(path.c_str(), intent, permissions);
  if (opened < 0) return LastError();
  FileStatus status;
  if (Sys().fstat(opened, &status) != 0) {
    const int error = LastError();
    Sys().close(opened);
    // Only an exclusive creation knows that the file is its own to take back.
    if (Asks(intent, OpenIntent::kExclusive)) Sys().unlink(path.c_str());
    return error;
  }
  // Read-only, a directory opens; it is no file of records all the same.
  if (refuseDirectory && status.kind == FileKind::kDirectory) {
    Sys().close(opened);
    return EISDIR;
  }
  // The outputs are set only here, so on an error the caller's values are untouched and no
  // descriptor is left open.
  fd = opened;
  size = status.size;
  return 0;
}

int GiveDescriptorTo(int fd, const FileOwner& owner) {
  errno = 0;
  return Sys().fchown(fd, owner) == 0 ? 0 : LastError();
}

void WriteAllAt(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t offset,
                const std::string& path) {
  std::size_t done = 0;
  while (done < count) {
    // A write may take only part: if 60 of 100 bytes at offset 500 are taken, the next call writes
    // 40 at 560.
    const std::int64_t written =
        Sys().pwrite(fd, bytes + done, count - done, offset + static_cast<std::int64_t>(done));
    if (written < 0) ThrowFileError(LastError(), "cannot write", path);
    if (written == 0) throw FatalError(kErrorShortWrite, "short write to " + path);
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace merlan
