// The plan of a run, its commit to the four user files, and taking it back.

#include "converter/run_commit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "converter/journal_restore.h"
#include "platform/fatal_error.h"
#include "platform/system_calls.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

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

RaUserRecord UserOf(const Bytes& users, std::size_t record) {
  RaUserRecord user;
  const Bytes bytes = Slice(users, record, kUserRecordSize);
  std::copy(bytes.begin(), bytes.end(), user.bytes.begin());
  return user;
}

// The pwrite numbered `failingWrite` (from 1) fails, or with `partial` takes half of its
// bytes first.
struct Faults {
  int failingWrite = 0;
  bool partial = false;
  int writes = 0;
};
Faults faults;

std::int64_t FaultyPwrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  if (++faults.writes != faults.failingWrite) {
    return HostSystemCalls().pwrite(fd, buffer, count, offset);
  }
  if (faults.partial) (void)HostSystemCalls().pwrite(fd, buffer, count / 2, offset);
  errno = ENOSPC;
  return -1;
}

class RunCommitTest : public ::testing::Test {
 protected:
  RunCommitTest() {
    contents = {{kUsersFileName, Records(3, kUserRecordSize, 1)},
                {kIndexFileName, Records(3, kIndexRecordSize, 2)},
                {kUserXiFileName, Records(3, kUserXiRecordSize, 3)},
                {kLastReadFileName, Records(3, kLastReadRecordSize, 4)}};
    Reset();
  }
  ~RunCommitTest() override { Sys() = HostSystemCalls(); }

  // Writes the files as `contents` holds them, opens them afresh and begins a plan.
  void Reset() {
    for (const auto& [name, bytes] : contents)
      WriteBytes(dir / name, bytes);
    std::filesystem::remove(dir / kJournalFileName);
    for (auto [file, name, size] :
         {std::tuple{&users, kUsersFileName, kUserRecordSize},
          std::tuple{&index, kIndexFileName, kIndexRecordSize},
          std::tuple{&userXi, kUserXiFileName, kUserXiRecordSize},
          std::tuple{&lastRead, kLastReadFileName, kLastReadRecordSize}}) {
      *file = RecordFile();
      ASSERT_EQ(file->OpenExisting(dir / name, size), 0) << name;
    }
    RaUserRecord blank;
    blank.bytes[957] = 'Z';
    plan.Begin(static_cast<std::int32_t>(users.SizeInRecords()), blank, UpcaseRule::kAToZ);
    faults = Faults{};
  }

  std::map<std::string, Bytes> Files() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : contents)
      files[entry.first] = ReadBytes(dir / entry.first);
    return files;
  }

  // Plans the user at `position` changed by `change`.
  void Change(std::int32_t position, const std::function<void(RaUserRecord&)>& change) {
    const RaUserRecord before = ReadUser(planned, position);
    RaUserRecord after = before;
    change(after);
    RewriteUser(planned, position, after, before);
  }

  // The outcome; the users left for the next run into `left`.
  CommitOutcome Commit(std::string* rolledBack = nullptr, LiveBoard* live = nullptr,
                       std::vector<std::int32_t>* left = nullptr) {
    CommitTarget target{{users, index, userXi, lastRead},
                        dir / kUsersFileName,
                        dir / kJournalFileName,
                        dir / kJournalTemporaryName,
                        std::nullopt,
                        {2026, 12, 22, 2, 10, 30, 0},
                        live};
    RunJournal journal;
    CommitResult result =
        CommitPlan(target, plan, journal, [rolledBack](const std::string& reason) {
          if (rolledBack != nullptr) *rolledBack = reason;
        });
    if (left != nullptr) *left = std::move(result.left);
    return result.outcome;
  }

  // Commits what `arrange` plans once, counting its writes; then, for each write from the
  // first after the journal's own, commits it again with that write failing, whole and in
  // part, and calls `check(reason, trial)` on what the failed commit left.
  void FailEachWrite(const std::function<void()>& arrange,
                     const std::function<void(const std::string&, const std::string&)>& check) {
    arrange();
    Sys().pwrite = [](int fd, const void* buffer, std::size_t count, std::int64_t offset) {
      ++faults.writes;
      return HostSystemCalls().pwrite(fd, buffer, count, offset);
    };
    ASSERT_EQ(Commit(), CommitOutcome::kCommitted);
    const int writes = faults.writes;
    ASSERT_GT(writes, 5);
    for (const bool partial : {false, true}) {
      for (int failing = 3; failing <= writes; ++failing) {
        arrange();
        faults.failingWrite = failing;
        faults.partial = partial;
        Sys().pwrite = FaultyPwrite;
        std::string reason;
        EXPECT_THROW(Commit(&reason), FatalError) << failing;
        Sys() = HostSystemCalls();
        check(reason, "failing write " + std::to_string(failing) + (partial ? ", partial" : ""));
      }
    }
  }

  JournalContents Journal() {
    RecordFile file;
    EXPECT_EQ(file.OpenExisting(dir / kJournalFileName, 1), 0);
    JournalContents journal;
    EXPECT_FALSE(ReadJournalHeader(file, journal.header));
    EXPECT_FALSE(ReadJournalEntries(file, journal));
    return journal;
  }

  TempDir dir;
  std::map<std::string, Bytes> contents;  // as written before the test
  RecordFile users, index, userXi, lastRead;
  UserBase base{users, index, userXi, lastRead};
  RunPlan plan;
  PlannedUsers planned{users, plan};
};

