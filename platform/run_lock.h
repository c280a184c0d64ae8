#pragma once

#include <string>

namespace merlan {

// A lock file of the program's own that one run holds, exclusively, for as long as it
// runs, so that a second run can tell; no other program touches the file. It is made when
// it is missing, never through a symbolic link, and only read: a file made by another user
// serves as long as it can be read.
class RunLock {
 public:
  enum class Outcome {
    kTaken,            // this run holds the lock until Release or the end of the process
    kHeld,             // another run holds it
    kCannotOpen,       // the file could not be opened or made (error)
    kNotARegularFile,  // something else has the name: a directory, a pipe, a device
  };
  struct Result {
    Outcome outcome = Outcome::kTaken;
    int error = 0;         // the OS error number with kCannotOpen
    bool created = false;  // the file was made by this call
  };

  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() { Release(); }

  // Opens or makes the file at `path` and takes its lock without waiting.
  [[nodiscard]] Result Take(const std::string& path);
  bool held() const { return fd_ >= 0; }
  // The open lock file, for giving a file this run made to the user base's owner.
  int fd() const { return fd_; }
  // Releases the lock and closes the file; the file stays for the next run.
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace merlan
