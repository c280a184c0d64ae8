/*
 * These tests run simulated board nodes, each a process of its own, against a freshly written user
 * base and check both what the nodes report and what the files then hold. A test fills in a plan,
 * constructs a node, which starts it, and takes its operations from Wait before it reads the exit
 * status or judges the final files. The same files are read back from disk each time, so the
 * checks see what the other processes wrote. Several tests then damage a file or hold a lock on
 * purpose, to show that the loss is reported or that the lock takes effect.
 */
#include "tests/support/node_simulator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/callers_on_line.h"
#include "common/little_endian.h"
#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "platform/region_lock.h"
#include "tests/support/site_fixture.h"
#include "tests/support/user_base_files.h"

namespace merlan::testing {
namespace {

using namespace std::chrono_literals;

class NodeSimulatorTest : public ::testing::Test {
 protected:
  // Each test starts with 40 users, "User 0" to "User 39". The 20 is their security level, which
  // the log-off test expects to find again after overwriting it.
  NodeSimulatorTest() {
    std::vector<TestUser> users;
    for (int i = 0; i < kUsers; ++i)
      users.push_back({"User " + std::to_string(i), 20});
    WriteUserBase(site, users);
  }

  // Gives a plan with no pauses, so that operations of several nodes follow each other closely and
  // the tests stay short; a test that needs a caller to stay on line sets its own time. The seed
  // follows from the node's number, 1001 for node 1 and 1002 for node 2, so that nodes differ from
  // each other but not from run to run.
  NodePlan Plan(NodeKind kind, std::int32_t node) const {
    NodePlan plan;
    plan.kind = kind;
    plan.node = node;
    plan.seed = 1000 + static_cast<std::uint64_t>(node);
    plan.userFileDirectory = site.userFileDirectory();
    plan.onLine = 0us;
    plan.between = 0us;
    plan.lockHeld = 0us;
    return plan;
  }

  std::vector<std::uint8_t> File(const char* name) const { return ReadBytes(site.userFile(name)); }
  // The pointer goes into the caller's vector, so that vector must outlive it, and the position
  // must be within the file: it is not checked. User 7, for example, starts at byte 7 * 1,016 =
  // 7,112.
  const std::uint8_t* UserAt(const std::vector<std::uint8_t>& users, std::int32_t position) const {
    return users.data() + static_cast<std::size_t>(position) * kUserRecordSize;
  }

  // The four files hold the same number of records, and each index entry is its user's.
  void ExpectInStep(std::int32_t users) const {
    const auto records = File(kUsersFileName);
    EXPECT_EQ(records.size(), users * kUserRecordSize);
    EXPECT_EQ(File(kIndexFileName).size(), users * kIndexRecordSize);
    EXPECT_EQ(File(kUserXiFileName).size(), users * kUserXiRecordSize);
    EXPECT_EQ(File(kLastReadFileName).size(), users * kLastReadRecordSize);
    const auto index = File(kIndexFileName);
    for (std::int32_t position = 0; position < users; ++position) {
      RaUserRecord user;
      std::copy_n(UserAt(records, position), kUserRecordSize, user.bytes.begin());
      const auto entry = RaIndexRecord::Decode(
          std::span<const std::uint8_t, kIndexRecordSize>(&index[position * kIndexRecordSize], 8));
      // Equal file sizes alone would not show two index entries that were swapped, so each entry's
      // CRC is compared with that of the name in the user record at the same position.
      EXPECT_EQ(entry.NameCrc, NameCrc(user.Name().view())) << position;
    }
  }