TEST_F(RunCommitTest, PlanHoldsAnyChangeExactlyAndDropsOneThatChangesNothing) {
  const struct {
    const char* what;
    std::function<void(RaUserRecord&)> change;
  } cases[] = {
      {"one byte", [](RaUserRecord& u) { u.bytes[450] ^= 0xFF; }},
      {"the first and the last byte",
       [](RaUserRecord& u) {
         u.bytes[0] ^= 1;
         u.bytes[1015] ^= 1;
       }},
      {"every byte", [](RaUserRecord& u) { u.bytes.fill(0x77); }},
      {"every other byte",
       [](RaUserRecord& u) {
         for (std::size_t i = 0; i < u.bytes.size(); i += 2)
           u.bytes[i] ^= 0x55;
       }},
  };
  for (const auto& c : cases) {
    Reset();
    const RaUserRecord onFile = UserOf(contents[kUsersFileName], 1);
    RaUserRecord expected = onFile;
    c.change(expected);
    Change(2, c.change);
    EXPECT_EQ(ReadUser(planned, 2).bytes, expected.bytes) << c.what;
    EXPECT_EQ(plan.changedCount(), 1) << c.what;
    EXPECT_EQ(Files(), contents) << c.what << ": a plan writes nothing";
    // Changed back, the user is no longer part of the plan.
    Change(2, [&onFile](RaUserRecord& u) { u = onFile; });
    EXPECT_TRUE(plan.Empty()) << c.what;
  }
}

TEST_F(RunCommitTest, EveryReadOfAKnownUserGoesToTheFile) {
  Change(2, [](RaUserRecord& u) { u.SetSecurity(77); });
  // The board changes another field meanwhile: the planned read shows both.
  Bytes stored = contents[kUsersFileName];
  stored[1016 + 905] = 'X';
  WriteBytes(dir / kUsersFileName, stored);
  const RaUserRecord user = ReadUser(planned, 2);
  EXPECT_EQ(user.Security(), 77);
  EXPECT_EQ(user.bytes[905], 'X');
}

