#pragma once

// Simulated nodes of a bulletin board that is up while the converter runs: each node is a
// process of its own, so that its flock and record locks are real against the converter's,
// and it records every operation it made so that a test can check afterwards that each one
// survived.
//
// How the nodes behave, as the public code of the boards and the emulator shows it:
// - dosemu2 runs the DOS board and wraps each of its reads and writes in a blocking
//   flock(LOCK_EX) of the file, checking the range with F_OFD_GETLK first: a range that
//   another program has locked is refused ("access denied"), and the program tries again.
//   A DOS region lock becomes a non-blocking F_OFD_SETLK, set under the same flock. Here a
//   log-on locks the caller's record, reads it, counts the call, sets the date and writes
//   it back; a sign-up locks the end of USERS.BBS, then the end of each other file in the
//   order USERSIDX.BBS, USERSXI.BBS, LASTREAD.BBS, as it appends to it.
// - EleBBS takes no lock at all. A log-on first rebuilds USERSIDX.BBS or LASTREAD.BBS when
//   it holds fewer records than USERS.BBS (a new file, the old name removed, the new file
//   renamed to it), reads the caller's whole record and only later names the caller in
//   USERON.BBS; at log-off it zeroes that record first and then writes all 1,016 bytes it
//   read at log-on back, with the call counted, and the caller's index entry with them. A
//   sign-up appends to USERS.BBS, USERSIDX.BBS and LASTREAD.BBS, each at its own end. EleBBS
//   itself writes no USERSXI.BBS record; the simulator appends one unless told not to.
//   Where its usrsup script gives a record size, EleBBS also keeps USERSELE.BBS: a log-on
//   reads the caller's record at the caller's position into the node's buffer (a read past
//   the end leaves the buffer as it was), the log-off writes the buffer back there (past
//   the end the file grows, zeros before it), and a sign-up appends the buffer at the
//   file's own end, last (tests/support/elebbs_user_base.h).
//
// How the converter runs beside them (converter_run.cpp and run_commit.cpp):
// - Run against run: an exclusive lock on its own MERLAN.LCK (RunLock, kRunLockFileName),
//   never a lock of a user file for the run; merlanls --repair takes the same.
// - On line: USERON.BBS is read before Plan, which plans nothing for a caller on line,
//   and kept open and read again right before each write in the commit.
// - Writes: the records of neighbours within 1 MiB under one region lock on their bytes
//   and the flock of USERS.BBS (each half alone when that is busy, with the back-off; a
//   user still busy is left), read again under them, the plan's ranges put on them, and
//   written. Appends lock exactly the new records of each file, each with its flock, in
//   the order USERS.BBS, USERSIDX.BBS, USERSXI.BBS, LASTREAD.BBS, look at the ends again
//   under the locks, wait while the files are out of step, open
//   anew a file whose name names another file, and write USERSXI.BBS, LASTREAD.BBS and
//   USERSIDX.BBS before USERS.BBS.
// - The simulated nodes and RegionHolder below are what tests/end_to_end/live_nodes_test
//   runs against: several nodes beside real runs, LostOperations afterwards.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/region_lock.h"

