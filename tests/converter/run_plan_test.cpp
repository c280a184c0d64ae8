// The plan of a run held in memory: every change comes back exactly, however it is packed.

#include "converter/run_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

RaUserRecord RandomRecord(std::mt19937& random) {
  RaUserRecord record;
  for (auto& byte : record.bytes)
    byte = static_cast<std::uint8_t>(random());
  return record;
}

// Changes the bytes of `record` at `offsets`, each to another value.
void Flip(RaUserRecord& record, const std::vector<std::size_t>& offsets) {
  // Offsets past the end wrap round: in a record of 1016 bytes, 3010 lands on 978. XOR with a
  // value other than zero alters the byte, but an offset listed twice turns it back.
  for (const std::size_t offset : offsets)
    record.bytes[offset % record.bytes.size()] ^= 0x5A;
}

// Runs the plan beside a plain model of it: onFile stays as Begin drew it, while Change and Add
// apply the same edit to the plan and to expected. Read plays the file's part, so no real file is
// needed.
class RunPlanTest : public ::testing::Test {
 protected:
  void Begin(std::size_t users) {
    std::mt19937 random(1991);
    onFile.clear();
    for (std::size_t i = 0; i < users; ++i)
      onFile.push_back(RandomRecord(random));
    expected = onFile;
    plan.Begin(static_cast<std::int32_t>(users), newUser, UpcaseRule::kAToZ);
  }

  RaUserRecord Read(std::int32_t position) const {
    RaUserRecord record;
    // Positions count from 1. A user past the end of the file has no stored bytes, so a default
    // record goes in and Planned has to fill in the new user's.
    if (position <= plan.usersOnFile()) record = onFile[static_cast<std::size_t>(position - 1)];
    plan.Planned(position, record);
    return record;
  }

  void Change(std::int32_t position, const std::vector<std::size_t>& offsets) {
    const RaUserRecord before = Read(position);
    RaUserRecord after = before;
    Flip(after, offsets);
    plan.Change(position, before, after);
    expected[static_cast<std::size_t>(position - 1)] = after;
  }

  void Add(const std::string& name, const std::vector<std::size_t>& offsets) {
    RaUserRecord user = newUser;
    user.SetName(name);
    user.SetHandle(name);
    Flip(user, offsets);
    // The plan numbers new users on from the last one: with 10 users on file the first must get
    // 11. A failed ASSERT leaves this helper alone, with expected not extended.
    ASSERT_EQ(plan.Add(user), static_cast<std::int32_t>(expected.size() + 1));
    expected.push_back(user);
  }

  // Every user reads as expected, and each change lists the file's bytes and the new ones.
  void ExpectPlanned(const std::string& what) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(Read(static_cast<std::int32_t>(i + 1)).bytes, expected[i].bytes)
          << what << ": user " << i + 1;
    }
    std::int32_t changed = 0;
    // Works backwards from the expected record: each new byte must already stand there and is then
    // replaced by the old one, so the result has to equal the file's record. A changed byte
    // missing from the ranges would keep its new value and fail that comparison. The lookup in
    // onFile needs positions of users on file.
    plan.ForEachChange([&](std::int32_t position, std::span<const ChangedRange> ranges) {
      RaUserRecord old = expected[static_cast<std::size_t>(position - 1)];
      for (const ChangedRange& range : ranges) {
        for (std::size_t i = 0; i < range.next.size(); ++i) {
          ASSERT_EQ(old.bytes[range.offset + i], range.next[i]) << what << ": user " << position;
          old.bytes[range.offset + i] = range.old[i];
        }
      }
      ASSERT_EQ(old.bytes, onFile[static_cast<std::size_t>(position - 1)].bytes)
          << what << ": user " << position;
      ++changed;
    });
    EXPECT_EQ(changed, plan.changedCount()) << what;
  }

  RaUserRecord newUser;
  std::vector<RaUserRecord> onFile;
  std::vector<RaUserRecord> expected;
  RunPlan plan;
};

