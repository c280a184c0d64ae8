/*
 * Checks how NameIndex maps name checksums to user positions, using small index files written to a
 * temporary directory. The fixture encodes the checksums as records, reopens the file, loads it
 * into one shared index and keeps the progress calls, which the tests compare with exact results.
 * Positions count from 1, -1 means no match, and a checksum held by several users leads to the
 * lowest position. Load discards what the index held before, while Add extends it, so the order of
 * these calls matters within a test.
 */
#include "converter/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// 2^40 bytes, far above the 8 bytes a record counts for, so memory stops a load just where a test
// passes its own figure.
constexpr std::int64_t kPlentyOfMemory = std::int64_t{1} << 40;

class NameIndexTest : public ::testing::Test {
 protected:
  // Writes USERSIDX.BBS with these name checksums and opens it; each handle checksum
  // differs from every name checksum so that a lookup by it would show.
  RecordFile& IndexFile(const std::vector<std::uint32_t>& nameCrcs) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t crc : nameCrcs) {
      // ~crc ^ 0x5A5A5A5A equals crc ^ 0xA5A5A5A5: checksum 11 (0x0000000B) gets 0xA5A5A5AE beside
      // it.
      const auto record = RaIndexRecord{crc, ~crc ^ 0x5A5A5A5Au}.Encode();
      bytes.insert(bytes.end(), record.begin(), record.end());
    }
    WriteBytes(dir / kIndexFileName, bytes);
    // A test may call this several times on the one member, so each call opens the new contents
    // through a fresh object.
    file = RecordFile();
    EXPECT_EQ(file.OpenExisting(dir / kIndexFileName, kIndexRecordSize), 0);
    // The reference is to the fixture's member, so the next call replaces the file behind a
    // reference returned earlier.
    return file;
  }

  std::int32_t Load(const std::vector<std::uint32_t>& nameCrcs,
                    std::int64_t freeMemory = kPlentyOfMemory) {
    // Without this, a second load in the same test would append to the calls of the first.
    progress.clear();
    return index.Load(IndexFile(nameCrcs), freeMemory,
                      [this](std::int64_t position, std::int64_t total) {
                        progress.emplace_back(position, total);
                      });
  }

  TempDir dir;
  RecordFile file;
  NameIndex index;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

TEST_F(NameIndexTest, EmptyFileGivesAnEmptyIndex) {
  EXPECT_EQ(Load({}), 0);
  EXPECT_EQ(index.IndexCount(), 0);
  EXPECT_TRUE(progress.empty());
  // Includes 0 and 0xFFFFFFFF, which a table could mistake for the mark of an unused slot.
  for (const std::uint32_t crc : {0u, 1u, 0xFFFFFFFFu, NameCrc("JOHN SMITH")}) {
    EXPECT_EQ(index.Find(crc), -1) << crc;
  }
  EXPECT_EQ(index.FindUserPosition(""), -1);
  EXPECT_EQ(index.FindUserPosition("John Smith"), -1);
}

TEST_F(NameIndexTest, PositionsFollowFileOrderFromOne) {
  // The empty name still takes up a record: it is position 3, and PETER PAN follows at 4.
  const std::vector<std::string> names = {"ANNA BELL", "JOHN SMITH", "", "PETER PAN"};
  std::vector<std::uint32_t> crcs;
  for (const std::string& name : names)
    crcs.push_back(NameCrc(name));
  EXPECT_EQ(Load(crcs), 4);
  EXPECT_EQ(index.IndexCount(), 4);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(index.FindUserPosition(names[i]), static_cast<std::int32_t>(i + 1)) << names[i];
    EXPECT_EQ(index.Find(crcs[i]), static_cast<std::int32_t>(i + 1)) << names[i];
  }
  // Only the name checksum is kept, never the handle checksum beside it.
  for (const std::uint32_t crc : crcs) {
    EXPECT_EQ(index.Find(~crc ^ 0x5A5A5A5Au), -1) << crc;
  }
  EXPECT_EQ(index.FindUserPosition("JOHN SMYTH"), -1);
}

