#include "converter/user_base.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/fatal_error.h"
#include "platform/system_calls.h"
#include "tests/support/fatal_error_of.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::FatalErrorOf;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// `count` records of `size` bytes, each byte telling its record and offset apart.
Bytes Records(std::size_t count, std::size_t size, std::uint8_t seed) {
  Bytes bytes(count * size);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i / size * 31 + i % 251);
  return bytes;
}

Bytes Slice(const Bytes& bytes, std::size_t record, std::size_t size) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(record * size),
          bytes.begin() + static_cast<std::ptrdiff_t>((record + 1) * size)};
}

RaUserRecord SampleUser() {
  RaUserRecord user;
  user.SetName("Anna Bell");
  user.SetHandle("Anna Bell");
  user.SetSecurity(20);
  user.bytes[1015] = 0xEE;
  return user;
}

// Puts the host's calls back however the test ends.
class SystemCallsGuard {
 public:
  SystemCallsGuard() : saved_(Sys()) {}
  ~SystemCallsGuard() { Sys() = saved_; }
  SystemCallsGuard(const SystemCallsGuard&) = delete;
  SystemCallsGuard& operator=(const SystemCallsGuard&) = delete;

 private:
  SystemCalls saved_;
};

// The injected faults: the pwrite numbered `failingWrite` (from 1) fails with
// `writeError`, or when `partial` writes half of its bytes and the next one fails; the
// ftruncate numbered `failingTruncate` fails with EIO.
struct Faults {
  int failingWrite = 0;
  int writeError = 0;
  bool partial = false;
  int failingTruncate = 0;
  int writes = 0;
  int truncates = 0;
  std::vector<std::string> writtenPaths{};
};
Faults faults;

std::string PathOf(int fd) {
  char target[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// A partial write takes half of the bytes, and the call that carries on fails.
ssize_t FaultyPwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  ++faults.writes;
  faults.writtenPaths.push_back(PathOf(fd));
  const int failing = faults.failingWrite + (faults.partial ? 1 : 0);
  if (faults.failingWrite == 0 || faults.writes < faults.failingWrite || faults.writes > failing) {
    return HostSystemCalls().pwrite(fd, buffer, count, offset);
  }
  if (faults.writes < failing) return HostSystemCalls().pwrite(fd, buffer, count / 2, offset);
  errno = faults.writeError;
  return -1;
}

int FaultyFtruncate(int fd, off_t length) {
  if (++faults.truncates == faults.failingTruncate) {
    errno = EIO;
    return -1;
  }
  return HostSystemCalls().ftruncate(fd, length);
}

class UserBaseTest : public ::testing::Test {
 protected:
  // Three users.
  UserBaseTest() {
    contents = {{kUsersFileName, Records(3, kUserRecordSize, 1)},
                {kIndexFileName, Records(3, kIndexRecordSize, 2)},
                {kUserXiFileName, Records(3, kUserXiRecordSize, 3)},
                {kLastReadFileName, Records(3, kLastReadRecordSize, 4)}};
    Reset();
  }

  // Writes the files as `contents` holds them and opens them afresh.
  void Reset() {
    for (const auto& [name, bytes] : contents)
      WriteBytes(dir / name, bytes);
    Open(users, kUsersFileName, kUserRecordSize);
    Open(index, kIndexFileName, kIndexRecordSize);
    Open(userXi, kUserXiFileName, kUserXiRecordSize);
    Open(lastRead, kLastReadFileName, kLastReadRecordSize);
    faults = Faults{};
  }

  void Open(RecordFile& file, const std::string& name, std::size_t size) {
    EXPECT_EQ(file.OpenExisting(dir / name, size), 0) << name;
  }

  std::string CanonicalPath(const std::string& name) const {
    return (std::filesystem::canonical(dir.path()) / name).string();
  }

  std::map<std::string, Bytes> Files() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : contents)
      files[entry.first] = ReadBytes(dir / entry.first);
    return files;
  }

  TempDir dir;
  std::map<std::string, Bytes> contents;  // as written before the test
  RecordFile users, index, userXi, lastRead;
  UserBase base{users, index, userXi, lastRead};
  SystemCallsGuard guard;
};