// What the commit needs to merge a user again: the members that changed it, by their
// stretch's offset and their place in it, in their order (once each), and the checksum
// of its record as the plan first read it.
TEST_F(RunCommitTest, ThePlanLeadsBackToTheMembersThatChangedAUser) {
  const auto offsetOf = [](std::int64_t member) { return 1000 + 10 * member; };
  const RaUserRecord firstRead = UserOf(contents[kUsersFileName], 1);
  for (std::int64_t member = 0; member < 300; ++member) {
    plan.BeginMember(offsetOf(member));
    switch (member) {
      case 5:
        Change(1, [](RaUserRecord& u) { u.SetSecurity(5); });
        break;
      case 130: {
        Change(2, [](RaUserRecord& u) { u.SetSecurity(130); });
        // The board changes the record before a later member reads it again.
        Bytes stored = ReadBytes(dir / kUsersFileName);
        stored[kUserRecordSize + 456] ^= 0xFF;
        WriteBytes(dir / kUsersFileName, stored);
        break;
      }
      case 200:
        Change(2, [](RaUserRecord& u) { u.bytes[905] = 'X'; });
        break;
      case 260:  // moved down, then deleted, by one member
      case 261:
        Change(3, [](RaUserRecord& u) { u.SetSecurity(1); });
        if (member == 261) break;
        Change(3, [](RaUserRecord& u) { u.Attribute() |= kDeletedMark; });
        break;
      case 270:  // changed back, then changed again
        Change(1, [&](RaUserRecord& u) { u = UserOf(contents[kUsersFileName], 0); });
        break;
      case 290:
        Change(1, [](RaUserRecord& u) { u.SetSecurity(290); });
        break;
      default:
        break;
    }
  }
  const struct {
    std::int32_t position;
    std::vector<MemberPlace> members;
  } cases[] = {
      {1, {{offsetOf(256), 290 - 256}}},
      {2, {{offsetOf(128), 130 - 128}, {offsetOf(128), 200 - 128}}},
      {3, {{offsetOf(256), 260 - 256}, {offsetOf(256), 261 - 256}}},
  };
  std::vector<MemberPlace> members;
  for (const auto& c : cases) {
    plan.MembersOf(c.position, members);
    EXPECT_EQ(members, c.members) << "user " << c.position;
  }
  EXPECT_EQ(plan.ReadChecksum(2), RunPlan::RecordChecksum(firstRead.bytes));
  EXPECT_NE(plan.ReadChecksum(2),
            RunPlan::RecordChecksum(UserOf(ReadBytes(dir / kUsersFileName), 1).bytes));
  EXPECT_EQ(plan.changedCount(), 3);
}

TEST_F(RunCommitTest, CommitWritesOnlyTheChangedBytesOnTheRecordAsItIsThen) {
  Change(2, [](RaUserRecord& u) { u.SetSecurity(77); });
  // The board rewrites the whole record, changing another field, after the plan.
  Bytes stored = contents[kUsersFileName];
  stored[1016 + 905] = 'X';
  WriteBytes(dir / kUsersFileName, stored);
  ASSERT_EQ(Commit(), CommitOutcome::kCommitted);
  const Bytes after = ReadBytes(dir / kUsersFileName);
  EXPECT_EQ(UserOf(after, 1).Security(), 77);
  EXPECT_EQ(after[1016 + 905], 'X');
  EXPECT_EQ(Slice(after, 0, kUserRecordSize), Slice(stored, 0, kUserRecordSize));
  EXPECT_EQ(Slice(after, 2, kUserRecordSize), Slice(stored, 2, kUserRecordSize));
  EXPECT_EQ(Journal().header.state, JournalState::kComplete);
}

// A back-off whose pauses take no time.
class InstantWaiter : public Waiter {
 public:
  std::chrono::steady_clock::time_point Now() override { return now_; }
  void Pause(std::chrono::nanoseconds duration) override { now_ += duration; }

 private:
  std::chrono::steady_clock::time_point now_;
};

// A node's region lock on one record, through an open file of its own.
class HeldRecord {
 public:
  HeldRecord(const std::filesystem::path& path, std::int64_t record)
      : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<std::int64_t>(record * static_cast<std::int64_t>(kUserRecordSize));
    region.l_len = static_cast<std::int64_t>(kUserRecordSize);
    locked_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &region) == 0;
  }
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
  ~HeldRecord() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// A record that reads otherwise than the plan read it is handed over to be merged again,
