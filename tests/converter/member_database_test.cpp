#include "converter/member_database.h"

#include <gtest/gtest.h>

#include "common/build_info.h"
#include "common/scrambler.h"
#include "tests/support/temp_dir.h"
#include "tools/kora_writer.h"

namespace merlan {
namespace {

using testing::TempDir;

class MemberDatabaseTest : public ::testing::Test {
 protected:
  RecordFile& Open(const std::vector<std::uint8_t>& bytes) {
    testing::WriteBytes(dir / "USERS.KRA", bytes);
    file = RecordFile();
    EXPECT_EQ(file.OpenExisting(dir / "USERS.KRA", 1), 0);
    return file;
  }

  static std::vector<std::uint8_t> Header(std::string_view kind, std::string_view date,
                                          std::string_view count) {
    std::vector<std::uint8_t> bytes;
    AppendKoraHeader(bytes, kind, date, count);
    return bytes;
  }

  TempDir dir;
  RecordFile file;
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
  const auto record = ReadKoraRecord(file, copied);
  ASSERT_TRUE(record);
  EXPECT_EQ(KoraRecordText(*record, 1), "first");
  EXPECT_EQ(KoraRecordText(*record, 2), "");
  EXPECT_EQ(KoraRecordText(*record, 3), "third");
  EXPECT_EQ(KoraRecordText(*record, 4), "");
  EXPECT_EQ(KoraRecordText(*record, 0), "");
  EXPECT_EQ(copied[0], 1);
  EXPECT_EQ(copied[10], 11);

  // The next record starts right after the trailer; without texts its text 1 is empty.
  const auto second = ReadKoraRecord(file, copied);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->texts.empty());
  EXPECT_EQ(KoraRecordText(*second, 1), "");
  EXPECT_TRUE(file.Eof());
}

TEST_F(MemberDatabaseTest, AFileEndingInsideARecordYieldsNothing) {
  std::vector<std::uint8_t> whole;
  const std::string texts[] = {std::string(255, 'n'), "x"};
  const std::uint8_t trailer[11] = {};
  AppendKoraRecord(whole, texts, trailer);
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    Open({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
    std::array<std::uint8_t, 11> copied{};
    EXPECT_FALSE(ReadKoraRecord(file, copied)) << "cut at " << cut;
  }
}

TEST_F(MemberDatabaseTest, TrailerFieldsDecodeFromTheirOwnBytes) {
  const KoraMember member{"Jane Doe", 2000123, 65535, 99911321, 5, {}};
  std::vector<std::uint8_t> bytes;
  AppendKoraMember(bytes, member);
  Open(bytes);
  MemberTrailer trailer;
  const auto record = ReadKoraRecord(file, trailer.bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ(UnscrambleText(KoraRecordText(*record, 1)), "Jane Doe");
  EXPECT_EQ(trailer.MemberNumber(), 2000123);
  EXPECT_EQ(trailer.SecurityLevel(), 65535);
  EXPECT_EQ(trailer.ExpiryDate(), 99911321);
  EXPECT_EQ(trailer.ActionCode(), 5);
}

TEST_F(MemberDatabaseTest, HeaderOutcomes) {
  const std::string buildDate = BuildDateText();
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
    std::int32_t count;
  } cases[] = {
      {"matching", Header("S/W", buildDate, "12"), true, 12},
      {"blanks before the count", Header("S/W", buildDate, "  42"), true, 42},
      {"negative count", Header("S/W", buildDate, "-3"), true, -3},
      {"digits then a letter", Header("S/W", buildDate, "12a"), true, 0},
      {"count out of range", Header("S/W", buildDate, "2147483648"), true, 0},
      {"empty count", Header("S/W", buildDate, ""), true, 0},
      {"other kind tag", Header("S/X", buildDate, "1"), false, 0},
      {"kind tag in another case", Header("s/w", buildDate, "1"), false, 0},
      {"other build date", Header("S/W", "12-21-2026", "1"), false, 0},
      {"build date day first", Header("S/W", "22-12-2026", "1"), false, 0},
      {"empty file", {}, false, 0},
  };
  for (const auto& c : cases) {
    Open(c.bytes);
    const KoraHeader header = ValidateKoraHeader(file, signature);
    EXPECT_EQ(header.accepted, c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(header.memberCount, c.count) << c.name;
    }
  }
}

TEST_F(MemberDatabaseTest, HeaderCutShortIsRefused) {
  const std::vector<std::uint8_t> whole = Header("S/W", BuildDateText(), "5");
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    Open({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
    EXPECT_FALSE(ValidateKoraHeader(file, signature).accepted) << "cut at " << cut;
  }
}

TEST_F(MemberDatabaseTest, SignatureKeysDoNotMatterOnlyThePlainText) {
  for (int key = 1; key <= 9; ++key) {
    Open(Header("S/W", BuildDateText(), "0"));
    EXPECT_TRUE(ValidateKoraHeader(file, ScrambleTextWithKey("S/W", key)).accepted) << key;
  }
  // A header record without texts compares as the empty text.
  std::vector<std::uint8_t> bytes{0};
  const std::string rest[] = {ScrambleText(BuildDateText())};
  AppendKoraRecord(bytes, rest, {});
  const std::string count[] = {"0"};
  AppendKoraRecord(bytes, count, {});
  Open(bytes);
  EXPECT_TRUE(ValidateKoraHeader(file, "").accepted);
}

TEST_F(MemberDatabaseTest, AcceptedHeaderLeavesTheFileAtTheFirstMember) {
  std::vector<KoraMember> members{{"Ann", 1, 10, 0, 1, {"extra", "more"}},
                                  {"Bob", 2, 20, 0, 2, {}}};
  Open(KoraDatabase(members));
  ASSERT_TRUE(ValidateKoraHeader(file, signature).accepted);
  ASSERT_TRUE(CheckMemberFraming(file));
  for (const KoraMember& member : members) {
    MemberTrailer trailer;
    const auto record = ReadKoraRecord(file, trailer.bytes);
    ASSERT_TRUE(record);
    EXPECT_EQ(UnscrambleText(KoraRecordText(*record, 1)), member.name);
    EXPECT_EQ(trailer.MemberNumber(), member.memberNumber);
  }
  EXPECT_TRUE(file.Eof());
}

TEST_F(MemberDatabaseTest, FramingCheckFindsAMemberRecordCutShort) {
  const std::vector<KoraMember> members{{"Ann", 1, 10, 0, 1, {"extra"}}, {"Bob", 2, 20, 0, 2, {}}};
  const std::vector<std::uint8_t> whole = KoraDatabase(members);
  const std::size_t headerSize = Header("S/W", BuildDateText(), "2").size();
  for (std::size_t cut = headerSize; cut <= whole.size(); ++cut) {
    Open({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
    ASSERT_TRUE(ValidateKoraHeader(file, signature).accepted);
    const std::int64_t start = file.Position();
    const bool endsOnARecord =
        cut == headerSize || cut == whole.size() || cut == headerSize + 1 + 1 + 4 + 1 + 5 + 11;
    EXPECT_EQ(CheckMemberFraming(file), endsOnARecord) << "cut at " << cut;
    EXPECT_EQ(file.Position(), start);
  }
}

}  // namespace
}  // namespace merlan
