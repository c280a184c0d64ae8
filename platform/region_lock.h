#pragma once

#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace merlan {

// Bytes of a file as a region lock names them. A length of 0 reaches from the start past
// any end the file has or will have, as the lock of an append does.
struct ByteRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
};

enum class RegionLockOutcome : std::uint8_t {
  kLocked,  // the range is this open file's until it is released
  kBusy,    // another program holds a lock on part of it, or is inside a read or write
  kFailed,  // the system refused the lock itself (error)
};

struct RegionLockResult {
  RegionLockOutcome outcome = RegionLockOutcome::kLocked;
  int error = 0;                       // the OS error number with kFailed
  int attempts = 1;                    // how many times the lock was tried
  std::chrono::nanoseconds waited{0};  // from the first try to the outcome
  bool locked() const { return outcome == RegionLockOutcome::kLocked; }
};

// How a region lock is set: under the file's flock, as dosemu2 sets its own, so that it
// never falls between a node's check of a range and its read or write there; the same,
// with the flock kept until the range is released, so that a board that takes flock
// around its reads and writes (dosemu2) or across each of its operations waits for the
// run's read-modify-write there; or alone, at half the system calls, when a node's read or
// write in flight may overlap the first write.
enum class RegionLockEntry : std::uint8_t { kUnderFlock, kKeepingFlock, kAlone };

// Takes a write lock on exactly `range` of the open file the way a DOS program's region
// lock (INT 21h function 5Ch) comes out under dosemu2, so that its nodes see it and refuse
// their reads and writes there with "access denied": an open-file-description lock
// (F_OFD_SETLK). DOSBox-X's classic record locks conflict with it as well; so does the
// one-byte lock at offset 0x7FFFFFFF by which DOSBox-X marks a file opened with a sharing
// mode that denies others, which a lock of length 0 reaches. Never waits. The flock is
// released again (with kKeepingFlock only when the range is not locked), so the file must
// hold none of this program's own.
RegionLockResult TryLockRegion(int fd, ByteRange range,
                               RegionLockEntry entry = RegionLockEntry::kUnderFlock);

// Releases a range that TryLockRegion took; returns 0 or the OS error number. Closing the
// file releases every range as well.
int UnlockRegion(int fd, ByteRange range);

// How long a busy range is tried again: after a pause of `firstPause`, doubled each time
// up to `longestPause`, until `patience` has passed since the first try.
struct BackOff {
  std::chrono::nanoseconds firstPause = std::chrono::milliseconds(10);
  std::chrono::nanoseconds longestPause = std::chrono::milliseconds(500);
  std::chrono::nanoseconds patience = std::chrono::seconds(3);
};

// TryLockRegion, tried again after each pause of the back-off while the range is busy;
// kBusy once the patience is spent. A failure of the lock itself ends it at once.
RegionLockResult LockRegion(int fd, ByteRange range, const BackOff& backOff, Waiter& waiter,
                            RegionLockEntry entry = RegionLockEntry::kUnderFlock);

// A range held until the object goes: for the instant of a write. With kKeepingFlock, the
// file's flock that its lock kept goes with it.
class HeldRegion {
 public:
  HeldRegion() = default;
  HeldRegion(int fd, ByteRange range, RegionLockEntry entry = RegionLockEntry::kUnderFlock)
      : fd_(fd), range_(range), flock_(entry == RegionLockEntry::kKeepingFlock) {}
  HeldRegion(const HeldRegion&) = delete;
  HeldRegion& operator=(const HeldRegion&) = delete;
  HeldRegion(HeldRegion&& other) noexcept
      : fd_(other.fd_), range_(other.range_), flock_(other.flock_) {
    other.fd_ = -1;
  }
  HeldRegion& operator=(HeldRegion&& other) noexcept;
  ~HeldRegion() { Release(); }

  bool held() const { return fd_ >= 0; }
  // Releases the range now; returns 0 or the OS error number.
  int Release();

 private:
  int fd_ = -1;
  ByteRange range_;
  bool flock_ = false;
};

}  // namespace merlan
