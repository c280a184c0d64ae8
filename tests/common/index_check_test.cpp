/*
 * Checks CheckNameIndex, which compares the checksum in each index record with the name in the
 * user record at the same position. The fixture builds both files from a list of entries, opens
 * them and returns the result: the first mismatch, if there is one, and counts of the entries that
 * only one upcasing rule explains. A last test takes UpcaseRules alone and fixes how those counts
 * choose the rule for new entries.
 */
#include "common/index_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// The checksum is kept beside the name rather than computed on writing, so that a case can store
// one that does not belong to the name.
struct Entry {
  std::string name;
  std::uint32_t nameCrc;
};

Entry Made(const std::string& name, UpcaseRule rule = UpcaseRule::kAToZ) {
  return {name, NameCrc(name, rule)};
}

// USERS.BBS with the names at offset 0 (length byte, then the characters) over filler,
// and USERSIDX.BBS with the entries' checksums at offset 0 of each 8-byte record.
class IndexCheckTest : public ::testing::Test {
 protected:
  // Leaves both files open. A test that calls this more than once closes them between the calls.
  IndexCheck Check(const std::vector<Entry>& entries) {
    // The filler is not zero, so a name or checksum read from the wrong offset does not pass for
    // an empty field.
    std::vector<std::uint8_t> users(entries.size() * 1016, 0x5A);
    std::vector<std::uint8_t> index(entries.size() * 8, 0xC3);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      users[i * 1016] = static_cast<std::uint8_t>(entries[i].name.size());
      std::copy(entries[i].name.begin(), entries[i].name.end(), users.begin() + i * 1016 + 1);
      // Least significant byte first: 0x12345678 is stored as 78 56 34 12.
      for (int shift = 0; shift < 32; shift += 8)
        index[i * 8 + shift / 8] = static_cast<std::uint8_t>(entries[i].nameCrc >> shift);
    }
    WriteBytes(dir / "USERS.BBS", users);
    WriteBytes(dir / "USERSIDX.BBS", index);
    EXPECT_EQ(usersFile.OpenExisting(dir / "USERS.BBS", 1016), 0);
    EXPECT_EQ(indexFile.OpenExisting(dir / "USERSIDX.BBS", 8), 0);
    return CheckNameIndex(usersFile, indexFile);
  }

  // Members are destroyed in reverse order, so the two files go before the directory that holds
  // them.
  TempDir dir;
  RecordFile usersFile, indexFile;
};

// 40000 is beyond 32767, so a position kept in 16 signed bits would fail here. The names are plain
// ASCII and give the same checksum under both rules, which is why both counts stay 0.
TEST_F(IndexCheckTest, AConsistentBaseOfFortyThousandUsersIsAccepted) {
  std::vector<Entry> entries;
  for (int i = 1; i <= 40000; ++i)
    entries.push_back(Made("User Number " + std::to_string(i)));
  const IndexCheck check = Check(entries);
  EXPECT_EQ(check.mismatchPosition, 0);
  EXPECT_EQ(check.rules.aToZEntries, 0);
  EXPECT_EQ(check.rules.accentedEntries, 0);
  EXPECT_FALSE(check.rules.UsesAccented());
  EXPECT_EQ(check.rules.NewEntryRule(), UpcaseRule::kAToZ);
}

// Positions count from 1, which leaves 0 to mean that no entry mismatches.
TEST_F(IndexCheckTest, TheFirstEntryThatIsNotItsUsersChecksumIsNamed) {
  const struct {
    const char* what;
    std::vector<Entry> entries;
    std::int32_t position;
    std::string name;
  } cases[] = {
      {"one flipped bit",
       {Made("Ann Lee"), {"Bob Stone", NameCrc("Bob Stone") ^ 0x00010000u}, Made("Carl Moss")},
       2,
       "Bob Stone"},
      {"an entry that names another user",
       {Made("Ann Lee"), Made("Bob Stone"), {"Carl Moss", NameCrc("Ann Lee")}},
       3,
       "Carl Moss"},
      {"a checksum of the name as it was typed, not upper-cased",
       {{"Ann Lee", ~0u ^ 0x12345678u}, Made("Bob Stone")},
       1,
       "Ann Lee"},
      {"two mismatches: the first is named",
       {Made("Ann Lee"), {"Bob Stone", 1}, {"Carl Moss", 2}},
       2,
       "Bob Stone"},
      {"an accented name whose entry follows neither rule",
       {{"Hans M\x81ller", NameCrc("Hans Muller")}},
       1,
       "Hans M\x81ller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const IndexCheck check = Check(c.entries);
    EXPECT_EQ(check.mismatchPosition, c.position);
    // Bytes above 0x7F come back as they are stored: the name is reported unconverted, with its
    // 0x81.
    EXPECT_EQ(check.mismatchName, c.name);
    usersFile.Close();
    indexFile.Close();
  }
}

TEST_F(IndexCheckTest, CountsTheEntriesThatTellTheUpcasingRuleApart) {
  using enum UpcaseRule;
  // "Sven \x94" and "berg" are separate literals because a hex escape takes in every hex digit
  // that follows, and "b" and "e" are hex digits.
  const IndexCheck check = Check({
      Made("Hans M\x81ller", kAToZ),
      Made("Sven \x94"
           "berg",
           kAccented),
      Made("\x86sa Berg", kAccented),
      Made("Ann Lee", kAccented),  // the same under both: counts for neither
      Made("J\x81rgen Lee", kAToZ),
      Made("Ren\x82 \x87", kAccented),
  });
  EXPECT_EQ(check.mismatchPosition, 0);
  EXPECT_EQ(check.rules.aToZEntries, 2);
  EXPECT_EQ(check.rules.accentedEntries, 3);
  EXPECT_TRUE(check.rules.UsesAToZ());
  EXPECT_TRUE(check.rules.UsesAccented());
  // Three entries against two: the rule with more entries makes the new ones.
  EXPECT_EQ(check.rules.NewEntryRule(), kAccented);
}

TEST(UpcaseRules, WhichRulesABaseUsesAndWhichMakesItsNewEntries) {
  using enum UpcaseRule;
  // The accented rule needs strictly more entries to win: 2/3 gives kAccented, but the tie 3/3
  // gives kAToZ. Without any telling entries, 0/0, the base counts as using A to Z alone.
  const struct {
    UpcaseRules rules;
    bool aToZ, accented;
    UpcaseRule newEntries;
  } cases[] = {
      {{0, 0}, true, false, kAToZ},     {{5, 0}, true, false, kAToZ},
      {{0, 5}, false, true, kAccented}, {{2, 3}, true, true, kAccented},
      {{3, 3}, true, true, kAToZ},      {{4, 3}, true, true, kAToZ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rules.aToZEntries << "/" << c.rules.accentedEntries);
    EXPECT_EQ(c.rules.UsesAToZ(), c.aToZ);
    EXPECT_EQ(c.rules.UsesAccented(), c.accented);
    EXPECT_EQ(c.rules.NewEntryRule(), c.newEntries);
  }
}

}  // namespace
}  // namespace merlan