// and only such a record: what that makes of it is written where the journal holds the
// bytes it changes, else the user is left as the board wrote it, as is one whose members
// no longer name it.
TEST_F(RunCommitTest, ARecordTheBoardChangedIsMergedAgainWithinWhatTheJournalHolds) {
  for (auto& [name, bytes] : contents)
    bytes = Records(4, bytes.size() / 3, bytes[0]);
  Reset();
  for (const std::int32_t position : {1, 2, 3, 4})
    Change(position, [](RaUserRecord& u) { u.SetSecurity(77); });
  Bytes board = contents[kUsersFileName];
  for (const std::size_t record : {1, 2, 3})
    board[record * kUserRecordSize + 905] = 'X';
  WriteBytes(dir / kUsersFileName, board);

  std::vector<std::int32_t> handed;
  LiveBoard live;
  live.plan = &plan;
  live.mergeAgain = [&handed](std::int32_t position, RaUserRecord& record) {
    handed.push_back(position);
    record.SetSecurity(77);
    if (position == 3) record.SetPasswordCrc(record.PasswordCrc() + 1);  // not journalled
    return position == 4 ? MergedAgain::kNotTheirs : MergedAgain::kMerged;
  };
  std::vector<std::int32_t> left;
  ASSERT_EQ(Commit(nullptr, &live, &left), CommitOutcome::kCommitted);
  const Bytes after = ReadBytes(dir / kUsersFileName);
  EXPECT_EQ(handed, (std::vector<std::int32_t>{2, 3, 4}));
  EXPECT_EQ(left, (std::vector<std::int32_t>{3, 4}));
  EXPECT_EQ(UserOf(after, 0).Security(), 77);
  RaUserRecord merged = UserOf(board, 1);
  merged.SetSecurity(77);
  EXPECT_EQ(UserOf(after, 1).bytes, merged.bytes);
  EXPECT_EQ(Slice(after, 2, kUserRecordSize), Slice(board, 2, kUserRecordSize));
  EXPECT_EQ(Slice(after, 3, kUserRecordSize), Slice(board, 3, kUserRecordSize));
}

// Users far more than one lock's worth of records apart, some of them held locked by a
// node: at the first and the last record, at both sides of where one lock's records end,
// and two side by side. Exactly those are left; every other user is written.
TEST_F(RunCommitTest, OnlyTheUsersWhoseRecordsANodeHoldsLockedAreLeft) {
  constexpr std::size_t kUsers = 2600;
  contents = {{kUsersFileName, Records(kUsers, kUserRecordSize, 1)},
              {kIndexFileName, Records(kUsers, kIndexRecordSize, 2)},
              {kUserXiFileName, Records(kUsers, kUserXiRecordSize, 3)},
              {kLastReadFileName, Records(kUsers, kLastReadRecordSize, 4)}};
  Reset();
  const std::vector<std::int64_t> held = {0, 1031, 1032, 1702, 1703, 2599};
  for (std::int32_t position = 1; position <= static_cast<std::int32_t>(kUsers); ++position) {
    // Every seventh user has no change, so that the changed ones are not all adjacent.
    if (position % 7 != 0) Change(position, [](RaUserRecord& u) { u.SetSecurity(77); });
  }
  std::vector<std::unique_ptr<HeldRecord>> holders;
  for (const std::int64_t record : held) {
    holders.push_back(std::make_unique<HeldRecord>(dir / kUsersFileName, record));
    ASSERT_TRUE(holders.back()->locked()) << record;
  }
  InstantWaiter waiter;
  LiveBoard live;
  live.waiter = &waiter;
  std::vector<std::int32_t> left;
  ASSERT_EQ(Commit(nullptr, &live, &left), CommitOutcome::kCommitted);
  holders.clear();

  std::sort(left.begin(), left.end());
  std::vector<std::int32_t> expected;
  for (const std::int64_t record : held)
    expected.push_back(static_cast<std::int32_t>(record + 1));
  EXPECT_EQ(left, expected);
  const Bytes after = ReadBytes(dir / kUsersFileName);
  for (std::size_t record = 0; record < kUsers; ++record) {
    const bool changed =
        (record + 1) % 7 != 0 && std::find(held.begin(), held.end(), record) == held.end();
    if (changed) {
      ASSERT_EQ(UserOf(after, record).Security(), 77) << record;
      RaUserRecord expectedUser = UserOf(contents[kUsersFileName], record);
      expectedUser.SetSecurity(77);
      ASSERT_EQ(UserOf(after, record).bytes, expectedUser.bytes) << record;
    } else {
      ASSERT_EQ(Slice(after, record, kUserRecordSize),
                Slice(contents[kUsersFileName], record, kUserRecordSize))
          << record;
    }
  }
}

