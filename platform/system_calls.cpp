/*
 * Fills a table of function pointers with the host's system calls and hands out one shared copy of
 * it. Callers go through Sys(), so replacing an entry there changes that call for the whole
 * process. Calls that a signal may interrupt are wrapped in Restarted; the others pass their
 * result through as it is. Failures are reported by -1 and errno, except where noted at an entry.
 */
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace merlan {
namespace {

// A call interrupted by a signal is made again rather than reported as a failure.
template <typename Call>
auto Restarted(Call call) {
  for (;;) {
    const auto result = call();
    // errno means something only after a -1, so it is not looked at otherwise.
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace

SystemCalls HostSystemCalls() {
  // Entries start out null, so a field added to SystemCalls must be filled in here before anything
  // calls it.
  SystemCalls calls{};
  calls.open = [](const char* path, int flags, mode_t mode) {
    return Restarted([&] { return ::open(path, flags, mode); });
  };
  calls.read = [](int fd, void* buffer, std::size_t count) {
    return Restarted([&] { return ::read(fd, buffer, count); });
  };
  calls.pread = [](int fd, void* buffer, std::size_t count, off_t offset) {
    return Restarted([&] { return ::pread(fd, buffer, count, offset); });
  };
  calls.pwrite = [](int fd, const void* buffer, std::size_t count, off_t offset) {
    return Restarted([&] { return ::pwrite(fd, buffer, count, offset); });
  };
  calls.fstat = [](int fd, struct stat* status) { return ::fstat(fd, status); };
  calls.ftruncate = [](int fd, off_t length) {
    return Restarted([&] { return ::ftruncate(fd, length); });
  };
  // Linux releases the descriptor even when close reports EINTR, so never retry it.
  calls.close = [](int fd) { return ::close(fd); };
  // Only EINTR is retried; the EWOULDBLOCK of a LOCK_NB request reaches the caller at once.
  calls.flock = [](int fd, int operation) {
    return Restarted([&] { return ::flock(fd, operation); });
  };
  calls.unlink = [](const char* path) { return ::unlink(path); };
  calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
  calls.fsync = [](int fd) { return Restarted([&] { return ::fsync(fd); }); };
  calls.fdatasync = [](int fd) { return Restarted([&] { return ::fdatasync(fd); }); };
  calls.startWriteBack = [](int fd, off_t offset, off_t length) {
    return Restarted([&] { return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE); });
  };
  calls.fallocate = [](int fd, off_t offset, off_t length) {
    for (;;) {
      // Has its own loop because it returns the error number instead of -1: a full disk yields
      // ENOSPC as the result, which Restarted would not recognise as a failure.
      if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  };
  calls.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
  calls.fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); };
  calls.lock = [](int fd, int command, struct flock* region) {
    return Restarted([&] { return ::fcntl(fd, command, region); });
  };
  calls.stat = [](const char* path, struct stat* status) { return ::stat(path, status); };
  calls.statvfs = [](const char* path, struct statvfs* status) {
    return Restarted([&] { return ::statvfs(path, status); });
  };
  calls.access = [](const char* path, int mode) { return ::access(path, mode); };
  // Failure is MAP_FAILED, not a null pointer.
  calls.mmap = [](void* address, std::size_t length, int protection, int flags, int fd,
                  off_t offset) { return ::mmap(address, length, protection, flags, fd, offset); };
  calls.munmap = [](void* address, std::size_t length) { return ::munmap(address, length); };
  return calls;
}

SystemCalls& Sys() {
  // Built on the first call, so it is ready even for code that runs during static initialisation.
  // The reference is mutable and unguarded: an entry must not be changed while another thread may
  // be calling through it.
  static SystemCalls calls = HostSystemCalls();
  return calls;
}

}  // namespace merlan
