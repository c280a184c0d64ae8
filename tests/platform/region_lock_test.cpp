#include "platform/region_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Another process that takes a lock on the file and keeps it until the holder goes.
class LockHolder {
 public:
  // Returns only once the child has run `take`, since the parent blocks until the child writes its
  // ready byte. If `take` ends the child early, as SetLock does on failure, the read meets end of
  // file and the constructor throws.
  LockHolder(const std::string& path, const std::function<void(int fd)>& take) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its own copy of this write end, or its read on the release pipe would
      // never reach end of file when the parent closes the other copy.
      close(release[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      take(fd);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      // The parent's end closing is the sign to let go.
      while (read(release[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    // With this copy left open, a child that died before writing would leave the parent blocked in
    // the read below.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1) throw std::runtime_error("holder did not start");
    close(ready[0]);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // Closing the pipe lets the child exit, which drops its locks; waiting for that exit means they
  // are gone when the destructor returns.
  ~LockHolder() {
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// Runs only in a holder's child, because a refused lock ends the calling process. The struct is
// zeroed because the F_OFD_ commands need l_pid to be 0.
void SetLock(int fd, int command, short type, off_t start, off_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = start;
  region.l_len = length;
  if (fcntl(fd, command, &region) != 0) _exit(3);
}

class RegionLockTest : public ::testing::Test {
 protected:
  RegionLockTest() {
    testing::WriteBytes(path, std::vector<std::uint8_t>(2 * 1016, 0x55));
    fd = ::open(path.c_str(), O_RDWR);
  }
  ~RegionLockTest() override {
    Sys() = HostSystemCalls();
    ::close(fd);
  }
  // What a dosemu2 node's check of the range before its read or write finds: the type of
  // a lock that another open file holds there, or F_UNLCK.
  short SeenByANode(ByteRange range) {
    // A second open makes a separate open file description, so an F_OFD lock set through `fd`
    // counts as another's even within one process.
    const int other = ::open(path.c_str(), O_RDWR);
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = range.start;
    region.l_len = range.length;
    // Asking as a writer makes read locks conflict too. Without a conflict the call changes just
    // l_type, to F_UNLCK.
    fcntl(other, F_OFD_GETLK, &region);
    ::close(other);
    return region.l_type;
  }
  TempDir dir;
  std::string path = dir / "USERS.BBS";
  int fd = -1;
};

TEST_F(RegionLockTest, AnotherProgramsLocksAndTheirReachMakeARangeBusy) {
  using Take = std::function<void(int)>;
  const Take ofdRecord = [](int fd) { SetLock(fd, F_OFD_SETLK, F_WRLCK, 1016, 1016); };
  const Take ofdBeyondEnd = [](int fd) { SetLock(fd, F_OFD_SETLK, F_WRLCK, 5000, 10); };
  const Take classicWrite = [](int fd) { SetLock(fd, F_SETLK, F_WRLCK, 0, 1016); };
  const Take classicRead = [](int fd) { SetLock(fd, F_SETLK, F_RDLCK, 0, 1016); };
  // On a local Linux file system flock and fcntl locks do not see each other, so this case is busy
  // only if TryLockRegion looks at the flock as well.
  const Take wholeFileFlock = [](int fd) { flock(fd, LOCK_EX); };
  // DOSBox-X's mark of a file opened with a sharing mode that denies others writing.
  const Take denyWriteShare = [](int fd) { SetLock(fd, F_SETLK, F_RDLCK, 0x7FFFFFFF, 1); };
  // The file is 2032 bytes long, and the record lock covers 1016 to 2031. The range {2000, 100}
  // shares bytes 2000 to 2031 with it, while {2032, 0} starts just behind it. Length 0 reaches on
  // without limit, so that same append range does meet a lock at 5000.
  const struct {
    const char* holder;
    Take take;
    ByteRange range;
    RegionLockOutcome outcome;
  } cases[] = {
      {"a dosemu2 region lock on the record", ofdRecord, {1016, 1016}, RegionLockOutcome::kBusy},
      {"a dosemu2 region lock on part of it", ofdRecord, {2000, 100}, RegionLockOutcome::kBusy},
      {"a dosemu2 region lock on the next record",
       ofdRecord,
       {0, 1016},
       RegionLockOutcome::kLocked},
      {"a dosemu2 region lock, appending", ofdRecord, {2032, 0}, RegionLockOutcome::kLocked},
      {"a lock past the end, appending", ofdBeyondEnd, {2032, 0}, RegionLockOutcome::kBusy},
      {"a lock past the end, a record", ofdBeyondEnd, {1016, 1016}, RegionLockOutcome::kLocked},
      {"a DOSBox-X write lock", classicWrite, {0, 1016}, RegionLockOutcome::kBusy},
      {"a DOSBox-X read lock", classicRead, {512, 8}, RegionLockOutcome::kBusy},
      {"a dosemu2 node inside a read or write",
       wholeFileFlock,
       {0, 1016},
       RegionLockOutcome::kBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    LockHolder holder(path, c.take);
    const RegionLockResult result = TryLockRegion(fd, c.range);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.error, 0);
    // A range left locked would spoil a later case: with {2032, 0} still held, the next holder
    // could not lock 5000 to 5009, its child would exit and the constructor would throw.
    if (result.locked()) {
      EXPECT_EQ(UnlockRegion(fd, c.range), 0);
    }
  }
  // With every holder gone, the whole file can be had.
  EXPECT_TRUE(TryLockRegion(fd, {0, 0}).locked());
}

TEST_F(RegionLockTest, ALockSetAloneDoesNotWaitForANodesReadOrWriteInFlight) {
  LockHolder inFlight(path, [](int fd) { flock(fd, LOCK_EX); });
  EXPECT_EQ(TryLockRegion(fd, {0, 1016}).outcome, RegionLockOutcome::kBusy);
  EXPECT_TRUE(TryLockRegion(fd, {0, 1016}, RegionLockEntry::kAlone).locked());
  EXPECT_EQ(SeenByANode({0, 1016}), F_WRLCK);
}

TEST_F(RegionLockTest, ANodeSeesTheRangeLockedUntilItIsReleased) {
  ASSERT_TRUE(TryLockRegion(fd, {1016, 1016}).locked());
  EXPECT_EQ(SeenByANode({1016, 1016}), F_WRLCK);
  EXPECT_EQ(SeenByANode({1500, 1}), F_WRLCK);
  EXPECT_EQ(SeenByANode({0, 1016}), F_UNLCK);
  // The lock leaves the file's flock free for the nodes' reads and writes.
  const int other = ::open(path.c_str(), O_RDWR);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
  EXPECT_EQ(UnlockRegion(fd, {1016, 1016}), 0);
  EXPECT_EQ(SeenByANode({1016, 1016}), F_UNLCK);

  {
    ASSERT_TRUE(TryLockRegion(fd, {2032, 0}).locked());
    HeldRegion append(fd, {2032, 0});
    EXPECT_EQ(SeenByANode({1'000'000, 1016}), F_WRLCK);
  }
  EXPECT_EQ(SeenByANode({2032, 0}), F_UNLCK);
}

// Whether another open file of the same file can take its flock now.
bool FlockFree(const std::string& path) {
  const int other = ::open(path.c_str(), O_RDWR);
  const bool free = flock(other, LOCK_EX | LOCK_NB) == 0;
  ::close(other);
  return free;
}

TEST_F(RegionLockTest, ALockThatKeepsTheFlockHoldsItUntilTheRangeIsReleased) {
  {
    ASSERT_TRUE(TryLockRegion(fd, {1016, 1016}, RegionLockEntry::kKeepingFlock).locked());
    HeldRegion held(fd, {1016, 1016}, RegionLockEntry::kKeepingFlock);
    // A board that blocks on the flock around its reads and writes waits for the release.
    EXPECT_FALSE(FlockFree(path));
    EXPECT_EQ(SeenByANode({1016, 1016}), F_WRLCK);
    EXPECT_EQ(held.Release(), 0);
    EXPECT_TRUE(FlockFree(path));
    EXPECT_EQ(SeenByANode({1016, 1016}), F_UNLCK);
  }
  // Moved, the flock goes with the range it was kept for.
  {
    ASSERT_TRUE(TryLockRegion(fd, {0, 1016}, RegionLockEntry::kKeepingFlock).locked());
    HeldRegion moved;
    moved = HeldRegion(fd, {0, 1016}, RegionLockEntry::kKeepingFlock);
    EXPECT_FALSE(FlockFree(path));
  }
  EXPECT_TRUE(FlockFree(path));
  // A range that is busy keeps nothing: neither the flock nor a lock.
  {
    LockHolder node(path, [](int held) { SetLock(held, F_OFD_SETLK, F_WRLCK, 0, 1016); });
    EXPECT_EQ(TryLockRegion(fd, {0, 1016}, RegionLockEntry::kKeepingFlock).outcome,
              RegionLockOutcome::kBusy);
    EXPECT_TRUE(FlockFree(path));
  }
  // Nor does one whose flock another program holds.
  LockHolder inFlight(path, [](int held) { flock(held, LOCK_EX); });
  EXPECT_EQ(TryLockRegion(fd, {0, 1016}, RegionLockEntry::kKeepingFlock).outcome,
            RegionLockOutcome::kBusy);
  EXPECT_EQ(SeenByANode({0, 1016}), F_UNLCK);
}

// A clock that moves only when the back-off pauses.
class FakeWaiter : public Waiter {
 public:
  std::chrono::steady_clock::time_point Now() override { return now; }
  void Pause(std::chrono::nanoseconds duration) override {
    pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    now += duration;
  }
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::milliseconds> pauses;
};

// The region lock call answers with `error` for the first `times` calls.
int busyCalls = 0;
int busyError = EAGAIN;
void RefuseLocks(int times, int error) {
  busyCalls = times;
  busyError = error;
  Sys().lock = [](int fd, const RangeLockRequest& request) {
    if (request.kind == RangeLockKind::kWrite && busyCalls > 0) {
      --busyCalls;
      errno = busyError;
      return -1;
    }
    return HostSystemCalls().lock(fd, request);
  };
}

TEST_F(RegionLockTest, ABusyRangeIsTriedAgainAfterPausesThatGrow) {
  FakeWaiter waiter;
  RefuseLocks(3, EAGAIN);
  const RegionLockResult result = LockRegion(fd, {0, 1016}, BackOff{}, waiter);
  EXPECT_TRUE(result.locked());
  EXPECT_EQ(result.attempts, 4);
  EXPECT_EQ(waiter.pauses, (std::vector<std::chrono::milliseconds>{10ms, 20ms, 40ms}));
  EXPECT_EQ(result.waited, 70ms);
}

TEST_F(RegionLockTest, ARangeStillBusyWhenThePatienceIsSpentIsReportedBusy) {
  FakeWaiter waiter;
  // POSIX lets a conflicting lock fail with EACCES or EAGAIN, so both must count as busy.
  RefuseLocks(1000, EACCES);
  const RegionLockResult result = LockRegion(fd, {0, 1016}, BackOff{}, waiter);
  EXPECT_EQ(result.outcome, RegionLockOutcome::kBusy);
  // 10 + 20 + ... + 320, then 500 at most, and the last pause only up to the patience.
  EXPECT_EQ(waiter.pauses,
            (std::vector<std::chrono::milliseconds>{10ms, 20ms, 40ms, 80ms, 160ms, 320ms, 500ms,
                                                    500ms, 500ms, 500ms, 370ms}));
  // The six doubling pauses make 630 ms and the four of 500 bring it to 2630, which leaves 370 of
  // the 3 s. One more attempt follows the final pause, hence 12 attempts for 11 pauses.
  EXPECT_EQ(result.waited, 3s);
  EXPECT_EQ(result.attempts, 12);
  // Nothing was left locked.
  EXPECT_EQ(SeenByANode({0, 0}), F_UNLCK);
}

TEST_F(RegionLockTest, AFailureOfTheLockItselfEndsTheBackOffAtOnce) {
  FakeWaiter waiter;
  // Only the first call is refused, so a second try would succeed; kFailed therefore shows that
  // there was none.
  RefuseLocks(1, ENOLCK);
  const RegionLockResult result = LockRegion(fd, {0, 1016}, BackOff{}, waiter);
  EXPECT_EQ(result.outcome, RegionLockOutcome::kFailed);
  EXPECT_EQ(result.error, ENOLCK);
  EXPECT_TRUE(waiter.pauses.empty());
  // The file's flock was let go again.
  const int other = ::open(path.c_str(), O_RDWR);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

}  // namespace
}  // namespace merlan