  static constexpr std::int32_t kUsers = 40;
  SiteFixture site;
};

TEST_F(NodeSimulatorTest, TwoNodesSigningUpAtOnceKeepTheFourFilesInStep) {
  NodePlan first = Plan(NodeKind::kDosemu, 1), second = Plan(NodeKind::kDosemu, 2);
  first.signUpPercent = second.signUpPercent = 100;
  first.operations = second.operations = 60;
  // Both nodes are running before the first Wait, so their 60 sign-ups each compete for the ends
  // of the same files.
  SimulatedNode one(first), two(second);
  std::vector<NodeOperation> operations = one.Wait();
  const std::vector<NodeOperation> others = two.Wait();
  EXPECT_EQ(one.exitStatus(), 0);
  EXPECT_EQ(two.exitStatus(), 0);
  operations.insert(operations.end(), others.begin(), others.end());
  ASSERT_EQ(operations.size(), 120u);

  ExpectInStep(kUsers + 120);
  const auto users = File(kUsersFileName);
  std::set<std::int32_t> positions;
  for (const NodeOperation& operation : operations) {
    EXPECT_EQ(operation.kind, NodeOperationKind::kSignUp);
    EXPECT_TRUE(operation.completed);
    EXPECT_TRUE(operation.inStep) << operation.name;
    positions.insert(operation.position);
    // Every sign-up is at the position it recorded, with its own name.
    RaUserRecord user;
    std::copy_n(UserAt(users, operation.position), kUserRecordSize, user.bytes.begin());
    EXPECT_EQ(user.Name().view(), operation.name);
    EXPECT_EQ(CallCount(user.bytes.data()), 1u);
  }
  // 120 different positions, the lowest of them 40, in a file of 160 records leave only 40 to 159:
  // no two sign-ups got the same record and no gap was left.
  EXPECT_EQ(positions.size(), 120u);
  EXPECT_EQ(*positions.begin(), kUsers);
  EXPECT_TRUE(LostOperations(operations, {}, site.userFileDirectory()).empty());

  // A sign-up whose records another program overwrote is reported.
  auto index = File(kIndexFileName);
  // Node 1's operations come first in the joined list, so operation 3 is one of its sign-ups.
  // Flipping one bit is sure to change the entry, whatever it held.
  index[static_cast<std::size_t>(operations[3].position) * kIndexRecordSize] ^= 1;
  WriteBytes(site.userFile(kIndexFileName), index);
  EXPECT_EQ(LostOperations(operations, {}, site.userFileDirectory()),
            (std::vector<std::string>{"sign-up of node 1, user " +
                                      std::to_string(operations[3].position) + " (" +
                                      operations[3].name + ") is not whole in the four files"}));
}

// With a stride of 3 and offsets 0, 1 and 2, no two nodes share a user. That matters because the
// EleBBS node writes back a whole record without a lock, which would undo a call that another node
// had counted meanwhile.
TEST_F(NodeSimulatorTest, EveryLogOnOfNodesKeepingToTheirOwnUsersIsCounted) {
  const auto before = File(kUsersFileName);
  std::vector<std::unique_ptr<SimulatedNode>> nodes;
  for (std::int32_t node = 1; node <= 3; ++node) {
    NodePlan plan = Plan(node == 2 ? NodeKind::kEleBbs : NodeKind::kDosemu, node);
    plan.userStride = 3;
    plan.userOffset = node - 1;
    plan.operations = 30;
    plan.signUpPercent = 0;
    plan.userOnPath = site.userFile("USERON.BBS");
    nodes.push_back(std::make_unique<SimulatedNode>(plan));
  }
  std::map<std::int32_t, std::uint32_t> logOns;
  std::vector<NodeOperation> all;
  for (const auto& node : nodes) {
    const std::vector<NodeOperation> operations = node->Wait();
    all.insert(all.end(), operations.begin(), operations.end());
    for (const NodeOperation& operation : operations) {
      ASSERT_EQ(operation.kind, NodeOperationKind::kLogOn);
      EXPECT_TRUE(operation.completed);
      EXPECT_EQ(operation.position % 3, operation.node - 1);
      // The tally starts at zero for a new user, so the first call must have written the old count
      // plus 1, the second plus 2. This works because all calls of a user come from one node,
      // whose operations are in the order it made them.
      EXPECT_EQ(operation.calls,
                CallCount(UserAt(before, operation.position)) + ++logOns[operation.position]);
    }
  }
  ExpectInStep(kUsers);
  const auto users = File(kUsersFileName);
  for (const auto& [position, calls] : logOns) {
    EXPECT_EQ(CallCount(UserAt(users, position)), CallCount(UserAt(before, position)) + calls)
        << position;
    // This is the plan's default date. Only users with at least one call are looked at, since the
    // others keep the date they had.
    EXPECT_EQ(LastDate(UserAt(users, position)), "12-26-26");
  }
  EXPECT_TRUE(LostOperations(all, before, site.userFileDirectory()).empty());
  // A call written over is reported.
  std::vector<std::uint8_t> changed = users;
  const std::int32_t counted = logOns.begin()->first;
  // Putting back the count from before the nodes started makes all calls of this one user vanish,
  // hence "0 counted" below, while the other users still add up.
  StoreU32(changed.data() + counted * kUserRecordSize + kCallCountOffset,
           CallCount(UserAt(before, counted)));
  WriteBytes(site.userFile(kUsersFileName), changed);
  EXPECT_EQ(LostOperations(all, before, site.userFileDirectory()),
            (std::vector<std::string>{"user " + std::to_string(counted) + ": " +
                                      std::to_string(logOns.begin()->second) +
                                      " calls made, 0 counted"}));

  // Every caller has left: the nodes' records of USERON.BBS are zeroed.
  const std::vector<std::string> paths = {site.userFile("USERON.BBS")};
  const CallersOnLine online = ReadCallersOnLine(paths);
  EXPECT_TRUE(online.readable());
  EXPECT_TRUE(online.callers.empty());
  // Leaving clears a record but does not shorten the file: node 3 writes at index 2, so three
  // records remain.
  EXPECT_EQ(std::filesystem::file_size(site.userFile("USERON.BBS")), 3 * kUserOnRecordSize);
}

// A child process inherits copies of its parent's open descriptors, and a pipe reads as ended only
// when every copy of its write end is closed. Ending the three processes in the order they were
// started would therefore hang if a later one still held an earlier one's pipe.
TEST_F(NodeSimulatorTest, NodesAndHoldersEndWhenAskedWhateverWasStartedAfterThem) {
  // Each process started later must not keep the earlier ones' pipes open.
  auto holder = std::make_unique<RegionHolder>(site.userFile(kUsersFileName), ByteRange{0, 8});
  NodePlan plan = Plan(NodeKind::kDosemu, 1);
  // Far more calls than the node can make before Stop, so that a shorter list of operations shows
  // it ended because it was asked to.
  plan.operations = 1'000'000;
  plan.between = 1ms;
  // Both nodes take users at odd positions only, so their log-ons stay clear of the first record,
  // where the holder has its lock.
  plan.userOffset = 1;
  plan.userStride = 2;
  SimulatedNode first(plan);
  plan.node = 2;
  plan.kind = NodeKind::kEleBbs;
  SimulatedNode second(plan);
  holder->Release();
  first.Stop();
  EXPECT_LT(first.Wait().size(), 1'000'000u);
  EXPECT_EQ(first.exitStatus(), 0);
  second.Stop();
  second.Wait();
  EXPECT_EQ(second.exitStatus(), 0);
}

TEST_F(NodeSimulatorTest, AGivenSeedMakesTheSameCalls) {
  const auto calls = [&] {
    // The files are written anew for each run, since the sign-ups of the first would otherwise
    // leave more users for the second to choose from.
    WriteUserBase(site, std::vector<TestUser>(kUsers, TestUser{"Same", 10}));
    NodePlan plan = Plan(NodeKind::kEleBbs, 1);
    plan.operations = 12;
    plan.signUpPercent = 30;
    std::vector<std::pair<NodeOperationKind, std::int32_t>> made;
    SimulatedNode node(plan);
    for (const NodeOperation& operation : node.Wait())
      made.emplace_back(operation.kind, operation.position);
    return made;
  };
  const auto first = calls();
  // A rebuild would be listed as an operation of its own beside the calls, so exactly 12 also
  // shows that the files were in step.
  EXPECT_EQ(first.size(), 12u);
  EXPECT_EQ(calls(), first);
}

TEST_F(NodeSimulatorTest, ARegionLockANodeHoldsIsBusyForTheLockHelper) {
  const int fd = ::open(site.userFile(kUsersFileName).c_str(), O_RDWR);
  const ByteRange record{5 * static_cast<std::int64_t>(kUserRecordSize), kUserRecordSize};
  {
    // The holder must have its lock by the time the constructor returns, as the next line already
    // expects it to be busy. The end of the block lets it go, so the same range can be locked
    // afterwards.
    RegionHolder holder(site.userFile(kUsersFileName), record);
    EXPECT_EQ(TryLockRegion(fd, record).outcome, RegionLockOutcome::kBusy);
    // Only the bytes of record 5 are held, so another record of the same file can still be locked.
    EXPECT_TRUE(TryLockRegion(fd, {0, static_cast<std::int64_t>(kUserRecordSize)}).locked());
    EXPECT_EQ(UnlockRegion(fd, {0, static_cast<std::int64_t>(kUserRecordSize)}), 0);
  }
  EXPECT_TRUE(TryLockRegion(fd, record).locked());
  EXPECT_EQ(UnlockRegion(fd, record), 0);
  ::close(fd);
}

TEST_F(NodeSimulatorTest, ADosemuNodeWaitsForARecordThatIsLockedAndThenCountsTheCall) {
  const int fd = ::open(site.userFile(kUsersFileName).c_str(), O_RDWR);
  const ByteRange record{0, static_cast<std::int64_t>(kUserRecordSize)};
  const auto before = File(kUsersFileName);
  ASSERT_TRUE(TryLockRegion(fd, record).locked());
  NodePlan plan = Plan(NodeKind::kDosemu, 1);
  plan.operations = 1;
  plan.signUpPercent = 0;
  plan.userStride = 1000;  // only the first user
  SimulatedNode node(plan);
  // The node cannot have the record while it is locked here; it tries again until it can.
  std::this_thread::sleep_for(300ms);
  // The lock is advisory and does not stop this plain read. The 300 ms are well within the node's
  // patience of 10 seconds, so it is still trying when the lock is released below.
  const std::uint32_t calls = CallCount(File(kUsersFileName).data());
  EXPECT_EQ(calls, CallCount(before.data()));
  EXPECT_EQ(UnlockRegion(fd, record), 0);
  const std::vector<NodeOperation> operations = node.Wait();
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_TRUE(operations[0].completed);
  // Without a refusal the node would never have met the lock, and the count alone would not show
  // that.
  EXPECT_GT(operations[0].refusals, 0);
  EXPECT_GT(operations[0].waited, 0);
  EXPECT_EQ(CallCount(File(kUsersFileName).data()), calls + 1);
  ::close(fd);
}

TEST_F(NodeSimulatorTest, AnEleBbsLogOnRebuildsAShortIndexAsANewFileUnderTheOldName) {
  const std::string index = site.userFile(kIndexFileName);
  const std::string lastRead = site.userFile(kLastReadFileName);
  // The index keeps 37 entries and the last-read file 39 for 40 users, so both are short and the
  // log-on has to rebuild each.
  std::filesystem::resize_file(index, (kUsers - 3) * kIndexRecordSize);
  std::filesystem::resize_file(lastRead, (kUsers - 1) * kLastReadRecordSize);
  const auto lastReadBefore = File(kLastReadFileName);
  // Holding the old file open also keeps its inode number from being used again, so that a
  // different number below does prove a new file.
  const int held = ::open(index.c_str(), O_RDWR);
  struct stat before {};
  fstat(held, &before);

  NodePlan plan = Plan(NodeKind::kEleBbs, 1);
  plan.operations = 1;
  plan.signUpPercent = 0;
  SimulatedNode node(plan);
  const std::vector<NodeOperation> operations = node.Wait();
  // The plan allows one call, but the two rebuilds that precede it are recorded separately.
  ASSERT_EQ(operations.size(), 3u);
  EXPECT_EQ(operations[0].kind, NodeOperationKind::kRebuildIndex);
  EXPECT_EQ(operations[1].kind, NodeOperationKind::kRebuildLastRead);
  EXPECT_EQ(operations[2].kind, NodeOperationKind::kLogOn);

  // The descriptor opened before names a file that no path names any more.
  struct stat after {
  }, stillOpen{};
  stat(index.c_str(), &after);
  fstat(held, &stillOpen);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(stillOpen.st_nlink, 0u);
  ::close(held);
  EXPECT_FALSE(std::filesystem::exists(site.userFile("USERSIDX.NEW")));
  ExpectInStep(kUsers);
  // The last-read records there were are kept; the missing one is empty.
  const auto lastReadNow = File(kLastReadFileName);
  EXPECT_TRUE(std::equal(lastReadBefore.begin(), lastReadBefore.end(), lastReadNow.begin()));
  EXPECT_TRUE(std::all_of(lastReadNow.begin() + static_cast<std::ptrdiff_t>(lastReadBefore.size()),
                          lastReadNow.end(), [](std::uint8_t byte) { return byte == 0; }));
}

TEST_F(NodeSimulatorTest, AnEleBbsNodeNamesItsCallerOnLineAndWritesTheWholeRecordBackAtLogOff) {
  NodePlan plan = Plan(NodeKind::kEleBbs, 2);
  plan.operations = 1;
  plan.signUpPercent = 0;
  plan.userStride = 1000;
  plan.userOffset = 7;
  // Long enough for the polling below to see the caller and for the record to be changed before
  // log-off.
  plan.onLine = 2s;
  plan.userOnPath = site.userFile("USERON.BBS");
  const std::vector<std::string> paths = {plan.userOnPath};
  SimulatedNode node(plan);
  // While the caller is on line, the node's record names them.
  CallersOnLine online;
  // Gives up after about five seconds, so that a node which never names its caller fails the test
  // instead of hanging it.
  for (int tries = 0; tries < 1000 && online.callers.empty(); ++tries) {
    std::this_thread::sleep_for(5ms);
    online = ReadCallersOnLine(paths);
  }
  ASSERT_EQ(online.callers.size(), 1u);
  EXPECT_EQ(online.callers[0].node, 2);
  EXPECT_EQ(online.callers[0].name.view(), "User 7");
  // The name is stored as "User 7", so this match shows that case is ignored.
  EXPECT_TRUE(IsOnLine(online, "USER 7", "", UpcaseRules{}));

  // A change made meanwhile to the caller's record is lost at log-off: the node writes
  // back what it read.
  std::vector<std::uint8_t> users = File(kUsersFileName);
  const std::size_t security = 7 * kUserRecordSize + user_offset::Security;
  users[security] = 99;
  WriteBytes(site.userFile(kUsersFileName), users);
  // Stop lets the call in progress finish, so the log-off and its write-back still take place.
  node.Stop();
  const std::vector<NodeOperation> operations = node.Wait();
  ASSERT_EQ(operations.size(), 1u);
  users = File(kUsersFileName);
  // The 99 written above is gone and the 20 read at log-on is back.
  EXPECT_EQ(users[security], 20);
  EXPECT_EQ(CallCount(UserAt(users, 7)), operations[0].calls);
  EXPECT_TRUE(ReadCallersOnLine(paths).callers.empty());
}

TEST_F(NodeSimulatorTest, AnEleBbsSignUpLeavesUsersXiAloneWhenToldTo) {
  NodePlan plan = Plan(NodeKind::kEleBbs, 1);
  plan.operations = 2;
  plan.signUpPercent = 100;
  plan.appendsUserXi = false;
  SimulatedNode node(plan);
  const std::vector<NodeOperation> operations = node.Wait();
  ASSERT_EQ(operations.size(), 2u);
  // Its own three records are in step; USERSXI.BBS falls behind.
  EXPECT_TRUE(operations[0].inStep);
  EXPECT_EQ(File(kUsersFileName).size(), (kUsers + 2) * kUserRecordSize);
  EXPECT_EQ(File(kIndexFileName).size(), (kUsers + 2) * kIndexRecordSize);
  EXPECT_EQ(File(kLastReadFileName).size(), (kUsers + 2) * kLastReadRecordSize);
  // Still 40 records against 42 in the other three files; the operation counts as in step all the
  // same, because a file the node was told not to append to is left out of that check.
  EXPECT_EQ(File(kUserXiFileName).size(), kUsers * kUserXiRecordSize);
}

}  // namespace
}  // namespace merlan::testing