// The fatal error that `action` throws.
TEST_F(UserBaseTest, ReadUserTakesTheRecordBeforeThePosition) {
  const Bytes& stored = contents[kUsersFileName];
  for (const std::int32_t position : {2, 1, 3, 1}) {
    const RaUserRecord user = ReadUser(base, position);
    EXPECT_EQ(Bytes(user.bytes.begin(), user.bytes.end()),
              Slice(stored, static_cast<std::size_t>(position - 1), kUserRecordSize))
        << position;
  }
  EXPECT_EQ(FatalErrorOf([&] { ReadUser(base, 4); }).code(), kErrorReadPastEnd);
}

int userReads = 0;
ssize_t CountingPread(int fd, void* buffer, std::size_t count, off_t offset) {
  ++userReads;
  return HostSystemCalls().pread(fd, buffer, count, offset);
}

TEST_F(UserBaseTest, EveryReadOfAUserGoesToTheFile) {
  userReads = 0;
  Sys().pread = CountingPread;
  // Users one after the other, then one that the board has changed since it was read.
  for (const std::int32_t position : {1, 2, 3, 2})
    ReadUser(base, position);
  EXPECT_EQ(userReads, 4);
  Bytes changed = contents[kUsersFileName];
  changed[kUserRecordSize + 450] ^= 0xFF;
  WriteBytes(dir / kUsersFileName, changed);
  const RaUserRecord user = ReadUser(base, 2);
  EXPECT_EQ(Bytes(user.bytes.begin(), user.bytes.end()), Slice(changed, 1, kUserRecordSize));
  EXPECT_EQ(userReads, 5);
}

TEST_F(UserBaseTest, RewriteUserReplacesOnlyThatRecord) {
  const RaUserRecord stored = ReadUser(base, 2);
  RaUserRecord user = stored;
  user.SetSecurity(255);
  RewriteUser(base, 2, user, stored);

  Bytes expected = contents[kUsersFileName];
  std::copy(user.bytes.begin(), user.bytes.end(), expected.begin() + kUserRecordSize);
  std::map<std::string, Bytes> files = Files();
  EXPECT_EQ(files[kUsersFileName], expected);
  files.erase(kUsersFileName);
  contents.erase(kUsersFileName);
  EXPECT_EQ(files, contents);
  EXPECT_EQ(ReadUser(base, 2).Security(), 255);
}

TEST_F(UserBaseTest, AppendAddsOneRecordAtTheEndOfEachFile) {
  Sys().pwrite = FaultyPwrite;
  const RaUserRecord user = SampleUser();
  EXPECT_EQ(AppendUser(base, user, RaIndexRecord{0x12345678u, 0x89ABCDEFu}), 4);

  std::map<std::string, Bytes> expected = contents;
  expected[kUsersFileName].insert(expected[kUsersFileName].end(), user.bytes.begin(),
                                  user.bytes.end());
  expected[kUserXiFileName].resize(4 * kUserXiRecordSize, 0);
  expected[kLastReadFileName].resize(4 * kLastReadRecordSize, 0);
  const Bytes indexRecord = {0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89};
  expected[kIndexFileName].insert(expected[kIndexFileName].end(), indexRecord.begin(),
                                  indexRecord.end());
  EXPECT_EQ(Files(), expected);

  // One record each, in the order USERS.BBS, USERSXI.BBS, LASTREAD.BBS, USERSIDX.BBS.
  const std::vector<std::string> order = {
      CanonicalPath(kUsersFileName), CanonicalPath(kUserXiFileName),
      CanonicalPath(kLastReadFileName), CanonicalPath(kIndexFileName)};
  EXPECT_EQ(faults.writtenPaths, order);

  EXPECT_EQ(AppendUser(base, user, RaIndexRecord{1, 1}), 5);
  EXPECT_EQ(ReadBytes(dir / kUserXiFileName).size(), 5 * kUserXiRecordSize);
  EXPECT_EQ(ReadUser(base, 5).bytes, user.bytes);
}

