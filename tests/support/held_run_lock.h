#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace merlan::testing {

// The lock that a merlan run holds on its lock file, taken on an open file of its own as a
// run already going holds it, until Release or the end of the scope. The file is made
// when it is missing, as a run makes it.
class HeldRunLock {
 public:
  explicit HeldRunLock(const std::string& lockPath)
      : fd_(::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldRunLock() { Release(); }
  HeldRunLock(const HeldRunLock&) = delete;
  HeldRunLock& operator=(const HeldRunLock&) = delete;

  bool held() const { return held_; }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    held_ = false;
  }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace merlan::testing