TEST_F(NameIndexTest, EqualChecksumsFindTheLowestPosition) {
  const std::uint32_t a = NameCrc("ANNA BELL");
  const std::uint32_t b = NameCrc("JOHN SMITH");
  const std::uint32_t c = NameCrc("PETER PAN");
  // Here a stands at positions 1, 3 and 6, b at 2 and 5, c at 4 and 7. Repeats count as loaded,
  // hence 7.
  ASSERT_EQ(Load({a, b, a, c, b, a, c}), 7);
  EXPECT_EQ(index.Find(a), 1);
  EXPECT_EQ(index.Find(b), 2);
  EXPECT_EQ(index.Find(c), 4);
}

TEST_F(NameIndexTest, LookupsFoldOnlyTheLettersAToZ) {
  ASSERT_EQ(Load({NameCrc("John Smith"), NameCrc("REN\x90 DUPONT"), NameCrc("[ADMIN]")}), 3);
  // '[' and '{' differ by 0x20 just as 'A' and 'a' do, so folding by that bit alone would wrongly
  // match {ADMIN}. The space after \x90 and \x82 also ends the hex escape; a D directly behind it
  // would be read as another digit.
  const struct {
    const char* name;
    std::int32_t position;
  } cases[] = {
      {"John Smith", 1},     {"JOHN SMITH", 1},      {"john smith", 1},   {"jOhN sMiTh", 1},
      {"Ren\x90 Dupont", 2}, {"Ren\x82 Dupont", -1},  // e acute is not folded to E acute
      {"[admin]", 3},        {"{ADMIN}", -1},        {"John  Smith", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index.FindUserPosition(c.name), c.position) << c.name;
  }
}

TEST_F(NameIndexTest, LookupUsesTheWholeNameAsPassed) {
  const std::string longName(40, 'X');
  // Both lengths are stored, so a lookup that cut the name to 35 characters would return 1 for the
  // long one instead of 2.
  ASSERT_EQ(Load({NameCrc(longName.substr(0, 35)), NameCrc(longName)}), 2);
  EXPECT_EQ(index.FindUserPosition(longName), 2);
  EXPECT_EQ(index.FindUserPosition(longName.substr(0, 35)), 1);
}

TEST_F(NameIndexTest, LoadingGoesOnWhileMoreThanEightBytesRemain) {
  const std::vector<std::uint32_t> crcs = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  // Each record takes 8 off the budget and loads while more than 8 remain, so a positive budget
  // loads (freeMemory - 1) / 8 records, up to the ten in the file: 80 gives 9 and 81 gives 10. The
  // lowest 64-bit value must give 0 as well, though subtracting 8 from it would overflow.
  const struct {
    std::int64_t freeMemory;
    std::int32_t loaded;
  } cases[] = {
      {std::numeric_limits<std::int64_t>::min(), 0},
      {-1, 0},
      {0, 0},
      {8, 0},
      {9, 1},
      {16, 1},
      {17, 2},
      {24, 2},
      {25, 3},  // 25 loads, 17 loads, 9 loads, 1 stops
      {80, 9},
      {81, 10},  // what the up-front estimate accepts for ten records: 80 < 81
      {kPlentyOfMemory, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(crcs, c.freeMemory), c.loaded) << c.freeMemory;
    EXPECT_EQ(index.IndexCount(), c.loaded) << c.freeMemory;
    // The record at which memory stops the load gets no progress call.
    EXPECT_EQ(progress.size(), static_cast<std::size_t>(c.loaded)) << c.freeMemory;
    for (std::size_t i = 0; i < crcs.size(); ++i) {
      const std::int32_t expected =
          static_cast<std::int32_t>(i) < c.loaded ? static_cast<std::int32_t>(i + 1) : -1;
      EXPECT_EQ(index.Find(crcs[i]), expected) << c.freeMemory << " record " << i;
    }
  }
}

TEST_F(NameIndexTest, ProgressGetsEachRecordsPositionBeforeItIsRead) {
  ASSERT_EQ(Load({7, 8, 9, 10, 11}), 5);
  // Progress counts from 0, unlike user positions, so the last call is {4, 5} and {5, 5} does not
  // occur.
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}};
  EXPECT_EQ(progress, expected);

  // Cut short by memory, the bar still measures against the whole file.
  ASSERT_EQ(Load({7, 8, 9, 10, 11}, 25), 3);
  const std::vector<std::pair<std::int64_t, std::int64_t>> shortened = {{0, 5}, {1, 5}, {2, 5}};
  EXPECT_EQ(progress, shortened);
}

