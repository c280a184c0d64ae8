/*
 * Swaps the table behind Sys() for functions that keep their state in the one global injector and
 * pass calls on to the host. A run starts by assigning a fresh Injector and setting its mode,
 * target and error, then holds a SystemCallsGuard while the code under test works. Strike counts
 * each call and picks the one to fail; Pwrite alone also handles the short write. Afterwards
 * injected, hitOperation and hitFile tell whether and where the fault landed. Nothing here is
 * locked, so the calls must come from one thread at a time.
 */
#pragma once

// System calls that count every file operation and make one of them fail, or cut one
// write short, so that a whole program run can be interrupted at each operation in turn.

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/system_calls.h"

namespace merlan::testing {

enum class Operation {
  kOpen,
  kPread,
  kPwrite,
  kFstat,
  kFtruncate,
  kClose,
  kFlock,
  kUnlink,
  kRename,
  kFsync,
  kMmap,
  kMunmap,
  kFdatasync,
  kFallocate,
  kFchown,
  kLock,
  kStat,
  kRead,
  kFchmod,
  kStatvfs,
  kAccess,
  kStartWriteBack,
};

inline const char* NameOf(Operation operation) {
  switch (operation) {
    case Operation::kOpen:
      return "open";
    case Operation::kPread:
      return "pread";
    case Operation::kPwrite:
      return "pwrite";
    case Operation::kFstat:
      return "fstat";
    case Operation::kFtruncate:
      return "ftruncate";
    case Operation::kClose:
      return "close";
    case Operation::kFlock:
      return "flock";
    case Operation::kUnlink:
      return "unlink";
    case Operation::kRename:
      return "rename";
    case Operation::kFsync:
      return "fsync";
    case Operation::kMmap:
      return "mmap";
    case Operation::kMunmap:
      return "munmap";
    case Operation::kFdatasync:
      return "fdatasync";
    case Operation::kFallocate:
      return "fallocate";
    case Operation::kFchown:
      return "fchown";
    case Operation::kLock:
      return "fcntl";
    case Operation::kStat:
      return "stat";
    case Operation::kRead:
      return "read";
    case Operation::kFchmod:
      return "fchmod";
    case Operation::kStatvfs:
      return "statvfs";
    case Operation::kAccess:
      return "access";
    case Operation::kStartWriteBack:
      return "sync_file_range";
  }
  return "?";
}

struct OpenFile {
  std::string path;
  int flags = 0;
  // Until its first fstat, which the opening makes to learn the size.
  bool opening = true;
};

enum class Mode {
  kCount,       // no fault, only counting
  kFail,        // operation number `target` fails with `error`
  kShortWrite,  // pwrite number `target` takes half its bytes; carrying on there fails
};

// What the injected calls count and do; one run at a time.
struct Injector {
  Mode mode = Mode::kCount;
  int target = 0;
  int error = 0;

