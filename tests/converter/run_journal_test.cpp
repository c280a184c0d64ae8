/*
 * Writes run journals into a temporary directory and checks them from both sides: byte by byte
 * against the layout spelled out here, and through the reading functions. The fixture's sample
 * journal holds one entry for each of two files and is saved twice, while the run is going on and
 * after it completes. Journals are made by Begin, which takes a header, the total size of the
 * entries and a callback that writes them; Complete then adds the final lengths. Other tests cover
 * how the file is created, entries streamed in bulk, the states set while undoing, and the wording
 * for damage.
 */
#include "converter/run_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/xxhash64.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// Reads `size` bytes, up to 8, as a little-endian number by starting at the last and shifting each
// earlier one in below it: F8 03 gives 3 * 256 + 248 = 1016. Going through at() makes a journal
// that is too short throw instead of reading past its end.
std::uint64_t Le(const Bytes& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
  return value;
}

// The checksum of the bytes from `from` up to but not including `to`, worked out apart from the
// journal code so that the test does not rely on what it checks.
std::uint64_t Hash(const Bytes& bytes, std::size_t from, std::size_t to) {
  return XxHash64(std::span(bytes).subspan(from, to - from));
}

// The fourth value, 2, is the day of the week, a Tuesday; the hour is 4. The layout test relies on
// the two being different to see that the weekday is not stored.
const DateTime kStart{2026, 12, 22, 2, 4, 15, 9};

class RunJournalTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir / name; }
  // `prepare` is called by Begin with the journal's file; left empty, nothing is called.
  JournalPlace Place(std::function<void(RecordFile&)> prepare = {}) const {
    return {Path(kJournalFileName), Path(kJournalTemporaryName), std::move(prepare)};
  }

  // A run on files of three users that changes two ranges of user 2 and overwrites the
  // part record at the end of USERSXI.BBS, then appends one user and completes.
  void WriteSampleJournal() {
    // The level is stored low byte first, so 14 00 is 20 and 1E 01 is 286: both bytes differ, and
    // a swapped order would show.
    const Bytes old1 = {0x14, 0x00}, new1 = {0x1E, 0x01};
    const Bytes old2 = {'2', '6'}, new2 = {'2', '7'};
    const JournalRange user2[] = {{450, old1, new1}, {911, old2, new2}};
    // USERSXI.BBS is 450 bytes long before the run, one record of 400 and 50 bytes over. The entry
    // at offset 400 covers exactly those 50.
    const Bytes tail(50, 0xAB), zeros(50, 0);
    const JournalRange part[] = {{0, tail, zeros}};
    Bytes entries;
    AppendJournalEntry(entries, UserFile::kUsers, 1016, user2);
    AppendJournalEntry(entries, UserFile::kUserXi, 400, part);
    JournalHeader header;
    header.start = kStart;
    header.before = {3 * 1016, 3 * 8, 450, 3 * 400};
    header.appendStart = header.before;
    header.appended = 1;
    header.base = BaseTag("/bbs/USERS.BBS");
    RunJournal journal;
    // The size of the entries is told to Begin before the callback writes any. A fatal failure
    // here leaves only this method, not the test that called it.
    ASSERT_EQ(journal.Begin(Place(), header, static_cast<std::int64_t>(entries.size()),
                            [&entries](JournalEntryWriter& writer) { writer.AddMade(entries); }),
              0);
    // Read between Begin and Complete, the one moment at which the file on disk still says that
    // the run is going on.
    running = ReadBytes(Path(kJournalFileName));
    journal.Complete({4 * 1016, 4 * 8, 800, 4 * 400});
    journal.Close();
  }

  TempDir dir;
  // The sample journal's bytes as they were before Complete, set by WriteSampleJournal.
  Bytes running;
};