TEST_F(NameIndexTest, LoadStartsAtTheFirstRecordAndReplacesEarlierEntries) {
  ASSERT_EQ(Load({1, 2, 3}), 3);
  // An entry added by hand must vanish with the next load too, not just those read from the file.
  index.Add(99, 4);

  RecordFile& second = IndexFile({5, 6, 7, 8});
  second.Seek(3);
  // Calls the index directly, because the fixture's Load would write and reopen the file and so
  // undo the Seek.
  EXPECT_EQ(index.Load(second, kPlentyOfMemory, [](std::int64_t, std::int64_t) {}), 4);
  EXPECT_EQ(index.IndexCount(), 4);
  for (const std::uint32_t gone : {1u, 2u, 3u, 99u}) {
    EXPECT_EQ(index.Find(gone), -1) << gone;
  }
  EXPECT_EQ(index.Find(5), 1);
  EXPECT_EQ(index.Find(8), 4);
}

TEST_F(NameIndexTest, AddedUsersAreFoundButNeverHideAnEarlierOne) {
  const std::uint32_t known = NameCrc("JOHN SMITH");
  ASSERT_EQ(Load({NameCrc("ANNA BELL"), known}), 2);

  index.Add(known, 3);
  EXPECT_EQ(index.Find(known), 2);

  const std::uint32_t added = NameCrc("PETER PAN");
  index.Add(added, 3);
  EXPECT_EQ(index.FindUserPosition("peter pan"), 3);
  index.Add(added, 4);  // the same name appended twice in one run
  EXPECT_EQ(index.Find(added), 3);

  // Beyond 16-bit positions.
  index.Add(0xDEADBEEF, 70000);
  // Cut to 16 bits, 70000 would come back as 4464. The jump from 4 also shows that Add accepts
  // positions with gaps between them.
  index.Add(0xDEADBEEF, 70001);
  EXPECT_EQ(index.Find(0xDEADBEEF), 70000);
  EXPECT_EQ(index.Find(known), 2);
}

// Users added beyond the room made at loading, some before others they follow and many
// sharing a checksum, rebuild the table on the way; each checksum still leads to all of
// its positions, lowest first.
TEST_F(NameIndexTest, AddedUsersBeyondTheRoomMadeKeepEveryChecksumLowestFirst) {
  // 12000 users are added below, so a room of 100 runs out early while 20000 holds them all.
  const struct {
    const char* what;
    std::int64_t room;
  } cases[] = {{"no room for added users", 0}, {"room for a few", 100}, {"room for all", 20000}};
  for (const auto& c : cases) {
    std::vector<std::uint32_t> loaded;
    for (std::uint32_t i = 0; i < 3000; ++i)
      loaded.push_back(i % 700 * 2654435761u);
    index.Load(
        IndexFile(loaded), kPlentyOfMemory, [](std::int64_t, std::int64_t) {}, nullptr, c.room);
    std::map<std::uint32_t, std::vector<std::int32_t>> expected;
    for (std::size_t i = 0; i < loaded.size(); ++i)
      expected[loaded[i]].push_back(static_cast<std::int32_t>(i + 1));
    // Added in pairs, the higher position of each pair first.
    for (std::int32_t position = 3001; position < 15001; position += 2) {
      for (const std::int32_t at : {position + 1, position}) {
        // Remainders below 700 extend checksums already loaded, and 700 to 1099 start new ones.
        // The checksum for remainder 0 is loaded at 1, 701, 1401, 2101 and 2801, then added at
        // 3300, 4400 and so on up to 14300.
        const std::uint32_t crc = static_cast<std::uint32_t>(at) % 1100 * 2654435761u;
        index.Add(crc, at);
        expected[crc].push_back(at);
      }
    }
    for (auto& [crc, positions] : expected) {
      std::sort(positions.begin(), positions.end());
      std::vector<std::int32_t> found;
      // FindNext takes a position, not a checksum, and gives the next one with the same checksum
      // until -1 ends the walk. Comparing whole lists shows lost, doubled and misplaced positions
      // alike.
      for (std::int32_t at = index.Find(crc); at != -1; at = index.FindNext(at))
        found.push_back(at);
      ASSERT_EQ(found, positions) << c.what << ", checksum " << crc;
    }
    EXPECT_EQ(index.Find(12345), -1) << c.what;
  }
}

