#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace merlan {

// Every file system call of the record-file layer goes through this table, so a test
// can make any one of them fail.
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, std::size_t count, off_t offset);
  int (*fstat)(int fd, struct stat* status);
  int (*ftruncate)(int fd, off_t length);
  int (*close)(int fd);
  int (*flock)(int fd, int operation);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  int (*fsync)(int fd);
  void* (*mmap)(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, std::size_t length);
};

SystemCalls& Sys();
// The real calls of the host.
SystemCalls HostSystemCalls();

}  // namespace merlan
