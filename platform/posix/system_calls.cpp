/*
 * Fills a table with the host's file operations, which other platform code reaches through Sys().
 * The entries translate the program's own terms, such as OpenIntent, FileStatus and
 * FileLockOperation, into host flags and structures and back. Most report a failure as -1 with
 * errno set; fallocate returns the error number itself, and mmap returns null. Calls that a signal
 * may interrupt are wrapped in Restarted.
 */
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/record_file.h"

namespace merlan {
namespace {

// A call interrupted by a signal is made again rather than reported as a failure.
template <typename Call>
auto Restarted(Call call) {
  for (;;) {
    const auto result = call();
    // The result is tested first, because errno means something only after a -1.
    if (result != -1 || errno != EINTR) return result;
  }
}

int HostFlags(OpenIntent intent) {
  // Close-on-exec is set by the open itself, so a program started by another thread in between
  // cannot inherit the descriptor.
  int flags = O_CLOEXEC;
  // Both bits are tested before kWrite alone: kReadWrite contains kWrite, so the other order would
  // open it write-only. An intent with neither bit opens for reading.
  if (Asks(intent, OpenIntent::kReadWrite)) {
    flags |= O_RDWR;
  } else if (Asks(intent, OpenIntent::kWrite)) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  const struct {
    OpenIntent part;
    int flag;
  } parts[] = {
      {OpenIntent::kCreate, O_CREAT},         {OpenIntent::kExclusive, O_EXCL},
      {OpenIntent::kTruncate, O_TRUNC},       {OpenIntent::kAppend, O_APPEND},
      {OpenIntent::kNoFollow, O_NOFOLLOW},    {OpenIntent::kDirectory, O_DIRECTORY},
      {OpenIntent::kNonBlocking, O_NONBLOCK},
  };
  for (const auto& part : parts) {
    // kReadWrite with kCreateNew, for instance, ends as O_CLOEXEC | O_RDWR | O_CREAT | O_EXCL.
    if (Asks(intent, part.part)) flags |= part.flag;
  }
  return flags;
}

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
  // The mask keeps the permission, set-ID and sticky bits and drops the file type.
  status.permissions = static_cast<std::uint32_t>(host.st_mode & 07777);
  // st_blocks counts 512-byte units, whatever the file system's block.
  status.allocatedBytes = static_cast<std::int64_t>(host.st_blocks) * 512;
  // At least 1, because RecordFile::HoldsSpacePastEnd divides by it.
  status.blockSize = std::max<std::int64_t>(1, host.st_blksize);
  return status;
}

int HostLockOperation(FileLockOperation operation) {
  switch (operation) {
    case FileLockOperation::kExclusive:
      // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK, which
      // RecordFile::TryLockExclusive looks for; without it the call would wait.
      return LOCK_EX | LOCK_NB;
    case FileLockOperation::kShared:
      return LOCK_SH | LOCK_NB;
    case FileLockOperation::kRelease:
      break;
  }
  return LOCK_UN;
}

int HostAccess(AccessWanted wanted) {
  const auto bits = static_cast<std::uint8_t>(wanted);
  // With no bit set the mode stays 0, which is F_OK and asks only whether the file is there.
  int mode = 0;
  if ((bits & static_cast<std::uint8_t>(AccessWanted::kRead)) != 0) mode |= R_OK;
  if ((bits & static_cast<std::uint8_t>(AccessWanted::kWrite)) != 0) mode |= W_OK;
  if ((bits & static_cast<std::uint8_t>(AccessWanted::kSearch)) != 0) mode |= X_OK;
  return mode;
}

}  // namespace