TEST_F(RunJournalTest, FieldsLieAtTheirOffsets) {
  WriteSampleJournal();
  const Bytes bytes = ReadBytes(Path(kJournalFileName));
  // An entry is 16 bytes of heading, then for each range 4 bytes of offset and length followed by
  // the old and the new bytes, then 8 of checksum. That makes 40 bytes for user 2 and 128 for the
  // part record, and 680 for the file with its header of 512.
  const std::size_t first = 16 + (4 + 4) + (4 + 4) + 8;
  const std::size_t second = 16 + (4 + 100) + 8;
  // Fatal, since the iterators below reach up to the last byte expected.
  ASSERT_EQ(bytes.size(), 512 + first + second);

  const std::string signature(bytes.begin(), bytes.begin() + 16);
  EXPECT_EQ(signature, "MERLAN JOURNAL 2");
  EXPECT_EQ(Le(bytes, 16, 2), 2026u);
  // Month, day, hour, minute, second and a zero byte. The weekday of kStart, which would stand
  // between 22 and 4, is left out.
  EXPECT_EQ(Bytes(bytes.begin() + 18, bytes.begin() + 24), (Bytes{12, 22, 4, 15, 9, 0}));
  EXPECT_EQ(Le(bytes, 24, 8), 3u * 1016);
  EXPECT_EQ(Le(bytes, 32, 8), 3u * 8);
  EXPECT_EQ(Le(bytes, 40, 8), 450u);
  EXPECT_EQ(Le(bytes, 48, 8), 3u * 400);
  // The four lengths at which appending starts take bytes 56 to 87, in the same order as the
  // lengths before the run.
  EXPECT_EQ(Le(bytes, 56, 8), 3u * 1016);
  EXPECT_EQ(Le(bytes, 80, 8), 3u * 400);
  EXPECT_EQ(Le(bytes, 88, 8), 1u);
  EXPECT_EQ(Le(bytes, 96, 8),
            XxHash64(Bytes{'/', 'b', 'b', 's', '/', 'U', 'S', 'E', 'R', 'S', '.', 'B', 'B', 'S'}));
  EXPECT_EQ(Le(bytes, 104, 8), 2u);
  EXPECT_EQ(Le(bytes, 112, 8), first + second);
  // This checksum ends at byte 120, ahead of everything Complete writes, so completing a run
  // leaves it valid.
  EXPECT_EQ(Le(bytes, 120, 8), Hash(bytes, 0, 120));
  EXPECT_EQ(Le(bytes, 128, 8), 4u * 1016);
  EXPECT_EQ(Le(bytes, 136, 8), 4u * 8);
  EXPECT_EQ(Le(bytes, 144, 8), 800u);
  EXPECT_EQ(Le(bytes, 152, 8), 4u * 400);
  // The lengths after the run have a checksum of their own. The state at byte 168 lies outside
  // both sums and can change by itself.
  EXPECT_EQ(Le(bytes, 160, 8), Hash(bytes, 128, 160));
  EXPECT_EQ(bytes[168], 1) << "complete";
  EXPECT_EQ(Bytes(bytes.begin() + 169, bytes.begin() + 512), Bytes(512 - 169, 0));

  // While the run goes on: the state running, no lengths after it.
  EXPECT_EQ(running[168], 0);
  // Completing must not touch the first 128 bytes or the entries, which hold what is needed to
  // undo the run.
  EXPECT_EQ(Bytes(running.begin(), running.begin() + 128),
            Bytes(bytes.begin(), bytes.begin() + 128));
  EXPECT_EQ(Bytes(running.begin() + 128, running.begin() + 160), Bytes(32, 0));
  EXPECT_EQ(Bytes(running.begin() + 512, running.end()), Bytes(bytes.begin() + 512, bytes.end()));

  // User 2, at byte 1016 of USERS.BBS: its level and a digit of its subscription date.
  EXPECT_EQ(bytes[512], 0);
  EXPECT_EQ(bytes[513], 0);
  // The number of ranges in the entry, followed by the size of the whole entry with its heading
  // and checksum.
  EXPECT_EQ(Le(bytes, 514, 2), 2u);
  EXPECT_EQ(Le(bytes, 516, 4), first);
  EXPECT_EQ(Le(bytes, 520, 8), 1016u);
  // A range gives its offset within the record, here 450, then one length that serves both the old
  // and the new bytes, as they are equally long.
  EXPECT_EQ(Le(bytes, 528, 2), 450u);
  EXPECT_EQ(Le(bytes, 530, 2), 2u);
  EXPECT_EQ(Bytes(bytes.begin() + 532, bytes.begin() + 536), (Bytes{0x14, 0x00, 0x1E, 0x01}));
  EXPECT_EQ(Le(bytes, 536, 2), 911u);
  EXPECT_EQ(Le(bytes, 538, 2), 2u);
  EXPECT_EQ(Bytes(bytes.begin() + 540, bytes.begin() + 544), (Bytes{'2', '6', '2', '7'}));
  // The sum covers the entry from its first heading byte up to the sum itself, bytes 512 to 543.
  EXPECT_EQ(Le(bytes, 544, 8), Hash(bytes, 512, 544));
  // The part record of USERSXI.BBS.
  const std::size_t at = 512 + first;
  EXPECT_EQ(bytes[at], 2);
  EXPECT_EQ(Le(bytes, at + 2, 2), 1u);
  EXPECT_EQ(Le(bytes, at + 4, 4), second);
  EXPECT_EQ(Le(bytes, at + 8, 8), 400u);
  EXPECT_EQ(Le(bytes, at + 16, 2), 0u);
  EXPECT_EQ(Le(bytes, at + 18, 2), 50u);
  EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at) + 20,
                  bytes.begin() + static_cast<std::ptrdiff_t>(at) + 70),
            Bytes(50, 0xAB));
  // The 50 old bytes end at 70 and the 50 new ones at 120, where the checksum begins.
  EXPECT_EQ(Le(bytes, at + 120, 8), Hash(bytes, at, at + 120));
}