  // Counts calls of every kind together and in every mode, so a kCount run gives the range of
  // targets for a kFail run.
  int operations = 0;
  // Counts only the pwrites that Strike let through; kShortWrite numbers its target by this, not
  // by operations.
  int writes = 0;
  bool injected = false;
  bool continued = false;  // the caller went on writing where the short write stopped
  Operation hitOperation = Operation::kOpen;
  OpenFile hitFile;
  // Holds the descriptors opened through the injected open; close takes them out again, since the
  // host reuses the numbers.
  std::map<int, OpenFile> files;
  int restFd = -1;  // where the short write stopped
  off_t restOffset = 0;
  // Sees every write that reaches the disk whole.
  std::function<void(const OpenFile&, off_t, const std::uint8_t*, std::size_t)> onWrite;
};

inline Injector injector;

namespace fault_detail {

// Taken from HostSystemCalls rather than Sys(), which holds the injected calls during a run and
// would lead back here without end.
inline const SystemCalls& Host() {
  static const SystemCalls host = HostSystemCalls();
  return host;
}

// Returns a copy, so the caller's value outlives the erasing of the entry; a descriptor not opened
// through the table gives an empty path.
inline OpenFile FileOf(int fd) {
  const auto found = injector.files.find(fd);
  return found == injector.files.end() ? OpenFile{} : found->second;
}

// True when this call is the one to fail.
inline bool Strike(Operation operation, const OpenFile& file) {
  // Counting comes before the mode check and starts at 1: with target 3 the first two calls pass,
  // the third fails, and later ones pass again because the counter has moved on.
  ++injector.operations;
  if (injector.mode != Mode::kFail || injector.operations != injector.target) return false;
  injector.injected = true;
  injector.hitOperation = operation;
  injector.hitFile = file;
  // Set last, since copying the file's path above may itself change errno.
  errno = injector.error;
  return true;
}

// In kShortWrite with target 2, a second pwrite of 100 bytes at offset 4096 stores 50 and
// remembers offset 4146. If the next pwrite is on that descriptor at 4146, it fails with the
// chosen error and sets continued; otherwise it goes to the host in full.
inline ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  const OpenFile file = FileOf(fd);
  if (Strike(Operation::kPwrite, file)) return -1;
  ++injector.writes;
  if (injector.mode == Mode::kShortWrite) {
    const bool carriesOn = fd == injector.restFd && offset == injector.restOffset;
    // Cleared whatever the comparison gave, so only the very next pwrite, on whichever descriptor,
    // can count as carrying on.
    injector.restFd = -1;
    if (carriesOn) {
      injector.continued = true;
      errno = injector.error;
      return -1;
    }
    if (injector.writes == injector.target) {
      injector.injected = true;
      injector.hitOperation = Operation::kPwrite;
      injector.hitFile = file;
      // The half rounds down, so a one-byte write takes nothing and the rest begins at the same
      // offset.
      const ssize_t taken = Host().pwrite(fd, buffer, count / 2, offset);
      if (taken >= 0) {
        injector.restFd = fd;
        injector.restOffset = offset + taken;
      }
      return taken;
    }
  }
  const ssize_t written = Host().pwrite(fd, buffer, count, offset);
  if (injector.onWrite && written == static_cast<ssize_t>(count)) {
    injector.onWrite(file, offset, static_cast<const std::uint8_t*>(buffer), count);
  }
  return written;
}

}  // namespace fault_detail

