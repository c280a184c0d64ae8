/*
 * Holds an exclusive flock on a file for as long as its descriptor stays open. Take opens or makes
 * the file, checks its kind, locks it and only then stores the descriptor, so each earlier exit
 * closes what it opened. RunLockHeld probes the same flock through a descriptor of its own.
 */
#include "platform/run_lock.h"

#include <cerrno>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace merlan {
RunLock::Result RunLock::Take(const std::string& path, bool makeWhenMissing) {
  Release();
  Result result;
  // Made when missing, else opened as it is; never through a link, and not blocking on a
  // pipe put in its place.
  constexpr OpenIntent kIntent =
      OpenIntent::kRead | OpenIntent::kNoFollow | OpenIntent::kNonBlocking;
  errno = 0;
  int fd = Sys().open(path.c_str(), kIntent, 0);
  // Returns the default kTaken with no descriptor stored, so callers tell this case by held().
  if (fd < 0 && errno == ENOENT && !makeWhenMissing) return result;
  if (fd < 0 && errno == ENOENT) {
    errno = 0;
    fd = Sys().open(path.c_str(), kIntent | kCreateNew, 0644);
    result.created = fd >= 0;
    // Another run made it in between: open that one.
    if (fd < 0 && errno == EEXIST) {
      errno = 0;
      fd = Sys().open(path.c_str(), kIntent, 0);
    }
  }
  if (fd < 0) {
    result.outcome = Outcome::kCannotOpen;
    result.error = LastError();
    return result;
  }
  FileStatus status;
  errno = 0;
  // Asks the descriptor, not the path, so the file checked is the very one locked below.
  if (Sys().fstat(fd, &status) != 0) {
    result.outcome = Outcome::kCannotOpen;
    result.error = LastError();
    Sys().close(fd);
    return result;
  }
  if (status.kind != FileKind::kRegular) {
    result.outcome = Outcome::kNotARegularFile;
    Sys().close(fd);
    return result;
  }
  errno = 0;
  if (Sys().flock(fd, FileLockOperation::kExclusive) != 0) {
    const int error = LastError();
    result.outcome = error == EWOULDBLOCK ? Outcome::kHeld : Outcome::kCannotLock;
    if (result.outcome == Outcome::kCannotLock) result.error = error;
    Sys().close(fd);
    return result;
  }
  fd_ = fd;
  return result;
}

bool RunLockHeld(const std::string& path) {
  const int fd = Sys().open(
      path.c_str(), OpenIntent::kRead | OpenIntent::kNoFollow | OpenIntent::kNonBlocking, 0);
  if (fd < 0) return false;
  errno = 0;
  // A shared lock is refused only by an exclusive one, so two simultaneous looks don't take each
  // other for a run.
  const bool held = Sys().flock(fd, FileLockOperation::kShared) != 0 && errno == EWOULDBLOCK;
  Sys().close(fd);
  return held;
}

int RunLock::GiveTo(const FileOwner& owner) {
  return GiveDescriptorTo(fd_, owner);
}

void RunLock::Release() {
  if (fd_ < 0) return;
  // Closing the descriptor is what drops the flock.
  Sys().close(fd_);
  fd_ = -1;
}

}  // namespace merlan