// New users left for the next run, as a node held the end of USERS.BBS through the
// back-off: what was reserved for them is given back where no node holds the end, and kept
// only where one does, so that its append is never cut.
TEST_F(RunCommitTest, NewUsersLeftForTheNextRunGiveBackTheSpaceReservedForThem) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can mount a small disk";
  const testing::SmallDisk disk(dir.path().string(), testing::DiskKind::kTmpfs, 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  Reset();
  for (int i = 0; i < 12; ++i) {
    RaUserRecord user;
    user.SetName("New User " + std::to_string(i));
    AppendUser(planned, user);
  }
  const HeldRecord end(dir / kUsersFileName, 3);
  ASSERT_TRUE(end.locked());
  InstantWaiter waiter;
  LiveBoard live;
  live.waiter = &waiter;
  CommitTarget target{{users, index, userXi, lastRead},
                      dir / kUsersFileName,
                      dir / kJournalFileName,
                      dir / kJournalTemporaryName,
                      std::nullopt,
                      {2026, 12, 22, 2, 10, 30, 0},
                      &live};
  RunJournal journal;
  const CommitResult result = CommitPlan(target, plan, journal, [](const std::string&) {});
  ASSERT_EQ(result.outcome, CommitOutcome::kCommitted);
  EXPECT_TRUE(result.appendsLeft);
  EXPECT_EQ(Files(), contents);
  const std::vector<std::string> holding = disk.FilesHoldingSpacePastTheirEnds();
  ASSERT_EQ(holding.size(), 1u) << ::testing::PrintToString(holding);
  EXPECT_EQ(holding.front().rfind(std::string(kUsersFileName) + " ", 0), 0u) << holding.front();
}

TEST_F(RunCommitTest, NewUsersGoToTheEndsAsTheyAreAtTheCommit) {
  // USERSXI.BBS fell behind and ends in part of a record.
  contents[kUserXiFileName].resize(kUserXiRecordSize + 50);
  Reset();
  RaUserRecord user;
  user.SetName("Anna Bell");
  user.SetHandle("Anna Bell");
  user.SetSecurity(20);
  EXPECT_EQ(AppendUser(planned, user), 4);
  EXPECT_EQ(ReadUser(planned, 4).Name().view(), "Anna Bell");
  // The board signs a user up after the plan.
  std::map<std::string, Bytes> files = Files();
  for (auto& [name, bytes] : files) {
    const std::size_t size = name == kUsersFileName   ? kUserRecordSize
                             : name == kIndexFileName ? kIndexRecordSize
                                                      : 0;
    if (size == 0) continue;
    const Bytes board = Records(1, size, 0x90);
    bytes.insert(bytes.end(), board.begin(), board.end());
    WriteBytes(dir / name, bytes);
  }
  ASSERT_EQ(Commit(), CommitOutcome::kCommitted);
  const std::map<std::string, Bytes> after = Files();
  ASSERT_EQ(after.at(kUsersFileName).size(), 5 * kUserRecordSize);
  EXPECT_EQ(Slice(after.at(kUsersFileName), 3, kUserRecordSize), Records(1, kUserRecordSize, 0x90));
  RaUserRecord made = UserOf(after.at(kUsersFileName), 4);
  EXPECT_EQ(made.bytes, user.bytes);
  EXPECT_EQ(Slice(after.at(kIndexFileName), 4, kIndexRecordSize), [&] {
    const auto key = plan.IndexRecordOf(made).Encode();
    return Bytes(key.begin(), key.end());
  }());
  // The side files: their whole records kept, then zeros up to the new user's.
  EXPECT_EQ(after.at(kUserXiFileName).size(), 5 * kUserXiRecordSize);
  EXPECT_EQ(Slice(after.at(kUserXiFileName), 0, kUserXiRecordSize),
            Slice(contents[kUserXiFileName], 0, kUserXiRecordSize));
  EXPECT_EQ(Slice(after.at(kUserXiFileName), 1, kUserXiRecordSize), Bytes(kUserXiRecordSize, 0));
  EXPECT_EQ(after.at(kLastReadFileName).size(), 5 * kLastReadRecordSize);
}