inline SystemCalls InjectedCalls() {
  using fault_detail::FileOf;
  using fault_detail::Host;
  using fault_detail::Strike;
  // Starts from an empty table rather than the host's, so a call added to SystemCalls needs an
  // entry here as well.
  SystemCalls calls{};
  calls.open = [](const char* path, int flags, mode_t mode) {
    if (Strike(Operation::kOpen, {path, flags})) return -1;
    const int fd = Host().open(path, flags, mode);
    if (fd >= 0) injector.files[fd] = {path, flags};
    return fd;
  };
  calls.pread = [](int fd, void* buffer, std::size_t count, off_t offset) -> ssize_t {
    if (Strike(Operation::kPread, FileOf(fd))) return -1;
    return Host().pread(fd, buffer, count, offset);
  };
  calls.read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
    if (Strike(Operation::kRead, FileOf(fd))) return -1;
    return Host().read(fd, buffer, count);
  };
  calls.pwrite = fault_detail::Pwrite;
  calls.fstat = [](int fd, struct stat* status) {
    // Copied before the flag is cleared, so that a fault on the first fstat still records opening
    // as true.
    const OpenFile file = FileOf(fd);
    if (const auto found = injector.files.find(fd); found != injector.files.end()) {
      found->second.opening = false;
    }
    if (Strike(Operation::kFstat, file)) return -1;
    return Host().fstat(fd, status);
  };
  calls.ftruncate = [](int fd, off_t length) {
    if (Strike(Operation::kFtruncate, FileOf(fd))) return -1;
    return Host().ftruncate(fd, length);
  };
  calls.close = [](int fd) {
    const OpenFile file = FileOf(fd);
    injector.files.erase(fd);
    // The descriptor is gone even when close reports a failure.
    const int result = Host().close(fd);
    // Strike comes after the host's close so that its errno is the one the caller sees.
    if (Strike(Operation::kClose, file)) return -1;
    return result;
  };
  calls.flock = [](int fd, int operation) {
    if (Strike(Operation::kFlock, FileOf(fd))) return -1;
    return Host().flock(fd, operation);
  };
  calls.unlink = [](const char* path) {
    if (Strike(Operation::kUnlink, {path, 0})) return -1;
    return Host().unlink(path);
  };
  calls.rename = [](const char* from, const char* to) {
    if (Strike(Operation::kRename, {from, 0})) return -1;
    return Host().rename(from, to);
  };
  calls.fsync = [](int fd) {
    if (Strike(Operation::kFsync, FileOf(fd))) return -1;
    return Host().fsync(fd);
  };
  calls.fdatasync = [](int fd) {
    if (Strike(Operation::kFdatasync, FileOf(fd))) return -1;
    return Host().fdatasync(fd);
  };
  calls.startWriteBack = [](int fd, off_t offset, off_t length) {
    if (Strike(Operation::kStartWriteBack, FileOf(fd))) return -1;
    return Host().startWriteBack(fd, offset, length);
  };
  calls.fallocate = [](int fd, off_t offset, off_t length) {
    // Reports failure by returning the error number itself, where the other calls return -1 or
    // MAP_FAILED and leave it in errno.
    if (Strike(Operation::kFallocate, FileOf(fd))) return injector.error;
    return Host().fallocate(fd, offset, length);
  };
  calls.fchmod = [](int fd, mode_t mode) {
    if (Strike(Operation::kFchmod, FileOf(fd))) return -1;
    return Host().fchmod(fd, mode);
  };
  calls.fchown = [](int fd, uid_t owner, gid_t group) {
    if (Strike(Operation::kFchown, FileOf(fd))) return -1;
    return Host().fchown(fd, owner, group);
  };
  calls.lock = [](int fd, int command, struct flock* region) {
    if (Strike(Operation::kLock, FileOf(fd))) return -1;
    return Host().lock(fd, command, region);
  };
  calls.stat = [](const char* path, struct stat* status) {
    if (Strike(Operation::kStat, {path, 0})) return -1;
    return Host().stat(path, status);
  };
  calls.statvfs = [](const char* path, struct statvfs* status) {
    if (Strike(Operation::kStatvfs, {path, 0})) return -1;
    return Host().statvfs(path, status);
  };
  calls.access = [](const char* path, int mode) {
    if (Strike(Operation::kAccess, {path, 0})) return -1;
    return Host().access(path, mode);
  };
  calls.mmap = [](void* address, std::size_t length, int protection, int flags, int fd,
                  off_t offset) {
    if (Strike(Operation::kMmap, FileOf(fd))) return MAP_FAILED;
    return Host().mmap(address, length, protection, flags, fd, offset);
  };
  calls.munmap = [](void* address, std::size_t length) {
    if (Strike(Operation::kMunmap, {})) return -1;
    return Host().munmap(address, length);
  };
  return calls;
}

// Puts the host's calls back however a run ends.
class SystemCallsGuard {
 public:
  // Leaves injector as it is, so counts carry on from earlier runs unless the caller resets it.
  SystemCallsGuard() { Sys() = InjectedCalls(); }
  // Installs the host's table, not the one found on entry, so ending an inner guard would also end
  // the injection of an outer one.
  ~SystemCallsGuard() { Sys() = HostSystemCalls(); }
  SystemCallsGuard(const SystemCallsGuard&) = delete;
  SystemCallsGuard& operator=(const SystemCallsGuard&) = delete;
};

}  // namespace merlan::testing