SystemCalls HostSystemCalls() {
  SystemCalls calls{};
  calls.open = [](const char* path, OpenIntent intent, std::uint32_t permissions) {
    return Restarted(
        [&] { return ::open(path, HostFlags(intent), static_cast<mode_t>(permissions)); });
  };
  calls.read = [](int fd, void* buffer, std::size_t count) -> std::int64_t {
    return Restarted([&] { return ::read(fd, buffer, count); });
  };
  calls.pread = [](int fd, void* buffer, std::size_t count, std::int64_t offset) -> std::int64_t {
    return Restarted([&] { return ::pread(fd, buffer, count, static_cast<off_t>(offset)); });
  };
  calls.pwrite = [](int fd, const void* buffer, std::size_t count,
                    std::int64_t offset) -> std::int64_t {
    return Restarted([&] { return ::pwrite(fd, buffer, count, static_cast<off_t>(offset)); });
  };
  calls.fstat = [](int fd, FileStatus* status) {
    struct stat host {};
    if (::fstat(fd, &host) != 0) return -1;
    *status = StatusFrom(host);
    return 0;
  };
  calls.ftruncate = [](int fd, std::int64_t length) {
    return Restarted([&] { return ::ftruncate(fd, static_cast<off_t>(length)); });
  };
  // Linux releases the descriptor even when close reports EINTR, so never retry it.
  calls.close = [](int fd) { return ::close(fd); };
  calls.flock = [](int fd, FileLockOperation operation) {
    return Restarted([&] { return ::flock(fd, HostLockOperation(operation)); });
  };
  calls.unlink = [](const char* path) { return ::unlink(path); };
  calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
  calls.fsync = [](int fd) { return Restarted([&] { return ::fsync(fd); }); };
  calls.fdatasync = [](int fd) { return Restarted([&] { return ::fdatasync(fd); }); };
  calls.startWriteBack = [](int fd, std::int64_t offset, std::int64_t length) {
    // This only starts the writing of the range's dirty pages. It does not wait for them, so
    // durability still needs fdatasync or fsync.
    return Restarted([&] {
      return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                               SYNC_FILE_RANGE_WRITE);
    });
  };
  calls.fallocate = [](int fd, std::int64_t offset, std::int64_t length) {
    for (;;) {
      // FALLOC_FL_KEEP_SIZE reserves blocks without changing the length, so the size still tells
      // where the data ends.
      if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                      static_cast<off_t>(length)) == 0) {
        return 0;
      }
      // The error number is the result here, not -1, so the repeat after EINTR is written out
      // instead of using Restarted.
      if (errno != EINTR) return errno;
    }
  };
  calls.fchmod = [](int fd, std::uint32_t permissions) {
    return ::fchmod(fd, static_cast<mode_t>(permissions));
  };
  calls.fchown = [](int fd, FileOwner owner) {
    return ::fchown(fd, static_cast<uid_t>(owner.user), static_cast<gid_t>(owner.group));
  };
  // An open-file-description lock (F_OFD_SETLK), the kind dosemu2 gives a DOS region lock.
  calls.lock = [](int fd, const RangeLockRequest& request) {
    // The braces also zero l_pid, which F_OFD_SETLK requires. The lock belongs to the open file
    // description, so closing another descriptor opened separately on the same file does not drop
    // it.
    struct flock region {};
    // Every kind but kWrite releases the range. A range locked elsewhere makes the call fail
    // rather than wait.
    region.l_type = request.kind == RangeLockKind::kWrite ? F_WRLCK : F_UNLCK;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(request.start);
    region.l_len = static_cast<off_t>(request.length);
    return Restarted([&] { return ::fcntl(fd, F_OFD_SETLK, &region); });
  };
  calls.stat = [](const char* path, FileStatus* status) {
    struct stat host {};
    if (::stat(path, &host) != 0) return -1;
    *status = StatusFrom(host);
    return 0;
  };
  calls.statvfs = [](const char* path, SpaceStatus* status) {
    struct statvfs host {};
    if (Restarted([&] { return ::statvfs(path, &host); }) != 0) return -1;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 give 4096000 bytes.
    status->freeBytes =
        static_cast<std::int64_t>(host.f_bavail) * static_cast<std::int64_t>(host.f_frsize);
    status->unit = static_cast<std::int64_t>(host.f_frsize);
    return 0;
  };
  calls.access = [](const char* path, AccessWanted wanted) {
    return ::access(path, HostAccess(wanted));
  };
  calls.mmap = [](std::size_t length, int fd, std::int64_t offset) -> void* {
    void* mapped =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
    // MAP_FAILED is not a null pointer; it becomes one here because RecordFile::MapShared tests
    // for null.
    return mapped == MAP_FAILED ? nullptr : mapped;
  };
  calls.munmap = [](void* address, std::size_t length) { return ::munmap(address, length); };
  return calls;
}

bool ReplacesOpenFiles() {
  // A rename onto a name that is open elsewhere succeeds here, and the old file lives on until its
  // last descriptor is closed.
  return true;
}

SystemCalls& Sys() {
  // Built at the first call and handed out by reference, so an entry changed by one caller is
  // changed for all. HostSystemCalls returns a fresh table instead.
  static SystemCalls calls = HostSystemCalls();
  return calls;
}

}  // namespace merlan
