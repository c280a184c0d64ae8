#include "converter/member_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

#include "common/build_info.h"
#include "common/member_database_writer.h"
#include "common/scrambler.h"
#include "platform/system_calls.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::TempDir;

// Holds the file and stream that a test reads from. Members are destroyed in reverse order, so the
// stream goes before the file, and the file before its directory.
class MemberDatabaseTest : public ::testing::Test {
 protected:
  // May be called repeatedly in a test, as the loops over cut positions do. The old stream is
  // dropped before the file object is replaced, so a reference returned earlier is no longer
  // valid.
  KoraStream& Open(const std::vector<std::uint8_t>& bytes) {
    testing::WriteBytes(dir / "USERS.KRA", bytes);
    stream.reset();
    file = RecordFile();
    // An ASSERT cannot be used here, because it needs a function returning void.
    EXPECT_EQ(file.OpenExisting(dir / "USERS.KRA", 1), 0);
    return stream.emplace(file);
  }

  static std::vector<std::uint8_t> Header(std::string_view kind, std::string_view date,
                                          std::string_view count) {
    std::vector<std::uint8_t> bytes;
    AppendKoraHeader(bytes, kind, date, count);
    return bytes;
  }

  TempDir dir;
  RecordFile file;
  std::optional<KoraStream> stream;
  std::string signature = ScrambleTextWithKey("S/W", 7);
};

TEST_F(MemberDatabaseTest, ReadsTextsInOrderAndCopiesTheTrailer) {
  std::vector<std::uint8_t> bytes;
  const std::string texts[] = {"first", "", "third"};
  const std::uint8_t trailer[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  AppendKoraRecord(bytes, texts, trailer);
  AppendKoraRecord(bytes, {}, trailer);
  Open(bytes);

  std::array<std::uint8_t, 11> copied{};
  const auto record = ReadKoraRecord(*stream, copied);
  ASSERT_TRUE(record);
  // Texts are numbered from 1. Numbers outside the record, here 0 and 4, give an empty text, which
  // looks the same as a stored empty one such as text 2.
  EXPECT_EQ(KoraRecordText(*record, 1), "first");
  EXPECT_EQ(KoraRecordText(*record, 2), "");
  EXPECT_EQ(KoraRecordText(*record, 3), "third");
  EXPECT_EQ(KoraRecordText(*record, 4), "");
  EXPECT_EQ(KoraRecordText(*record, 0), "");
  EXPECT_EQ(copied[0], 1);
  EXPECT_EQ(copied[10], 11);

  // The next record starts right after the trailer; without texts its text 1 is empty.
  const auto second = ReadKoraRecord(*stream, copied);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->texts.empty());
  EXPECT_EQ(KoraRecordText(*second, 1), "");
  EXPECT_TRUE(stream->Eof());
}

TEST_F(MemberDatabaseTest, AFileEndingInsideARecordYieldsNothing) {
  std::vector<std::uint8_t> whole;
  const std::string texts[] = {std::string(255, 'n'), "x"};
  const std::uint8_t trailer[11] = {};
  AppendKoraRecord(whole, texts, trailer);
  // Cuts at every length short of the full record, so the end falls in the text count, a length
  // byte, a text or the trailer. Cut 0 is an empty file.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    Open({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
    std::array<std::uint8_t, 11> copied{};
    EXPECT_FALSE(ReadKoraRecord(*stream, copied)) << "cut at " << cut;
  }
}

