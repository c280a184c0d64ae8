#include "converter/run_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/name_crc.h"
#include "common/xxhash64.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

std::uint64_t Le(const Bytes& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
  return value;
}

std::uint32_t Crc(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Crc32Text(std::string_view(reinterpret_cast<const char*>(bytes.data()) + from, to - from));
}

RaUserRecord Filled(std::uint8_t value) {
  RaUserRecord user;
  user.bytes.fill(value);
  return user;
}

class RunJournalTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir / name; }

  // A run on files of three users, USERSXI.BBS with part of a third record: another
  // program appends a user, the run overwrites the part record, appends a user of its
  // own and rewrites user 2; then it completes.
  void WriteSampleJournal() {
    journal.Create(Path(kJournalFileName), Path(kJournalTemporaryName), kStart, kBefore);
    running = ReadBytes(Path(kJournalFileName));
    journal.NoteLengths({4 * 1016, 3 * 8, 450, 3 * 400});
    journal.NoteOverwrite(UserFile::kUserXi, 400, Bytes(50, 0xAB), Bytes(50, 0));
    journal.NoteOwnEnd(UserFile::kUserXi, 800);
    journal.BeginAppend({4 * 1016, 4 * 8, 800, 4 * 400}, Filled(0x11), Bytes(8, 0x22));
    appending = ReadBytes(Path(kJournalFileName));
    journal.EndAppend();
    EXPECT_FALSE(journal.Hold(2, Filled(0x33), Filled(0x44)));
    // Held twice: one entry with the bytes before the first and the checksum of the last.
    EXPECT_FALSE(journal.Hold(2, Filled(0x55), Filled(0x33)));
    EXPECT_EQ(journal.HeldUser(2)->bytes, Filled(0x55).bytes);
    EXPECT_EQ(journal.HeldUser(1), nullptr);
    journal.ReleaseHeld(
        [&](std::int32_t position, const RaUserRecord& user, std::span<const std::uint8_t> old) {
          released.push_back({position, user, Bytes(old.begin(), old.end())});
        });
    EXPECT_EQ(journal.HeldUser(2), nullptr);
    journal.Complete(kAfter);
    journal.Close();
  }

  struct Released {
    std::int32_t position;
    RaUserRecord user;
    Bytes old;
  };

  static constexpr DateTime kStart{2026, 12, 22, 2, 4, 15, 9};
  static constexpr FileLengths kBefore{3 * 1016, 3 * 8, 450, 3 * 400};
  static constexpr FileLengths kAfter{5 * 1016, 5 * 8, 1000, 5 * 400};
  TempDir dir;
  RunJournal journal;
  Bytes running, appending;
  std::vector<Released> released;
};

