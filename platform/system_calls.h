#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_status.h"
#include "platform/open_intent.h"

namespace merlan {

// A lock on the whole of an open file; none of them waits.
enum class FileLockOperation : std::uint8_t { kExclusive, kShared, kRelease };

// A lock on bytes of a file, held by the open file rather than by the process, so that two
// opens in one program conflict as two programs do; it never waits.
enum class RangeLockKind : std::uint8_t { kWrite, kRelease };
struct RangeLockRequest {
  RangeLockKind kind = RangeLockKind::kWrite;
  std::int64_t start = 0;
  std::int64_t length = 0;  // 0 reaches past any end the file has or will have
};

// The room on a file system, as far as this user may fill it.
struct SpaceStatus {
  std::int64_t freeBytes = 0;
  std::int64_t unit = 0;  // the bytes in which it gives out space (its fragment size)
};

// What a check of access asks for, one bit each.
enum class AccessWanted : std::uint8_t { kRead = 1 << 0, kWrite = 1 << 1, kSearch = 1 << 2 };
constexpr AccessWanted operator|(AccessWanted left, AccessWanted right) {
  return static_cast<AccessWanted>(static_cast<std::uint8_t>(left) |
                                   static_cast<std::uint8_t>(right));
}

// Every file system call of the programs goes through this table, so a test can make any
// one of them fail. Its types are the program's own; the host's calls sit behind them. A
// failed call returns -1 (nullptr for mmap) and leaves its error for LastError.
struct SystemCalls {
  // Returns the new file's descriptor. `permissions` (Unix mode bits, less the umask) are
  // those of a file the open makes.
  int (*open)(const char* path, OpenIntent intent, std::uint32_t permissions);
  // Reads at the descriptor's own offset, for input that may be a pipe.
  std::int64_t (*read)(int fd, void* buffer, std::size_t count);
  std::int64_t (*pread)(int fd, void* buffer, std::size_t count, std::int64_t offset);
  std::int64_t (*pwrite)(int fd, const void* buffer, std::size_t count, std::int64_t offset);
  int (*fstat)(int fd, FileStatus* status);
  int (*ftruncate)(int fd, std::int64_t length);
  int (*close)(int fd);
  int (*flock)(int fd, FileLockOperation operation);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  // Starts writing the file's cached bytes from `offset` for `length` back to the disk and
  // returns without waiting (sync_file_range with SYNC_FILE_RANGE_WRITE). It makes nothing
  // durable: it only leaves less for the fdatasync that follows to wait for.
  int (*startWriteBack)(int fd, std::int64_t offset, std::int64_t length);
  // Reserves disk space for the bytes from `offset` for `length` without changing the
  // file's size (Linux fallocate with FALLOC_FL_KEEP_SIZE); returns 0 or the error number
  // itself (it leaves none for LastError).
  int (*fallocate)(int fd, std::int64_t offset, std::int64_t length);
  int (*fchmod)(int fd, std::uint32_t permissions);
  int (*fchown)(int fd, FileOwner owner);
  int (*lock)(int fd, const RangeLockRequest& request);
  int (*stat)(const char* path, FileStatus* status);
  int (*statvfs)(const char* path, SpaceStatus* status);
  int (*access)(const char* path, AccessWanted wanted);
  // Maps `length` bytes of the file from `offset`, shared with the file, for reading and
  // writing.
  void* (*mmap)(std::size_t length, int fd, std::int64_t offset);
  int (*munmap)(void* address, std::size_t length);
};

SystemCalls& Sys();
// The real calls of the host.
SystemCalls HostSystemCalls();

}  // namespace merlan