TEST_F(RunPlanTest, ChangesInManyDifferentPlacesComeBackExactly) {
  // More users changing in places of their own than the plan holds places for once.
  constexpr std::int32_t kUsers = 20000;
  Begin(kUsers);
  for (std::int32_t position = 1; position <= kUsers; ++position) {
    const auto i = static_cast<std::size_t>(position);
    // The first two offsets repeat as a pair only after 1009 * 1013 users, both being primes, so
    // no two of the 20000 share it. User 1013 gets 4, 3 and 302.
    Change(position, {i % 1009, 7 * i % 1013 + 3, 300 + i % 3});
  }
  ExpectPlanned("one shape a user");
  // Again, in the places of users before them, and some in a great many places.
  for (std::int32_t position = 1; position <= kUsers; position += 7) {
    const auto i = static_cast<std::size_t>(position);
    std::vector<std::size_t> offsets = {(i + 7) % 1009};
    // Adds the 508 odd offsets, no two of them adjacent. Where the first offset is odd too, it is
    // flipped twice and stays as it was: user 50 starts with 57, which the loop lists again.
    if (position % 5 == 0) {
      for (std::size_t at = 1; at < 1016; at += 2)
        offsets.push_back(at);
    }
    Change(position, offsets);
  }
  ExpectPlanned("changed again");
}

TEST_F(RunPlanTest, UsersChangingInTheSamePlacesComeBackExactly) {
  Begin(3000);
  for (std::int32_t position = 1; position <= 3000; ++position) {
    Change(position, position % 2 == 0 ? std::vector<std::size_t>{440, 905, 906, 907}
                                       : std::vector<std::size_t>{383, 384, 385, 386});
  }
  ExpectPlanned("two shapes");
  // Takes users of both shapes: user 3 now differs in eight places, while user 6 gets its own four
  // flipped again and so reads as on file.
  for (std::int32_t position = 3; position <= 3000; position += 3)
    Change(position, {440, 905, 906, 907});
  ExpectPlanned("changed again in the same places");
}

TEST_F(RunPlanTest, NewUsersAreReadBackWhereverTheirChangesAreStored) {
  Begin(10);
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::size_t> offsets = {383, 440, 905, 906};
    // Now and then one that differs from the new-user record in many places.
    if (i % 50 == 0) {
      for (std::size_t at = 500; at < 900; ++at)
        offsets.push_back(at);
    }
    Add("Member " + std::to_string(i), offsets);
  }
  ExpectPlanned("added");
  // A new user changed again far behind its neighbours, then once more; a known one too.
  for (const std::int32_t position : {11, 12, 75, 1500, 3010, 11, 3})
    Change(position, {450, static_cast<std::size_t>(position)});
  Add("The Last One", {383});
  // User 11 was flipped twice at 450 and 11, so it must read as it was added. The user added last
  // comes after those changes and still takes the next position, 3011.
  ExpectPlanned("new users changed again");
}

TEST_F(RunPlanTest, NewUsersNamesComeBackAsTheyWere) {
  Begin(2);
  // Mixes capitals, punctuation, bytes above 0x7F, blanks at the ends and an empty name, up to 35
  // characters. The literal is split after \x81, since b and e would be read as more hex digits.
  const std::vector<std::string> names = {
      "Anna Bell",
      "anna bell",
      "ANNA BELL",
      "Mary-Ann O'Neil",
      "J. R. R. Tolkien",
      "McDonald van der Berg",
      "Sysop 2",
      "\x8E\x99"
      "ssel \x81"
      "ber",
      "A",
      "",
      "Abcdefghijklmnopqrstuvwxyz Abcdefgh",
      "  two  blanks ",
  };
  for (const std::string& name : names)
    Add(name, {383});
  ExpectPlanned("names");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto position = static_cast<std::int32_t>(i + 3);
    EXPECT_EQ(Read(position).Name().str(), names[i]);
    // The index record the plan gives for a new user must match the one made from the user as read
    // back, or index and user record would disagree.
    EXPECT_EQ(plan.NewIndexRecord(position).Encode(), plan.IndexRecordOf(Read(position)).Encode())
        << names[i];
  }
}

// The reads of USERS.BBS that the merge makes, one a call.
std::vector<std::size_t> preadLengths;

// Notes the length asked for, not the bytes returned, and lets the host's pread do the work. The
// list outlives a call, so a test clears it before counting.
std::int64_t CountingPread(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  preadLengths.push_back(count);
  return HostSystemCalls().pread(fd, buffer, count, offset);
}

class PlannedUsersTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t kUsers = 300;

  PlannedUsersTest() {
    std::mt19937 random(28);
    std::vector<std::uint8_t> bytes;
    for (std::int32_t i = 0; i < kUsers; ++i) {
      onFile.push_back(RandomRecord(random));
      bytes.insert(bytes.end(), onFile.back().bytes.begin(), onFile.back().bytes.end());
    }
    testing::WriteBytes(dir / "USERS.BBS", bytes);
    EXPECT_EQ(file.OpenExisting(dir / "USERS.BBS", kUserRecordSize), 0);
    plan.Begin(kUsers, RaUserRecord{}, UpcaseRule::kAToZ);
  }
  ~PlannedUsersTest() override { Sys() = HostSystemCalls(); }

  // Members are built in this order and destroyed in reverse: the directory outlives the open
  // file, and users is built from a file and a plan that already exist.
  testing::TempDir dir;
  std::vector<RaUserRecord> onFile;
  RecordFile file;
  RunPlan plan;
  PlannedUsers users{file, plan};
};

TEST_F(PlannedUsersTest, EveryUserReadsAsOnFileInAnyOrder) {
  std::vector<std::int32_t> forward(kUsers);
  std::iota(forward.begin(), forward.end(), 1);
  std::vector<std::int32_t> backward(forward.rbegin(), forward.rend());
  std::vector<std::int32_t> shuffled = forward;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  std::vector<std::int32_t> gaps;
  // The step varies with the position, giving 1, 3, 7, 15, 31, 63, 127, 165, 241.
  for (std::int32_t position = 1; position <= kUsers; position += 1 + position % 90)
    gaps.push_back(position);
  // Each twice in a row, as a lookup reads a user under both rules.
  std::vector<std::int32_t> twice;
  // The third read of a group lies up to five users behind, on the same user or one ahead: 31 is
  // followed by 29, and 7 by 8.
  for (const std::int32_t position : gaps)
    twice.insert(twice.end(), {position, position, position - position % 7 + 1});
  const struct {
    const char* what;
    const std::vector<std::int32_t>& order;
  } orders[] = {{"forward", forward},
                {"backward", backward},
                {"shuffled", shuffled},
                {"forward with gaps", gaps},
                {"again and behind", twice}};
  for (const auto& order : orders) {
    plan.Begin(kUsers, RaUserRecord{}, UpcaseRule::kAToZ);
    for (const std::int32_t position : order.order) {
      ASSERT_EQ(ReadUser(users, position).bytes,
                onFile[static_cast<std::size_t>(position - 1)].bytes)
          << order.what << ": user " << position;
    }
  }
}

TEST_F(PlannedUsersTest, ForwardReadsTakeStretchesAndOthersOneRecord) {
  Sys().pread = CountingPread;
  preadLengths.clear();
  for (std::int32_t position = 1; position <= kUsers; ++position)
    ReadUser(users, position);
  // At most four reads serve 300 users, and their lengths add up to exactly the file's size, which
  // leaves no room for fetching a record twice.
  EXPECT_LE(preadLengths.size(), 4U);
  EXPECT_EQ(std::accumulate(preadLengths.begin(), preadLengths.end(), std::size_t{0}),
            kUsers * kUserRecordSize);

  plan.Begin(kUsers, RaUserRecord{}, UpcaseRule::kAToZ);
  preadLengths.clear();
  for (std::int32_t position = kUsers; position >= 1; position -= 3)
    ReadUser(users, position);
  // Going back in steps of three, from 300 down to 3, makes 100 reads; the division rounds up.
  // Each must ask for a single record.
  EXPECT_EQ(preadLengths.size(), static_cast<std::size_t>((kUsers + 2) / 3));
  for (const std::size_t length : preadLengths)
    EXPECT_EQ(length, kUserRecordSize);
}

TEST_F(PlannedUsersTest, APlanBegunAgainReadsWhatTheFileHoldsNow) {
  ReadUser(users, 1);
  ReadUser(users, 2);
  RaUserRecord changed = onFile[2];
  changed.bytes[100] ^= 0xFF;
  file.Seek(2);
  file.WriteWhole(changed.bytes, onFile[2].bytes);
  plan.Begin(kUsers, RaUserRecord{}, UpcaseRule::kAToZ);
  // Reads forward again, as before the write, so that user 3 would come back with its old bytes if
  // Begin had kept an earlier stretch.
  ReadUser(users, 2);
  EXPECT_EQ(ReadUser(users, 3).bytes, changed.bytes);
}

}  // namespace
}  // namespace merlan
