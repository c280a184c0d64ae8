/*
 * Sets and releases locks on byte ranges of an open file, optionally under that file's flock.
 * LockRegion repeats TryLockRegion while the outcome is kBusy, and HeldRegion gives the range back
 * through UnlockRegion. The descriptor stays the caller's: nothing here closes it, so it must stay
 * open until the range is released.
 */
#include "platform/region_lock.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace merlan {
namespace {

// Splits a lock held elsewhere, which LockRegion tries again, from a real failure, which ends its
// loop.
bool Conflicts(int error) {
  return error == EAGAIN || error == EACCES || error == EWOULDBLOCK;
}

RangeLockRequest Region(RangeLockKind kind, ByteRange range) {
  return {kind, range.start, range.length};
}

}  // namespace

RegionLockResult TryLockRegion(int fd, ByteRange range, RegionLockEntry entry) {
  RegionLockResult result;
  const bool underFlock = entry != RegionLockEntry::kAlone;
  const bool keepFlock = entry == RegionLockEntry::kKeepingFlock;
  // A dosemu2 node holds the file's flock from its check of a range to the end of its read
  // or write there; taking it first keeps the lock out of that span. Not waiting for it.
  errno = 0;
  if (underFlock && Sys().flock(fd, FileLockOperation::kExclusive) != 0) {
    const int error = LastError();
    result.outcome = Conflicts(error) ? RegionLockOutcome::kBusy : RegionLockOutcome::kFailed;
    if (result.outcome == RegionLockOutcome::kFailed) result.error = error;
    return result;
  }
  errno = 0;
  if (Sys().lock(fd, Region(RangeLockKind::kWrite, range)) != 0) {
    const int error = LastError();
    result.outcome = Conflicts(error) ? RegionLockOutcome::kBusy : RegionLockOutcome::kFailed;
    if (result.outcome == RegionLockOutcome::kFailed) result.error = error;
  }
  // A busy or failed range falls through, so the flock is kept only together with a locked range.
  if (keepFlock && result.locked()) return result;
  errno = 0;
  if (underFlock && Sys().flock(fd, FileLockOperation::kRelease) != 0) {
    // A flock left behind would stop every dosemu2 node at its next read or write.
    result.error = LastError();
    // Keeps kFailed from leaving the range locked; the flock's error is the one reported.
    if (result.locked()) UnlockRegion(fd, range);
    result.outcome = RegionLockOutcome::kFailed;
  }
  return result;
}

int UnlockRegion(int fd, ByteRange range) {
  errno = 0;
  return Sys().lock(fd, Region(RangeLockKind::kRelease, range)) == 0 ? 0 : LastError();
}

RegionLockResult LockRegion(int fd, ByteRange range, const BackOff& backOff, Waiter& waiter,
                            RegionLockEntry entry) {
  const auto start = waiter.Now();
  std::chrono::nanoseconds pause = backOff.firstPause;
  for (int attempt = 1;; ++attempt) {
    RegionLockResult result = TryLockRegion(fd, range, entry);
    result.attempts = attempt;
    const std::chrono::nanoseconds elapsed = waiter.Now() - start;
    result.waited = elapsed;
    if (result.outcome != RegionLockOutcome::kBusy || elapsed >= backOff.patience) return result;
    // With the default back-off and instant tries, the pauses are 10, 20, 40, 80, 160, 320, four
    // of 500 and a last one cut to 370 ms; the twelfth try, at 3 s, is the final one.
    waiter.Pause(std::min(pause, backOff.patience - elapsed));
    pause = std::min(pause * 2, backOff.longestPause);
  }
}

HeldRegion& HeldRegion::operator=(HeldRegion&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    range_ = other.range_;
    flock_ = other.flock_;
    other.fd_ = -1;
  }
  return *this;
}

int HeldRegion::Release() {
  if (fd_ < 0) return 0;
  int error = UnlockRegion(fd_, range_);
  errno = 0;
  // The flock call stands before the test of `error`, so the flock is released even when the
  // range's unlock failed; the first error wins.
  if (flock_ && Sys().flock(fd_, FileLockOperation::kRelease) != 0 && error == 0) {
    error = LastError();
  }
  fd_ = -1;
  return error;
}

}  // namespace merlan