TEST_F(MemberDatabaseTest, TrailerFieldsDecodeFromTheirOwnBytes) {
  // The values all differ, so a field decoded from another's bytes shows up. 2000123 must come
  // back as stored, not folded to 1000123.
  const KoraMember member{"Jane Doe", 2000123, 65535, 99911321, 5, {}};
  std::vector<std::uint8_t> bytes;
  AppendKoraMember(bytes, member);
  Open(bytes);
  MemberTrailer trailer;
  const auto record = ReadKoraRecord(*stream, trailer.bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ(UnscrambleText(KoraRecordText(*record, 1)), "Jane Doe");
  EXPECT_EQ(trailer.MemberNumber(), 2000123);
  EXPECT_EQ(trailer.SecurityLevel(), 65535);
  EXPECT_EQ(trailer.ExpiryDate(), 99911321);
  EXPECT_EQ(trailer.ActionCode(), 5);
}

TEST_F(MemberDatabaseTest, HeaderOutcomes) {
  // The cases with a fixed date count as another build only while this text differs from them.
  const std::string buildDate = BuildDateText();
  // An unusable count does not refuse the header but reads as 0: "12a" is not taken as 12, and
  // 2147483648 is one more than a 32-bit signed value holds. A wrong kind or date does refuse it,
  // and the text found is reported in readable form.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
    std::int32_t count;
    KoraFault fault;
    std::string found;
  } cases[] = {
      {"matching", Header("S/W", buildDate, "12"), true, 12, KoraFault::kNone, ""},
      {"blanks before the count", Header("S/W", buildDate, "  42"), true, 42, KoraFault::kNone, ""},
      {"negative count", Header("S/W", buildDate, "-3"), true, -3, KoraFault::kNone, ""},
      {"digits then a letter", Header("S/W", buildDate, "12a"), true, 0, KoraFault::kNone, ""},
      {"count out of range", Header("S/W", buildDate, "2147483648"), true, 0, KoraFault::kNone, ""},
      {"empty count", Header("S/W", buildDate, ""), true, 0, KoraFault::kNone, ""},
      {"other kind tag", Header("S/X", buildDate, "1"), false, 0, KoraFault::kOtherKind, "S/X"},
      {"kind tag in another case", Header("s/w", buildDate, "1"), false, 0, KoraFault::kOtherKind,
       "s/w"},
      {"other build date", Header("S/W", "12-21-2026", "1"), false, 0, KoraFault::kOtherBuild,
       "12-21-2026"},
      {"build date day first", Header("S/W", "22-12-2026", "1"), false, 0, KoraFault::kOtherBuild,
       "22-12-2026"},
      {"empty file", {}, false, 0, KoraFault::kEmpty, ""},
  };
  for (const auto& c : cases) {
    Open(c.bytes);
    const KoraHeader header = ValidateKoraHeader(*stream, signature);
    EXPECT_EQ(header.accepted, c.accepted) << c.name;
    EXPECT_EQ(header.fault, c.fault) << c.name;
    EXPECT_EQ(header.found, c.found) << c.name;
    if (c.accepted) {
      EXPECT_EQ(header.memberCount, c.count) << c.name;
    }
  }
}