TEST_F(UserBaseTest, FirstAppendBringsFilesThatFellBehindUpToUsersBbs) {
  const RaUserRecord user = SampleUser();
  const struct {
    const char* what;
    std::size_t userXiBytes;
    std::size_t lastReadBytes;
  } cases[] = {
      {"USERSXI.BBS one record behind", 2 * kUserXiRecordSize, 3 * kLastReadRecordSize},
      {"LASTREAD.BBS empty", 3 * kUserXiRecordSize, 0},
      {"both behind, one with part of a record", kUserXiRecordSize + 30, 2 * kLastReadRecordSize},
      {"USERSXI.BBS with part of a fourth record", 3 * kUserXiRecordSize + 50,
       3 * kLastReadRecordSize},
  };
  for (const auto& c : cases) {
    contents[kUserXiFileName] = Records(4, kUserXiRecordSize, 3);
    contents[kUserXiFileName].resize(c.userXiBytes);
    contents[kLastReadFileName] = Records(3, kLastReadRecordSize, 4);
    contents[kLastReadFileName].resize(c.lastReadBytes);
    Reset();
    base.extended = false;
    EXPECT_EQ(AppendUser(base, user, RaIndexRecord{5, 5}), 4) << c.what;
    EXPECT_EQ(AppendUser(base, user, RaIndexRecord{6, 6}), 5) << c.what;
    // The whole records kept, zeroed ones up to the third user, then the two new users'.
    for (const auto& [name, size] : {std::pair{kUserXiFileName, kUserXiRecordSize},
                                     std::pair{kLastReadFileName, kLastReadRecordSize}}) {
      const Bytes& old = contents[name];
      Bytes expected(old.begin(),
                     old.begin() + static_cast<std::ptrdiff_t>(
                                       std::min(old.size() / size, std::size_t{3}) * size));
      expected.resize(5 * size, 0);
      EXPECT_EQ(ReadBytes(dir / name), expected) << c.what << ": " << name;
    }
  }
}

TEST_F(UserBaseTest, UserAppendedByTheBoardMeanwhileIsNotOverwritten) {
  const RaUserRecord user = SampleUser();
  EXPECT_EQ(AppendUser(base, user, RaIndexRecord{5, 5}), 4);
  // Another program appends a user of its own to all four files.
  std::map<std::string, Bytes> boards;
  for (const auto& [name, size] :
       {std::pair{kUsersFileName, kUserRecordSize}, std::pair{kIndexFileName, kIndexRecordSize},
        std::pair{kUserXiFileName, kUserXiRecordSize},
        std::pair{kLastReadFileName, kLastReadRecordSize}}) {
    Bytes bytes = ReadBytes(dir / name);
    const Bytes record = Records(1, size, 0x77);
    bytes.insert(bytes.end(), record.begin(), record.end());
    WriteBytes(dir / name, bytes);
    boards[name] = bytes;
  }
  EXPECT_EQ(AppendUser(base, user, RaIndexRecord{6, 6}), 6);
  for (const auto& [name, bytes] : boards) {
    const Bytes now = ReadBytes(dir / name);
    ASSERT_GT(now.size(), bytes.size()) << name;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), now.begin())) << name;
  }
  EXPECT_EQ(ReadUser(base, 6).bytes, user.bytes);
}

TEST_F(UserBaseTest, PositionsBeyondSixteenBits) {
  // A sparse USERS.BBS of 40,000 users, with one known record past 32,767.
  constexpr std::int32_t kUsers = 40000;
  constexpr std::int32_t kKnown = 33000;
  users.Close();
  std::filesystem::resize_file(dir / kUsersFileName, std::uintmax_t{kUsers} * kUserRecordSize);
  Open(users, kUsersFileName, kUserRecordSize);
  RaUserRecord user = SampleUser();
  RewriteUser(base, kKnown, user, RaUserRecord());
  EXPECT_EQ(ReadUser(base, kKnown).bytes, user.bytes);
  EXPECT_EQ(ReadUser(base, kKnown - 1).bytes, RaUserRecord().bytes);
  RecordFile fresh;  // what the file holds, past any buffer
  ASSERT_EQ(fresh.OpenExisting(dir / kUsersFileName, kUserRecordSize), 0);
  RaUserRecord stored;
  fresh.Seek(kKnown - 1);
  fresh.Read(stored.bytes);
  EXPECT_EQ(stored.bytes, user.bytes);
  EXPECT_EQ(AppendUser(base, user, {}), kUsers + 1);
  EXPECT_EQ(ReadUser(base, kUsers + 1).bytes, user.bytes);
}