namespace merlan::testing {

// Fields of a USERS.BBS record that the board changes at each call and a merge never does.
inline constexpr std::size_t kLastDateOffset = 425;   // String[8], MM-DD-YY
inline constexpr std::size_t kCallCountOffset = 456;  // 32 bits

enum class NodeKind : std::uint8_t { kDosemu, kEleBbs };

// How a node of a DOS board keeps other programs out of what it reads and writes:
// - kRegionLocks: under dosemu2, with DOS region locks on the records it changes (above);
// - kFlockAcross: a board that takes flock(LOCK_EX) of USERS.BBS across each of its
//   operations, read to write, and in a sign-up also of each other file as it appends to
//   it, one at a time;
// - kFlockEach: under dosemu2 with no region lock of its own, so that only dosemu2's flock
//   around each single read and write is there; a sign-up appends file by file, each at
//   the end the file has under the flock of that write.
enum class DosemuLocking : std::uint8_t { kRegionLocks, kFlockAcross, kFlockEach };

// What one simulated node does.
struct NodePlan {
  NodeKind kind = NodeKind::kDosemu;
  std::int32_t node = 1;  // its number: its record in USERON.BBS is node - 1
  std::uint64_t seed = 1;
  std::int32_t operations = 20;  // at most this many calls, then the node ends
  std::int32_t signUpPercent = 20;
  // The users whose calls it takes: positions p with p % userStride == userOffset, among
  // the users there were when it started, so that nodes can keep to users of their own.
  std::int32_t userStride = 1;
  std::int32_t userOffset = 0;
  // The users there were when the test looked, if it did: a node started later may find
  // another node's sign-up already there, a user the test does not know of.
  std::int32_t knownUsers = 0;
  std::chrono::microseconds onLine{2000};   // from the end of log-on to log-off
  std::chrono::microseconds between{500};   // from one call to the next
  std::chrono::microseconds lockHeld{200};  // dosemu2: between a record's read and its write
  DosemuLocking locking = DosemuLocking::kRegionLocks;
  // A DOS board's log-on writes back the whole record it read; otherwise only the two fields
  // it changed, the call count and the last date.
  bool writesWholeRecord = true;
  // EleBBS: from reading the record to naming the caller, and from clearing the name to
  // writing the record back.
  std::chrono::microseconds unnamedBefore{0};
  std::chrono::microseconds unnamedAfter{0};
  // How long a refused read, write or lock is tried again before the node gives up.
  std::chrono::milliseconds patience{10000};
  std::string userFileDirectory;  // host directory of the four user files
  std::string userOnPath;         // USERON.BBS; empty when the node keeps none
  bool appendsUserXi = true;
  // EleBBS: USERSELE.BBS's record size; 0 when the board keeps no such file. The caller's
  // script writes the call count and the caller's position into the first 8 bytes of the
  // record at each call.
  std::size_t extensionSize = 0;
  std::string today = "12-26-26";  // the last date that a call writes
};

enum class NodeOperationKind : std::uint8_t { kLogOn, kSignUp, kRebuildIndex, kRebuildLastRead };

// One operation as the node made it; times are the monotonic clock's, in nanoseconds.
struct NodeOperation {
  NodeOperationKind kind = NodeOperationKind::kLogOn;
  std::int32_t node = 0;
  std::int32_t position = -1;    // the user's record
  std::uint32_t calls = 0;       // log-on: the call count written
  std::string name;              // the user's name
  std::int64_t start = 0;        // the first read of the operation
  std::int64_t end = 0;          // the last write
  std::int64_t waited = 0;       // in flocks, refused reads and writes and busy locks
  std::int64_t longestWait = 0;  // of one read, write or lock, tried until it went
  std::int32_t refusals = 0;     // reads, writes and locks refused
  bool completed = false;        // false when the node gave up
  bool inStep = true;            // sign-up: every file's new record at the same position
  // What the operation wrote where, for checking afterwards.
  std::int64_t usersLength = 0;  // USERS.BBS's length when the operation began
};

// A node running in a process of its own from construction on.
class SimulatedNode {
 public:
  explicit SimulatedNode(NodePlan plan);
  SimulatedNode(const SimulatedNode&) = delete;
  SimulatedNode& operator=(const SimulatedNode&) = delete;
  ~SimulatedNode();

  // Asks the node to end after the call it is in.
  void Stop();
  // Waits for the node's end; its operations, in the order it made them.
  std::vector<NodeOperation> Wait();
  // The node's exit status: 0 when it could open its files and ended as planned.
  int exitStatus() const { return exitStatus_; }

 private:
  pid_t pid_ = -1;
  int stopWrite_ = -1;
  int logFd_ = -1;
  int exitStatus_ = -1;
  bool waited_ = false;
};

// A node that holds a region lock, taken as dosemu2 takes one, until the holder goes.
class RegionHolder {
 public:
  RegionHolder(const std::string& path, ByteRange range);
  RegionHolder(const RegionHolder&) = delete;
  RegionHolder& operator=(const RegionHolder&) = delete;
  ~RegionHolder();
  void Release();

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// The user record's fields that the nodes change, for the checks.
std::uint32_t CallCount(const std::uint8_t* record);
std::string LastDate(const std::uint8_t* record);

// What of the nodes' operations the user files in `userFileDirectory` no longer show, one
// line each: a completed log-on whose call is not counted in its user's record (the calls
// of each user counted from `usersBefore`, USERS.BBS before the nodes started), or a
// completed sign-up whose four records are not all at its position. With `extensionSize`,
// also a USERSELE.BBS that does not hold one record per user, or a user whose record there
// does not hold its last call as the caller's script wrote it. Empty when every operation
// survived.
std::vector<std::string> LostOperations(const std::vector<NodeOperation>& operations,
                                        const std::vector<std::uint8_t>& usersBefore,
                                        const std::string& userFileDirectory,
                                        std::size_t extensionSize = 0);

}  // namespace merlan::testing
