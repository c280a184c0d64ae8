/*
 * Wraps the host's system-call table so that every replaced call first passes through one shared
 * `injector`. A test resets `injector`, sets its mode, target and error, and holds a
 * SystemCallsGuard for the length of the run, which puts the wrapped table behind Sys(). Strike
 * numbers the calls and picks the one to fail, Pwrite handles short writes as well, and open and
 * close keep the map that lets a fault be reported by path. After the run `injected` tells whether
 * the target was reached, and `hitOperation` and `hitFile` tell where. The state is global and has
 * no lock, so the calls must not come from several threads at once.
 */
#pragma once

// System calls that count every file operation and make one of them fail, or cut one
// write short, so that a whole program run can be interrupted at each operation in turn.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/system_calls.h"

namespace merlan::testing {

// Serves only to report which call was hit, so the order of the values has no meaning. A new value
// needs its case in NameOf, or it is reported as "?".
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
      // The names are those of the host's calls, not of the table's entries: `lock` shows as
      // fcntl, and `startWriteBack` as sync_file_range.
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

// Calls that take a path instead of a descriptor fill in only the path, or for open the intent
// too.
struct OpenFile {
  std::string path;
  OpenIntent intent{};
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
  // Operations and writes are numbered from 1, so the default 0 matches none.
  int target = 0;
  int error = 0;

  // Goes up in every mode, so a kCount run tells how many targets a later kFail run has.
  int operations = 0;
  // Writes that Strike let through, including the one cut short and a refused attempt to carry on.
  int writes = 0;
  bool injected = false;
  bool continued = false;  // the caller went on writing where the short write stopped
  Operation hitOperation = Operation::kOpen;
  OpenFile hitFile;
  // Descriptors opened through the injected calls and not yet closed; any other is reported with
  // an empty path.
  std::map<int, OpenFile> files;
  int restFd = -1;  // where the short write stopped
  std::int64_t restOffset = 0;
  // Sees every write that reaches the disk whole.
  std::function<void(const OpenFile&, std::int64_t, const std::uint8_t*, std::size_t)> onWrite;
};

// Global because the lambdas in the table capture nothing and have no other place for state;
// inline so that all sources including this header share one object.
inline Injector injector;

namespace fault_detail {

// Asks HostSystemCalls and not Sys(): while a guard lives, Sys() holds the injected calls, which
// would then call themselves without end.
inline const SystemCalls& Host() {
  static const SystemCalls host = HostSystemCalls();
  return host;
}

// Returns a copy, so it stays valid after close erases the entry.
inline OpenFile FileOf(int fd) {
  const auto found = injector.files.find(fd);
  return found == injector.files.end() ? OpenFile{} : found->second;
}

// True when this call is the one to fail.
inline bool Strike(Operation operation, const OpenFile& file) {
  // Counted before the comparison: with target 3, two calls pass, the third fails and the later
  // ones pass again.
  ++injector.operations;
  if (injector.mode != Mode::kFail || injector.operations != injector.target) return false;
  injector.injected = true;
  injector.hitOperation = operation;
  injector.hitFile = file;
  // Set last, so that copying the file's details cannot disturb it; the caller has to return at
  // once for the same reason.
  errno = injector.error;
  return true;
}

inline std::int64_t Pwrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  const OpenFile file = FileOf(fd);
  if (Strike(Operation::kPwrite, file)) return -1;
  ++injector.writes;
  if (injector.mode == Mode::kShortWrite) {
    // Say a write of 100 bytes at offset 0 was cut to 50: the next write on that descriptor at
    // offset 50 is the caller carrying on, and it fails with `error`.
    const bool carriesOn = fd == injector.restFd && offset == injector.restOffset;
    // Forgotten at the next write wherever it goes, so only the write right after the short one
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
      // The half is really written, so the file is left as a partial write leaves it. A count of 1
      // is cut to 0 bytes. This path returns without telling `onWrite`.
      const std::int64_t taken = Host().pwrite(fd, buffer, count / 2, offset);
      if (taken >= 0) {
        injector.restFd = fd;
        injector.restOffset = offset + taken;
      }
      return taken;
    }
  }
  const std::int64_t written = Host().pwrite(fd, buffer, count, offset);
  if (injector.onWrite && written == static_cast<std::int64_t>(count)) {
    injector.onWrite(file, offset, static_cast<const std::uint8_t*>(buffer), count);
  }
  return written;
}

}  // namespace fault_detail

