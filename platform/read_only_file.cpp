/*
 * Reads a regular file by offset through pread, keeping neither a buffer nor a position, so each
 * ReadAt asks the system anew. Open stores the descriptor in fd_ only once fstat has shown a
 * regular file. A move hands the descriptor on and leaves -1 behind, so one object alone closes
 * it.
 */
#include "platform/read_only_file.h"

#include <cerrno>
#include <utility>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace merlan {

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int ReadOnlyFile::Open(const std::string& path) {
  Close();
  errno = 0;
  const int fd = Sys().open(path.c_str(), OpenIntent::kRead | OpenIntent::kNonBlocking, 0);
  if (fd < 0) return LastError();
  FileStatus status;
  errno = 0;
  int error = 0;
  if (Sys().fstat(fd, &status) != 0) {
    error = LastError();
  } else if (status.kind != FileKind::kRegular) {
    error = status.kind == FileKind::kDirectory ? EISDIR : EINVAL;
  }
  if (error != 0) {
    // fd_ has not been set yet, so Close would not reach this descriptor.
    Sys().close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

int ReadOnlyFile::ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  // A read may return less than asked before the end: the rest comes with the next.
  while (got < bytes.size()) {
    errno = 0;
    // With 100 bytes wanted at offset 500 and 60 read, the next round asks for 40 at 560.
    const std::int64_t read = Sys().pread(fd_, bytes.data() + got, bytes.size() - got,
                                          offset + static_cast<std::int64_t>(got));
    if (read < 0) return LastError();
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  return 0;
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) Sys().close(std::exchange(fd_, -1));
}

}  // namespace merlan
