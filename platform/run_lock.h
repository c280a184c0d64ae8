#pragma once

#include <string>

#include "platform/file_status.h"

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
    kCannotLock,       // the file is open but the system refused its lock (error)
  };
  struct Result {
    Outcome outcome = Outcome::kTaken;
    int error = 0;         // the OS error number with kCannotOpen and kCannotLock
    bool created = false;  // the file was made by this call
  };

  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() { Release(); }

  // Opens or makes the file at `path` and takes its lock without waiting. Unless told to
  // make it, a missing file is taken as no run going on and left missing (held() false),
  // for a run that must leave no trace.
  [[nodiscard]] Result Take(const std::string& path, bool makeWhenMissing = true);
  bool held() const { return fd_ >= 0; }
  // Gives the lock file, once this run made it, to `owner`; returns 0 or the OS error
  // number.
  [[nodiscard]] int GiveTo(const FileOwner& owner);
  // Releases the lock and closes the file; the file stays for the next run.
  void Release();

 private:
  int fd_ = -1;
};

// Whether a run holds the lock file at `path` now, for a program that only looks: a
// missing or unreadable file means none. The look itself takes the lock for an instant.
bool RunLockHeld(const std::string& path);

}  // namespace merlan