inline SystemCalls InjectedCalls() {
  using fault_detail::FileOf;
  using fault_detail::Host;
  using fault_detail::Strike;
  SystemCalls calls{};
  calls.open = [](const char* path, OpenIntent intent, std::uint32_t permissions) {
    // Struck before the host is asked, so a failed open neither creates nor empties the file.
    if (Strike(Operation::kOpen, {path, intent})) return -1;
    const int fd = Host().open(path, intent, permissions);
    // A reused descriptor number gets a fresh entry, with `opening` true again.
    if (fd >= 0) injector.files[fd] = {path, intent};
    return fd;
  };
  calls.pread = [](int fd, void* buffer, std::size_t count, std::int64_t offset) -> std::int64_t {
    if (Strike(Operation::kPread, FileOf(fd))) return -1;
    return Host().pread(fd, buffer, count, offset);
  };
  calls.read = [](int fd, void* buffer, std::size_t count) -> std::int64_t {
    if (Strike(Operation::kRead, FileOf(fd))) return -1;
    return Host().read(fd, buffer, count);
  };
  calls.pwrite = fault_detail::Pwrite;
  calls.fstat = [](int fd, FileStatus* status) {
    // Copied before the flag is cleared, so a fault in the first fstat is still reported with
    // `opening` true.
    const OpenFile file = FileOf(fd);
    if (const auto found = injector.files.find(fd); found != injector.files.end()) {
      found->second.opening = false;
    }
    if (Strike(Operation::kFstat, file)) return -1;
    return Host().fstat(fd, status);
  };
  calls.ftruncate = [](int fd, std::int64_t length) {
    if (Strike(Operation::kFtruncate, FileOf(fd))) return -1;
    return Host().ftruncate(fd, length);
  };
  calls.close = [](int fd) {
    const OpenFile file = FileOf(fd);
    injector.files.erase(fd);
    // The descriptor is gone even when close reports a failure.
    const int result = Host().close(fd);
    if (Strike(Operation::kClose, file)) return -1;
    return result;
  };
  calls.flock = [](int fd, FileLockOperation operation) {
    if (Strike(Operation::kFlock, FileOf(fd))) return -1;
    return Host().flock(fd, operation);
  };
  calls.unlink = [](const char* path) {
    if (Strike(Operation::kUnlink, {path})) return -1;
    return Host().unlink(path);
  };
  calls.rename = [](const char* from, const char* to) {
    // Only the old name is reported, and descriptors already open under it keep it in `files`
    // after the rename.
    if (Strike(Operation::kRename, {from})) return -1;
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
  calls.startWriteBack = [](int fd, std::int64_t offset, std::int64_t length) {
    if (Strike(Operation::kStartWriteBack, FileOf(fd))) return -1;
    return Host().startWriteBack(fd, offset, length);
  };
  calls.fallocate = [](int fd, std::int64_t offset, std::int64_t length) {
    // Unlike the other calls, this one hands back the error number itself, as posix_fallocate
    // does, and not -1.
    if (Strike(Operation::kFallocate, FileOf(fd))) return injector.error;
    return Host().fallocate(fd, offset, length);
  };
  calls.fchmod = [](int fd, std::uint32_t permissions) {
    if (Strike(Operation::kFchmod, FileOf(fd))) return -1;
    return Host().fchmod(fd, permissions);
  };
  calls.fchown = [](int fd, FileOwner owner) {
    if (Strike(Operation::kFchown, FileOf(fd))) return -1;
    return Host().fchown(fd, owner);
  };
  calls.lock = [](int fd, const RangeLockRequest& request) {
    if (Strike(Operation::kLock, FileOf(fd))) return -1;
    return Host().lock(fd, request);
  };
  calls.stat = [](const char* path, FileStatus* status) {
    if (Strike(Operation::kStat, {path})) return -1;
    return Host().stat(path, status);
  };
  calls.statvfs = [](const char* path, SpaceStatus* status) {
    if (Strike(Operation::kStatvfs, {path})) return -1;
    return Host().statvfs(path, status);
  };
  calls.access = [](const char* path, AccessWanted wanted) {
    if (Strike(Operation::kAccess, {path})) return -1;
    return Host().access(path, wanted);
  };
  calls.mmap = [](std::size_t length, int fd, std::int64_t offset) -> void* {
    // Failure is a null pointer in this table, not the MAP_FAILED of the system's mmap.
    if (Strike(Operation::kMmap, FileOf(fd))) return nullptr;
    return Host().mmap(length, fd, offset);
  };
  calls.munmap = [](void* address, std::size_t length) {
    // An address leads to no entry in `files`, so a fault here is reported without a path.
    if (Strike(Operation::kMunmap, {})) return -1;
    return Host().munmap(address, length);
  };
  return calls;
}

// Puts the host's calls back however a run ends.
class SystemCallsGuard {
 public:
  // Leaves `injector` alone: its counts and target must be reset separately before each run.
  SystemCallsGuard() { Sys() = InjectedCalls(); }
  // Puts in the host's table, not the one found at the start, so the end of an inner guard would
  // also end the injection of an outer one.
  ~SystemCallsGuard() { Sys() = HostSystemCalls(); }
  SystemCallsGuard(const SystemCallsGuard&) = delete;
  SystemCallsGuard& operator=(const SystemCallsGuard&) = delete;
};

}  // namespace merlan::testing