TEST_F(NameIndexTest, AddWorksOnAnIndexThatWasNeverLoaded) {
  // With no Load before it, Add must set up the table itself, and both extreme checksums must work
  // as ordinary keys.
  index.Add(42, 1);
  index.Add(0, 2);
  index.Add(0xFFFFFFFF, 3);
  EXPECT_EQ(index.Find(42), 1);
  EXPECT_EQ(index.Find(0), 2);
  EXPECT_EQ(index.Find(0xFFFFFFFF), 3);
  EXPECT_EQ(index.Find(43), -1);
}

TEST_F(NameIndexTest, ClearEmptiesTheIndex) {
  ASSERT_EQ(Load({1, 2, 3}), 3);
  index.Clear();
  EXPECT_EQ(index.IndexCount(), 0);
  for (const std::uint32_t crc : {1u, 2u, 3u}) {
    EXPECT_EQ(index.Find(crc), -1) << crc;
  }
  // The index must be usable again after Clear: checksum 2 now leads to position 1, where it led
  // to 2 before.
  index.Add(2, 1);
  EXPECT_EQ(index.Find(2), 1);
}

TEST_F(NameIndexTest, LargeBaseWithRepeatedChecksumsFindsTheFirstOfEach) {
  // Checksums in patterns that crowd a hash table: consecutive values, values that differ
  // only in their high bits, the extremes, and every 97th record repeating an earlier one,
  // some of them beyond 16-bit positions.
  constexpr std::int32_t kUsers = 100000;
  std::vector<std::uint32_t> crcs;
  crcs.reserve(kUsers);
  for (std::int32_t i = 0; i < kUsers; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    std::uint32_t crc = 0;
    switch (i % 4) {
      case 0:
        crc = n;
        break;
      case 1:
        // The shift drops high bits past 65535, so more repeats arise: i = 1 and i = 65537 both
        // give 0x00010000, and Find must return 2, not 65538.
        crc = n << 16;
        break;
      case 2:
        crc = 0xFFFFFFFFu - n;
        break;
      default:
        crc = NameCrc("USER " + std::to_string(i));
        break;
    }
    if (i % 97 == 96) {
      // The result is below i in each case, so the entry copied already exists: 96 copies 48, 193
      // copies 96, and 1163 copies 163. The test for i < 1000 keeps i - 1000 from going negative.
      const std::int32_t earlier = i % 2 == 0 || i < 1000 ? i / 2 : i - 1000;
      crc = crcs[static_cast<std::size_t>(earlier)];
    }
    crcs.push_back(crc);
  }
  ASSERT_EQ(Load(crcs), kUsers);
  ASSERT_EQ(progress.size(), static_cast<std::size_t>(kUsers));
  EXPECT_EQ(progress.back(), std::make_pair(std::int64_t{kUsers - 1}, std::int64_t{kUsers}));

  // The model: the first position in file order of every checksum.
  std::unordered_map<std::uint32_t, std::int32_t> firstPosition;
  // emplace leaves an existing key alone, so the lowest position stays.
  for (std::int32_t i = 0; i < kUsers; ++i)
    firstPosition.emplace(crcs[static_cast<std::size_t>(i)], i + 1);
  // Makes sure the data really repeats: fewer than 99000 distinct checksums among 100000 records.
  ASSERT_LT(firstPosition.size(), static_cast<std::size_t>(kUsers) * 99 / 100);

  // Counted and checked once, so a broken index gives one failure instead of up to 100000.
  std::int32_t mismatches = 0;
  for (const std::uint32_t crc : crcs) {
    if (index.Find(crc) != firstPosition.at(crc)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  for (const std::uint32_t absent : {0x00010001u, 0x7FFFFFFFu, 0x80000000u, 0x12345678u}) {
    // Some checksums come from NameCrc, so a value is expected to be absent just when the model
    // lacks it.
    if (!firstPosition.contains(absent)) {
      EXPECT_EQ(index.Find(absent), -1) << absent;
    }
  }
}

}  // namespace
}  // namespace merlan