TEST_F(UserBaseTest, AppendToEmptyFilesGivesPositionOne) {
  for (auto& entry : contents)
    entry.second.clear();
  Reset();
  EXPECT_EQ(AppendUser(base, SampleUser(), {}), 1);
  EXPECT_EQ(users.SizeInRecords(), 1);
  EXPECT_EQ(index.SizeInRecords(), 1);
  EXPECT_EQ(userXi.SizeInRecords(), 1);
  EXPECT_EQ(lastRead.SizeInRecords(), 1);
}

TEST_F(UserBaseTest, FailedAppendCutsTheFilesBackAndReportsTheFirstError) {
  const struct {
    const char* what;
    int failingWrite;
    int error;
    bool partial;
  } cases[] = {
      {"USERS.BBS fails", 1, ENOSPC, false},
      {"USERSXI.BBS fails", 2, EIO, false},
      {"LASTREAD.BBS fails", 3, EFBIG, false},
      {"USERSIDX.BBS fails", 4, ENOSPC, false},
      {"USERS.BBS fails half written", 1, ENOSPC, true},
      {"LASTREAD.BBS fails half written", 3, ENOSPC, true},
      {"USERSIDX.BBS fails half written", 4, EDQUOT, true},
  };
  for (const auto& c : cases) {
    Reset();
    faults = Faults{.failingWrite = c.failingWrite, .writeError = c.error, .partial = c.partial};
    Sys().pwrite = FaultyPwrite;
    Sys().ftruncate = FaultyFtruncate;
    const FatalError error = FatalErrorOf([&] {
      AppendUser(base, SampleUser(), RaIndexRecord{7, 7});
    });
    Sys() = HostSystemCalls();
    EXPECT_EQ(error.code(), c.error) << c.what;
    EXPECT_EQ(faults.writes, c.failingWrite + (c.partial ? 1 : 0)) << c.what;
    EXPECT_EQ(Files(), contents) << c.what;

    // The files are in step again: the next append goes where this one should have.
    EXPECT_EQ(users.SizeInRecords(), 3) << c.what;
    EXPECT_EQ(userXi.SizeInRecords(), 3) << c.what;
    EXPECT_EQ(AppendUser(base, SampleUser(), RaIndexRecord{7, 7}), 4) << c.what;
    EXPECT_EQ(ReadBytes(dir / kUserXiFileName).size(), 4 * kUserXiRecordSize) << c.what;
    EXPECT_EQ(ReadBytes(dir / kIndexFileName).size(), 4 * kIndexRecordSize) << c.what;
  }
}

TEST_F(UserBaseTest, FailedCutBackDoesNotStopTheOthersOrHideTheFirstError) {
  // LASTREAD.BBS fails; then cutting USERS.BBS back fails as well.
  faults = Faults{.failingWrite = 3, .writeError = ENOSPC, .failingTruncate = 1};
  Sys().pwrite = FaultyPwrite;
  Sys().ftruncate = FaultyFtruncate;
  const FatalError error = FatalErrorOf([&] {
    AppendUser(base, SampleUser(), RaIndexRecord{7, 7});
  });
  Sys() = HostSystemCalls();
  EXPECT_EQ(error.code(), ENOSPC);
  EXPECT_EQ(faults.truncates, 3);

  std::map<std::string, Bytes> files = Files();
  const Bytes& original = contents[kUsersFileName];
  ASSERT_EQ(files[kUsersFileName].size(), original.size() + kUserRecordSize);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), files[kUsersFileName].begin()));
  files.erase(kUsersFileName);
  contents.erase(kUsersFileName);
  EXPECT_EQ(files, contents);
}