TEST_F(RunJournalTest, IsMadeForItsOwnerAloneUnderItsTemporaryName) {
  // A temporary left by a killed run, and one that is a link to another file.
  WriteBytes(Path("victim"), Bytes(10, 0x77));
  // On the second pass the journal of the first is still in place, so Begin is also seen to
  // replace an older journal.
  for (const bool link : {false, true}) {
    std::filesystem::remove(Path(kJournalTemporaryName));
    if (link) {
      std::filesystem::create_symlink(Path("victim"), Path(kJournalTemporaryName));
    } else {
      WriteBytes(Path(kJournalTemporaryName), Bytes(3, 1));
    }
    RunJournal made;
    bool prepared = false;
    // The callback writes nothing and the size announced is 0, so the journal is a header alone,
    // 512 bytes. The flag shows that `prepare` was called, and with an open file.
    ASSERT_EQ(made.Begin(Place([&prepared](RecordFile& file) { prepared = file.IsOpen(); }),
                         JournalHeader{}, 0, [](JournalEntryWriter&) {}),
              0);
    made.Close();
    EXPECT_TRUE(prepared);
    EXPECT_FALSE(std::filesystem::exists(Path(kJournalTemporaryName)));
    EXPECT_FALSE(std::filesystem::is_symlink(Path(kJournalFileName)));
    struct stat status {};
    ASSERT_EQ(::stat(Path(kJournalFileName).c_str(), &status), 0);
    // Only the owner may read or write the journal, since its entries hold pieces of user records.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadBytes(Path(kJournalFileName)).size(), 512u);
    // Had Begin opened the temporary through the link, these ten bytes would have been
    // overwritten.
    EXPECT_EQ(ReadBytes(Path("victim")), Bytes(10, 0x77));
  }
}