TEST_F(RunCommitTest, FailureInTheCommitTakesEveryChangeBackAtOnce) {
  const auto arrange = [this] {
    Reset();
    Change(1, [](RaUserRecord& u) { u.SetSecurity(5); });
    Change(3, [](RaUserRecord& u) { u.SetSecurity(6); });
    RaUserRecord user;
    user.SetName("Anna Bell");
    AppendUser(planned, user);
  };
  FailEachWrite(arrange, [this](const std::string& reason, const std::string& trial) {
    EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
    EXPECT_EQ(Files(), contents) << trial;
    EXPECT_EQ(Journal().header.state, JournalState::kRolledBack) << trial;
  });
}

TEST_F(RunCommitTest, FailedCommitKeepsWhatTheBoardWroteAfterThePlan) {
  // The board rewrites a field of user 1 that the run does not change, after the plan.
  Bytes board = contents[kUsersFileName];
  board[0 * 1016 + 383] ^= 0xFF;
  const auto arrange = [&] {
    Reset();
    Change(1, [](RaUserRecord& u) {
      u.SetSecurity(5);
      u.SetSubscriptionDate("12-31-27");
    });
    Change(3, [](RaUserRecord& u) { u.SetSecurity(6); });
    RaUserRecord user;
    user.SetName("Anna Bell");
    AppendUser(planned, user);
    WriteBytes(dir / kUsersFileName, board);
  };
  std::map<std::string, Bytes> expected = contents;
  expected[kUsersFileName] = board;
  FailEachWrite(arrange, [&](const std::string&, const std::string& trial) {
    EXPECT_EQ(Files(), expected) << trial;
  });
}

TEST_F(RunCommitTest, TakingBackKeepsWhatTheBoardWroteSince) {
  Change(1, [](RaUserRecord& u) {
    u.SetSecurity(5);
    u.SetSubscriptionDate("12-31-27");
  });
  Change(2, [](RaUserRecord& u) { u.SetSecurity(6); });
  ASSERT_EQ(Commit(), CommitOutcome::kCommitted);
  Bytes stored = ReadBytes(dir / kUsersFileName);
  // The board rewrites another field of user 1 and the same field of user 2.
  stored[0 * 1016 + 383] ^= 0xFF;
  StoreU16(&stored[1 * 1016 + 450], 99);
  WriteBytes(dir / kUsersFileName, stored);
  const RestoreReport report = TakeBack(base, Journal());
  const Bytes after = ReadBytes(dir / kUsersFileName);
  Bytes expected = contents[kUsersFileName];
  expected[0 * 1016 + 383] ^= 0xFF;
  StoreU16(&expected[1 * 1016 + 450], 99);
  EXPECT_EQ(after, expected);
  EXPECT_EQ(report.restored, 1);
  ASSERT_EQ(report.kept.size(), 1u);
  EXPECT_EQ(report.kept[0], "user 2, " + UserOf(expected, 1).Name().str());
  // Done again, as after an interruption, it finds nothing more to do.
  EXPECT_EQ(TakeBack(base, Journal()).kept.size(), 1u);
  EXPECT_EQ(ReadBytes(dir / kUsersFileName), expected);
}

TEST_F(RunCommitTest, TakingBackRestoresARangeThatAWriteLeftInPart) {
  Change(2, [](RaUserRecord& u) {
    for (std::size_t i = 100; i < 700; ++i)
      u.bytes[i] ^= 0x5A;
  });
  ASSERT_EQ(Commit(), CommitOutcome::kCommitted);
  // Only the first sectors of the write reached the disk.
  Bytes stored = contents[kUsersFileName];
  const Bytes written = ReadBytes(dir / kUsersFileName);
  std::copy(written.begin() + 1016 + 100, written.begin() + 1536, stored.begin() + 1016 + 100);
  WriteBytes(dir / kUsersFileName, stored);
  const RestoreReport report = TakeBack(base, Journal());
  EXPECT_EQ(ReadBytes(dir / kUsersFileName), contents[kUsersFileName]);
  EXPECT_TRUE(report.kept.empty());
}

}  // namespace
}  // namespace merlan