// The same rewrites and appends, made on the files or held back by a dry run, read back
// alike at every position; the dry run leaves the files as they were.
TEST_F(UserBaseTest, DryRunReadsBackWhatARealRunWouldHaveWritten) {
  const auto changes = [](UserBase& on) {
    RaUserRecord second = ReadUser(on, 2);
    RaUserRecord stored = second;
    second.SetSecurity(99);
    RewriteUser(on, 2, second, stored);
    stored = second;
    // A second change of the same user, apart from the first, and a byte at each end.
    second.bytes[0] ^= 0x5A;
    second.bytes[1015] ^= 0xA5;
    second.SetSubscriptionDate("12-22-27");
    RewriteUser(on, 2, second, stored);
    RaUserRecord made = SampleUser();
    EXPECT_EQ(AppendUser(on, made, RaIndexRecord{5, 5}), 4);
    made.SetName("Anna Bell Jr");
    EXPECT_EQ(AppendUser(on, made, RaIndexRecord{6, 6}), 5);
    // The user just appended changes again, as a name met twice in a run does.
    RaUserRecord again = ReadUser(on, 4);
    const RaUserRecord before = again;
    again.SetSecurity(7);
    again.Attribute() |= kDeletedMark;
    RewriteUser(on, 4, again, before);
    // A rewrite that changes nothing is held as well and reads back the same.
    const RaUserRecord third = ReadUser(on, 3);
    RewriteUser(on, 3, third, third);
  };

  PendingWrites pending;
  base.pending = &pending;
  changes(base);
  EXPECT_EQ(Files(), contents);
  EXPECT_EQ(pending.appendedCount(), 2);
  EXPECT_EQ(pending.heldCount(), 4u);
  std::vector<RaUserRecord> held;
  for (std::int32_t position = 1; position <= 5; ++position)
    held.push_back(ReadUser(base, position));
  EXPECT_EQ(FatalErrorOf([&] { ReadUser(base, 6); }).code(), kErrorReadPastEnd);

  base.pending = nullptr;
  changes(base);
  for (std::int32_t position = 1; position <= 5; ++position) {
    EXPECT_EQ(ReadUser(base, position).bytes, held[static_cast<std::size_t>(position - 1)].bytes)
        << position;
  }
}

TEST(PendingWrites, HoldsAnyChangeOfARecordExactly) {
  const RaUserRecord onFile = [] {
    RaUserRecord record;
    for (std::size_t i = 0; i < kUserRecordSize; ++i)
      record.bytes[i] = static_cast<std::uint8_t>(i * 13);
    return record;
  }();
  // Offsets of the bytes that change: none, each end, runs and gaps of every width about
  // the cost of a run, the whole record.
  const std::vector<std::vector<std::size_t>> cases = {
      {},
      {0},
      {1015},
      {0, 1015},
      {10, 12},
      {10, 13},
      {10, 14},
      {10, 15},
      {10, 16},
      {10, 11, 12, 13, 14, 15, 20, 21, 1014},
      {383, 384, 385, 386, 434, 450, 905, 906, 907, 908, 909, 910, 911, 912, 913},
  };
  for (const auto& offsets : cases) {
    RaUserRecord user = onFile;
    for (const std::size_t offset : offsets)
      user.bytes[offset] = static_cast<std::uint8_t>(~user.bytes[offset]);
    PendingWrites pending;
    pending.Hold(9, user, onFile);
    RaUserRecord read = onFile;
    pending.ApplyTo(9, read);
    EXPECT_EQ(read.bytes, user.bytes) << offsets.size() << " bytes";
    // Another position is left as it is.
    RaUserRecord other = onFile;
    pending.ApplyTo(8, other);
    EXPECT_EQ(other.bytes, onFile.bytes);
  }
  RaUserRecord whole;
  whole.bytes.fill(0x77);
  PendingWrites pending;
  pending.Hold(1, whole, RaUserRecord{});
  RaUserRecord read;
  pending.ApplyTo(1, read);
  EXPECT_EQ(read.bytes, whole.bytes);
}

}  // namespace
}  // namespace merlan