TEST_F(RunJournalTest, FieldsLieAtTheirOffsets) {
  WriteSampleJournal();
  const Bytes bytes = ReadBytes(Path(kJournalFileName));
  ASSERT_EQ(bytes.size(), 8192u + 24 + (24 + 50) + (24 + 1016));

  const std::string signature(bytes.begin(), bytes.begin() + 16);
  EXPECT_EQ(signature, "MERLAN JOURNAL 1");
  EXPECT_EQ(Le(bytes, 16, 2), 2026u);
  EXPECT_EQ(Bytes(bytes.begin() + 18, bytes.begin() + 24), (Bytes{12, 22, 4, 15, 9, 0}));
  EXPECT_EQ(Le(bytes, 24, 8), 3u * 1016);
  EXPECT_EQ(Le(bytes, 32, 8), 3u * 8);
  EXPECT_EQ(Le(bytes, 40, 8), 450u);
  EXPECT_EQ(Le(bytes, 48, 8), 3u * 400);
  EXPECT_EQ(Le(bytes, 56, 4), Crc(bytes, 0, 56));
  EXPECT_EQ(Le(bytes, 64, 8), 5u * 1016);
  EXPECT_EQ(Le(bytes, 72, 8), 5u * 8);
  EXPECT_EQ(Le(bytes, 80, 8), 1000u);
  EXPECT_EQ(Le(bytes, 88, 8), 5u * 400);
  EXPECT_EQ(Le(bytes, 96, 4), Crc(bytes, 64, 96));
  EXPECT_EQ(bytes[100], 1) << "complete";
  EXPECT_EQ(Bytes(bytes.begin() + 101, bytes.begin() + 4096), Bytes(4096 - 101, 0));

  // While the run goes on: no lengths after it, the state running.
  EXPECT_EQ(Bytes(running.begin(), running.begin() + 64), Bytes(bytes.begin(), bytes.begin() + 64));
  EXPECT_EQ(Bytes(running.begin() + 64, running.begin() + 101), Bytes(37, 0));

  // The append page while the user was appended, and after.
  EXPECT_EQ(appending[4096 + 32], 1);
  EXPECT_EQ(Le(appending, 4096 + 40, 8), 4u * 1016);
  EXPECT_EQ(Le(appending, 4096 + 48, 8), 4u * 8);
  EXPECT_EQ(Le(appending, 4096 + 56, 8), 800u);
  EXPECT_EQ(Le(appending, 4096 + 64, 8), 4u * 400);
  EXPECT_EQ(Bytes(appending.begin() + 4096 + 72, appending.begin() + 4096 + 80), Bytes(8, 0x22));
  EXPECT_EQ(Bytes(appending.begin() + 4096 + 80, appending.begin() + 4096 + 1096),
            Bytes(1016, 0x11));
  EXPECT_EQ(bytes[4096 + 32], 0);
  EXPECT_EQ(Le(bytes, 4096, 8), 5u * 1016);
  EXPECT_EQ(Le(bytes, 4096 + 8, 8), 5u * 8);
  EXPECT_EQ(Le(bytes, 4096 + 16, 8), 1000u);
  EXPECT_EQ(Le(bytes, 4096 + 24, 8), 5u * 400);

  // The other program's user, from the end before the run to the end it found.
  EXPECT_EQ(bytes[8192], 'F');
  EXPECT_EQ(bytes[8193], 0);
  EXPECT_EQ(Le(bytes, 8200, 8), 3u * 1016);
  EXPECT_EQ(Le(bytes, 8208, 8), 4u * 1016);
  // The part record of USERSXI.BBS.
  EXPECT_EQ(bytes[8216], 'R');
  EXPECT_EQ(bytes[8217], 2);
  EXPECT_EQ(Le(bytes, 8220, 4), 50u);
  EXPECT_EQ(Le(bytes, 8224, 8), 400u);
  EXPECT_EQ(Le(bytes, 8232, 8), XxHash64(Bytes(50, 0)));
  EXPECT_EQ(Bytes(bytes.begin() + 8240, bytes.begin() + 8290), Bytes(50, 0xAB));
  // User 2, at byte 1016 of USERS.BBS.
  EXPECT_EQ(bytes[8290], 'R');
  EXPECT_EQ(bytes[8291], 0);
  EXPECT_EQ(Le(bytes, 8294, 4), 1016u);
  EXPECT_EQ(Le(bytes, 8298, 8), 1016u);
  EXPECT_EQ(Le(bytes, 8306, 8), XxHash64(Filled(0x55).bytes));
  EXPECT_EQ(Bytes(bytes.begin() + 8314, bytes.end()), Bytes(1016, 0x44));

  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].position, 2);
  EXPECT_EQ(released[0].user.bytes, Filled(0x55).bytes);
  EXPECT_EQ(released[0].old, Bytes(1016, 0x44));
}