TEST_F(RunJournalTest, ReadsBackWhatWasWritten) {
  WriteSampleJournal();
  RecordFile file;
  // A record size of 1 lets the journal be addressed by bytes, since its entries differ in length.
  ASSERT_EQ(file.OpenExistingNoFollow(Path(kJournalFileName), 1), 0);
  JournalContents contents;
  // Both functions return something that tests false when no damage was found. The header goes
  // first because its count and size of entries are what the second reads by.
  ASSERT_FALSE(ReadJournalHeader(file, contents.header));
  ASSERT_FALSE(ReadJournalEntries(file, contents));
  const JournalHeader& header = contents.header;
  EXPECT_EQ(header.state, JournalState::kComplete);
  EXPECT_EQ(JournalStartText(header.start), "22-12-2026 04:15");
  EXPECT_EQ(header.before, (FileLengths{3 * 1016, 3 * 8, 450, 3 * 400}));
  EXPECT_EQ(header.after, (FileLengths{4 * 1016, 4 * 8, 800, 4 * 400}));
  EXPECT_EQ(header.appended, 1);
  EXPECT_EQ(header.base, BaseTag("/bbs/USERS.BBS"));
  std::vector<std::string> seen;
  // Writes each range as offset:length:first old byte>first new byte. 450:2:20>30 is the level's
  // low byte, 14 to 1E. 911 shows 50>50 because the first digit, '2', is the same and only the
  // second changes.
  ForEachJournalEntry(contents, [&seen](const JournalEntry& entry) {
    std::string line = std::string(NameOf(entry.file)) + "@" + std::to_string(entry.offset);
    for (const JournalRange& range : entry.ranges) {
      for (const std::string& piece :
           {std::string(" "), std::to_string(range.offset), std::string(":"),
            std::to_string(range.old.size()), std::string(":"), std::to_string(range.old[0]),
            std::string(">"), std::to_string(range.next[0])})
        line += piece;
    }
    seen.push_back(line);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"USERS.BBS@1016 450:2:20>30 911:2:50>50",
                                            "USERSXI.BBS@400 0:50:171>0"}));
  file.Close();
  RunJournal previous;
  ASSERT_EQ(previous.OpenPrevious(Path(kJournalFileName)), 0);
  ASSERT_FALSE(previous.ReadHeader());
  // The state must be in the file as soon as Undoing returns, while the journal is still open, so
  // that an undo broken off can be told from one not begun. The header is read before either call.
  previous.Undoing();
  EXPECT_EQ(ReadBytes(Path(kJournalFileName))[168], 3);
  previous.Undone();
  previous.Close();
  EXPECT_EQ(ReadBytes(Path(kJournalFileName))[168], 4);
}

TEST_F(RunJournalTest, EntriesWrittenInPiecesAreTheEntriesMadeWhole) {
  // Entries of many users, several mebibytes of them, then a few made already.
  Bytes whole;
  Bytes made;
  // Each user's ranges in the bytes of `old` and `next`, one of them a byte only for some.
  const Bytes one = {1}, two = {2};
  // The ranges grow from 1 to 64 bytes with the user's number, and the new bytes are the old ones
  // with every bit turned. From 41 bytes on, the second range is a single byte, so its length
  // differs from the first. The caller owns `old` and `next`, which therefore outlive the ranges
  // returned.
  const auto rangesOf = [&](std::size_t user, Bytes& old, Bytes& next) {
    old.assign(1 + user % 64, static_cast<std::uint8_t>(user));
    next.assign(old.size(), static_cast<std::uint8_t>(~user));
    const bool oneByte = old.size() > 40;
    return std::vector<JournalRange>{{user % 900, old, next},
                                     {960, oneByte ? one : old, oneByte ? two : next}};
  };
  constexpr std::size_t kUsers = 30000;
  for (std::size_t user = 0; user < kUsers; ++user) {
    Bytes old, next;
    AppendJournalEntry(whole, UserFile::kUsers, static_cast<std::int64_t>(user * 1016),
                       rangesOf(user, old, next));
  }
  const Bytes tail(50, 0xAB), zeros(50, 0);
  const JournalRange part[] = {{0, tail, zeros}};
  AppendJournalEntry(made, UserFile::kUserXi, 400, part);
  AppendJournalEntry(made, UserFile::kLastRead, 800, part);
  // Guards the test itself: with fewer bytes it might no longer make the writer pass its data on
  // in several pieces.
  ASSERT_GT(whole.size(), std::size_t{3} << 20);
  JournalHeader header;
  header.start = kStart;
  RunJournal journal;
  ASSERT_EQ(journal.Begin(Place(), header, static_cast<std::int64_t>(whole.size() + made.size()),
                          [&](JournalEntryWriter& writer) {
                            // The buffers die at the end of each turn, so the entry has to be
                            // taken over completely before Add returns.
                            for (std::size_t user = 0; user < kUsers; ++user) {
                              Bytes old, next;
                              writer.Add(UserFile::kUsers, static_cast<std::int64_t>(user * 1016),
                                         rangesOf(user, old, next));
                            }
                            writer.AddMade(made);
                          }),
            0);
  journal.Close();
  const Bytes bytes = ReadBytes(Path(kJournalFileName));
  Bytes expected = whole;
  expected.insert(expected.end(), made.begin(), made.end());
  ASSERT_EQ(bytes.size(), 512 + expected.size());
  // The sizes were found equal just above, which keeps this comparison within `bytes`; a mismatch
  // prints no megabytes of data.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 512));
  // The two entries in `made` are handed over in one call but count as two.
  EXPECT_EQ(Le(bytes, 104, 8), kUsers + 2);
  EXPECT_EQ(Le(bytes, 112, 8), expected.size());
  RecordFile file;
  ASSERT_EQ(file.OpenExistingNoFollow(Path(kJournalFileName), 1), 0);
  JournalContents contents;
  ASSERT_FALSE(ReadJournalHeader(file, contents.header));
  EXPECT_FALSE(ReadJournalEntries(file, contents));
}

