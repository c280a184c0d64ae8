#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>

namespace merlan {

// Every file system call of the programs goes through this table, so a test can make any
// one of them fail.
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  // Reads at the descriptor's own offset, for input that may be a pipe.
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, std::size_t count, off_t offset);
  int (*fstat)(int fd, struct stat* status);
  int (*ftruncate)(int fd, off_t length);
  int (*close)(int fd);
  int (*flock)(int fd, int operation);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  // Starts writing the file's cached bytes from `offset` for `length` back to the disk and
  // returns without waiting (sync_file_range with SYNC_FILE_RANGE_WRITE). It makes nothing
  // durable: it only leaves less for the fdatasync that follows to wait for.
  int (*startWriteBack)(int fd, off_t offset, off_t length);
  // Reserves disk space for the bytes from `offset` for `length` without changing the
  // file's size (Linux fallocate with FALLOC_FL_KEEP_SIZE); returns 0 or the error number
  // itself (it does not set errno).
  int (*fallocate)(int fd, off_t offset, off_t length);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  // File-record locks (F_OFD_SETLK, F_OFD_GETLK and the classic F_SETLK family).
  int (*lock)(int fd, int command, struct flock* region);
  int (*stat)(const char* path, struct stat* status);
  int (*statvfs)(const char* path, struct statvfs* status);
  int (*access)(const char* path, int mode);
  void* (*mmap)(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, std::size_t length);
};

SystemCalls& Sys();
// The real calls of the host.
SystemCalls HostSystemCalls();

}  // namespace merlan