TEST_F(RunJournalTest, IsMadeForItsOwnerAloneUnderItsTemporaryName) {
  // A temporary left by a killed run, and one that is a link to another file.
  WriteBytes(Path("victim"), Bytes(10, 0x77));
  for (const bool link : {false, true}) {
    std::filesystem::remove(Path(kJournalTemporaryName));
    if (link) {
      std::filesystem::create_symlink(Path("victim"), Path(kJournalTemporaryName));
    } else {
      WriteBytes(Path(kJournalTemporaryName), Bytes(3, 1));
    }
    RunJournal made;
    made.Create(Path(kJournalFileName), Path(kJournalTemporaryName), kStart, kBefore);
    made.Close();
    EXPECT_FALSE(std::filesystem::exists(Path(kJournalTemporaryName)));
    EXPECT_FALSE(std::filesystem::is_symlink(Path(kJournalFileName)));
    struct stat status {};
    ASSERT_EQ(::stat(Path(kJournalFileName).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadBytes(Path(kJournalFileName)).size(), 8192u);
    EXPECT_EQ(ReadBytes(Path("victim")), Bytes(10, 0x77));
  }
}

TEST_F(RunJournalTest, ReadsBackWhatWasWritten) {
  WriteSampleJournal();
  RecordFile file;
  ASSERT_EQ(file.OpenExistingNoFollow(Path(kJournalFileName), 1), 0);
  JournalContents contents;
  ASSERT_TRUE(ReadJournalHeader(file, contents));
  ASSERT_TRUE(ReadJournalEntries(file, contents));
  EXPECT_EQ(contents.state, JournalState::kComplete);
  EXPECT_EQ(JournalStartText(contents.start), "22-12-2026 04:15");
  EXPECT_EQ(contents.before, kBefore);
  EXPECT_EQ(contents.after, kAfter);
  EXPECT_EQ(contents.accounted, kAfter);
  EXPECT_FALSE(contents.appending);
  EXPECT_EQ(contents.appendUser.bytes, Filled(0x11).bytes);
  ASSERT_EQ(contents.foreign.size(), 1u);
  EXPECT_EQ(contents.foreign[0].file, UserFile::kUsers);
  EXPECT_EQ(contents.foreign[0].from, 3 * 1016);
  EXPECT_EQ(contents.foreign[0].to, 4 * 1016);
  ASSERT_EQ(contents.records.size(), 2u);
  EXPECT_EQ(contents.records[0].file, UserFile::kUserXi);
  EXPECT_EQ(contents.records[0].offset, 400);
  EXPECT_EQ(contents.records[0].length, 50u);
  EXPECT_EQ(contents.records[0].oldBytesAt, 8240);
  EXPECT_EQ(contents.records[1].file, UserFile::kUsers);
  EXPECT_EQ(contents.records[1].offset, 1016);
  EXPECT_EQ(contents.records[1].oldBytesAt, 8314);
  EXPECT_EQ(contents.records[1].newHash, XxHash64(Filled(0x55).bytes));

  MarkJournal(file, JournalState::kUndone);
  file.Close();
  EXPECT_EQ(ReadBytes(Path(kJournalFileName))[100], 4);
}

TEST_F(RunJournalTest, DamageIsToldFromAnEntryCutShort) {
  WriteSampleJournal();
  const Bytes whole = ReadBytes(Path(kJournalFileName));
  const auto cut = [](std::size_t size) { return [size](Bytes& b) { b.resize(size); }; };
  const auto set = [](std::size_t at, std::uint8_t value) {
    return [at, value](Bytes& b) { b[at] = value; };
  };
  const struct {
    const char* what;
    std::function<void(Bytes&)> spoil;
    bool header;
    bool entries;
    std::size_t records;
  } cases[] = {
      {"as written", [](Bytes&) {}, true, true, 2},
      {"empty", cut(0), false, false, 0},
      {"cut inside the signature", cut(10), false, false, 0},
      {"cut inside the header", cut(100), false, false, 0},
      {"cut inside the append page", cut(8191), false, false, 0},
      {"another signature", set(15, '2'), false, false, 0},
      {"a length before the run changed", set(30, 0x01), false, false, 0},
      {"a length after the run changed", set(70, 0x01), false, false, 0},
      {"a state of no meaning", set(100, 9), false, false, 0},
      {"no entries", cut(8192), true, true, 0},
      {"the first entry cut inside its header", cut(8192 + 10), true, true, 0},
      {"the last entry cut inside its header", cut(8290 + 23), true, true, 1},
      {"the last entry cut inside its bytes", cut(8314 + 1015), true, true, 1},
      {"an entry of no known kind", set(8216, 'X'), true, false, 0},
      {"an entry for a fifth file", set(8217, 4), true, false, 0},
      {"an entry of no bytes", [](Bytes& b) { b[8220] = 0; }, true, false, 0},
      {"an entry longer than a user", set(8221, 0x04), true, false, 0},
  };
  for (const auto& c : cases) {
    Bytes bytes = whole;
    c.spoil(bytes);
    WriteBytes(Path(kJournalFileName), bytes);
    RecordFile file;
    ASSERT_EQ(file.OpenExistingNoFollow(Path(kJournalFileName), 1), 0);
    JournalContents contents;
    EXPECT_EQ(ReadJournalHeader(file, contents), c.header) << c.what;
    if (!c.header) continue;
    EXPECT_EQ(ReadJournalEntries(file, contents), c.entries) << c.what;
    if (c.entries) {
      EXPECT_EQ(contents.records.size(), c.records) << c.what;
    }
  }
}

}  // namespace
}  // namespace merlan