TEST_F(RunJournalTest, DamageIsToldAndNeverReadAsEntries) {
  WriteSampleJournal();
  const Bytes whole = ReadBytes(Path(kJournalFileName));
  // The second entry starts after the first one's 40 bytes, at 552.
  const std::size_t second = 512 + 16 + 8 + 8 + 8;
  const auto cut = [](std::size_t size) { return [size](Bytes& b) { b.resize(size); }; };
  // Turning one bit always changes the byte, whatever it held, so no case can pass by writing the
  // value already there.
  const auto flip = [](std::size_t at) { return [at](Bytes& b) { b[at] ^= 0x10; }; };
  // `header` and `entries` are the texts expected from reading each part, empty where no damage is
  // to be found. A cut inside the entries, at 552 + 20 = 572, is already told by the header's
  // reading. An unknown state counts as a checksum failure although no sum covers that byte.
  const struct {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* header;
    const char* entries;
  } cases[] = {
      {"as written", [](Bytes&) {}, "", ""},
      {"empty", cut(0), "it is cut short at byte 0", ""},
      {"cut inside the signature", cut(10), "it is cut short at byte 10", ""},
      {"cut inside the header", cut(300), "it is cut short at byte 300", ""},
      {"cut inside the entries", cut(second + 20), "it is cut short at byte 572", ""},
      {"another signature", [](Bytes& b) { b[15] = '1'; }, "it has a wrong signature", ""},
      {"a length before the run changed", flip(40), "its header fails its checksum", ""},
      {"a length after the run changed", flip(140), "its header fails its checksum", ""},
      {"a state of no meaning", [](Bytes& b) { b[168] = 9; }, "its header fails its checksum", ""},
      {"a flipped bit in the first entry's old bytes", flip(532), "",
       "its entry at byte 512 fails its checksum"},
      {"a flipped bit in the second entry's new bytes", flip(second + 100), "",
       "its entry at byte 552 fails its checksum"},
      {"a flipped bit in an entry's checksum", flip(547), "",
       "its entry at byte 512 fails its checksum"},
  };
  for (const auto& c : cases) {
    Bytes bytes = whole;
    c.spoil(bytes);
    WriteBytes(Path(kJournalFileName), bytes);
    RecordFile file;
    ASSERT_EQ(file.OpenExistingNoFollow(Path(kJournalFileName), 1), 0);
    JournalContents contents;
    EXPECT_EQ(DamageText(ReadJournalHeader(file, contents.header)), c.header) << c.what;
    // After a damaged header its count and size mean nothing, so the entries are not read by them.
    if (*c.header != '\0') continue;
    EXPECT_EQ(DamageText(ReadJournalEntries(file, contents)), c.entries) << c.what;
  }
}

}  // namespace
}  // namespace merlan