TEST_F(MemberDatabaseTest, HeaderCutShortIsRefused) {
  const std::vector<std::uint8_t> whole = Header("S/W", BuildDateText(), "5");
  // Starts at 1 because an empty file has a fault of its own, kEmpty.
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    Open({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
    const KoraHeader header = ValidateKoraHeader(*stream, signature);
    EXPECT_FALSE(header.accepted) << "cut at " << cut;
    EXPECT_EQ(header.fault, KoraFault::kCutShort) << "cut at " << cut;
  }
}

TEST_F(MemberDatabaseTest, SignatureKeysDoNotMatterOnlyThePlainText) {
  // Scrambling the same text with different keys must not affect the match, so the fixture's key 7
  // is an arbitrary choice.
  for (int key = 1; key <= 9; ++key) {
    Open(Header("S/W", BuildDateText(), "0"));
    EXPECT_TRUE(ValidateKoraHeader(*stream, ScrambleTextWithKey("S/W", key)).accepted) << key;
  }
  // A header record without texts compares as the empty text.
  std::vector<std::uint8_t> bytes{0};
  // The zero byte above is a complete record with no texts. Header records have no trailer, so the
  // date record follows directly; its text is scrambled, while the count is stored plain.
  const std::string rest[] = {ScrambleText(BuildDateText())};
  AppendKoraRecord(bytes, rest, {});
  const std::string count[] = {"0"};
  AppendKoraRecord(bytes, count, {});
  Open(bytes);
  EXPECT_TRUE(ValidateKoraHeader(*stream, "").accepted);
}

TEST_F(MemberDatabaseTest, AcceptedHeaderLeavesTheFileAtTheFirstMember) {
  std::vector<KoraMember> members{{"Ann", 1, 10, 0, 1, {"extra", "more"}},
                                  {"Bob", 2, 20, 0, 2, {}}};
  Open(KoraDatabase(members));
  ASSERT_TRUE(ValidateKoraHeader(*stream, signature).accepted);
  // Runs between the header check and the reads, so the loop below also proves that it leaves the
  // position alone.
  ASSERT_TRUE(CheckMemberFraming(*stream).whole);
  for (const KoraMember& member : members) {
    MemberTrailer trailer;
    const auto record = ReadKoraRecord(*stream, trailer.bytes);
    ASSERT_TRUE(record);
    EXPECT_EQ(UnscrambleText(KoraRecordText(*record, 1)), member.name);
    EXPECT_EQ(trailer.MemberNumber(), member.memberNumber);
  }
  EXPECT_TRUE(stream->Eof());
}

struct Pread {
  std::size_t count;
  std::int64_t offset;
};
std::vector<Pread> preads;
std::int64_t RecordingPread(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  preads.push_back({count, offset});
  return HostSystemCalls().pread(fd, buffer, count, offset);
}

TEST_F(MemberDatabaseTest, TheDatabaseIsReadInBlocksOf64KiB) {
  // Several blocks of records with long texts, which the framing check skips.
  std::vector<KoraMember> members;
  for (int i = 0; i < 3000; ++i) {
    KoraMember member;
    // Names run from 40 to 239 characters and the extra texts from 0 to 254, so records of many
    // sizes fall across block borders.
    member.name.assign(static_cast<std::size_t>(40 + i % 200), static_cast<char>('a' + i % 26));
    member.memberNumber = i;
    member.actionCode = 1;
    member.extraTexts = {std::string(static_cast<std::size_t>(i % 255), 'x')};
    members.push_back(member);
  }
  const std::vector<std::uint8_t> bytes = KoraDatabase(members);
  Open(bytes);
  // Drops whatever was recorded earlier, so that only reads made from here on are judged.
  preads.clear();
  // A copy of the whole table, put back before any expectation. No ASSERT may stand in between: it
  // would leave the test early with the recorder still installed for later tests.
  const SystemCalls saved = Sys();
  Sys().pread = RecordingPread;
  std::size_t read = 0;
  const bool accepted = ValidateKoraHeader(*stream, signature).accepted;
  const bool whole = CheckMemberFraming(*stream).whole;
  KoraUserRecord record;
  MemberTrailer trailer;
  // The end is tested before each read, and the same record object is refilled every time, so
  // afterwards it holds the last member.
  while (accepted && whole && !stream->Eof() && ReadKoraRecord(*stream, record, trailer.bytes))
    ++read;
  Sys() = saved;

  EXPECT_TRUE(accepted);
  EXPECT_TRUE(whole);
  EXPECT_EQ(read, members.size());
  EXPECT_EQ(UnscrambleText(KoraRecordText(record, 1)), members.back().name);
  // The framing check and the record loop each go through the file once, hence twice the size
  // divided by the block size, rounded down.
  EXPECT_GE(preads.size(), 2 * bytes.size() / KoraStream::kBlockSize);
  for (const Pread& pread : preads) {
    // Only a read that goes to the end of the file may be shorter.
    EXPECT_TRUE(pread.count >= KoraStream::kBlockSize ||
                static_cast<std::size_t>(pread.offset) + pread.count == bytes.size())
        << pread.count << " bytes at " << pread.offset;
  }
}

TEST_F(MemberDatabaseTest, FramingCheckFindsAMemberRecordCutShort) {
  const std::vector<KoraMember> members{{"Ann", 1, 10, 0, 1, {"extra"}}, {"Bob", 2, 20, 0, 2, {}}};
  const std::vector<std::uint8_t> whole = KoraDatabase(members);
  // The count text must have as many digits as the one in the database, or the header sizes would
  // differ.
  const std::size_t headerSize = Header("S/W", BuildDateText(), "2").size();
  // The first member takes 23 bytes: the text count, a length byte and the 4 bytes that scrambled
  // "Ann" occupies, a length byte and the 5 of "extra", then the 11-byte trailer.
  const std::size_t firstEnd = headerSize + 1 + 1 + 4 + 1 + 5 + 11;
  for (std::size_t cut = headerSize; cut <= whole.size(); ++cut) {
    Open({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
    ASSERT_TRUE(ValidateKoraHeader(*stream, signature).accepted);
    const std::int64_t start = stream->Position();
    // Ending right after the header or after the first member counts as whole although the header
    // announces two members: the check looks at record borders, not at the count.
    const bool endsOnARecord = cut == headerSize || cut == whole.size() || cut == firstEnd;
    const MemberFraming framing = CheckMemberFraming(*stream);
    EXPECT_EQ(framing.whole, endsOnARecord) << "cut at " << cut;
    // Members complete before the cut still count: five bytes past firstEnd, whole is false but
    // wholeMembers is 1.
    const std::int64_t before = cut == whole.size() ? 2 : cut >= firstEnd ? 1 : 0;
    EXPECT_EQ(framing.wholeMembers, before) << "cut at " << cut;
    // The position is restored after a failed check too.
    EXPECT_EQ(stream->Position(), start);
  }
}

}  // namespace
}  // namespace merlan
