/*
 * Checks the bytes that the member database writer appends, from a single framed record up to a
 * whole database. Scrambled texts are compared byte for byte where the key is given and by
 * unscrambling where it is drawn. Offsets are added up from the record lengths before them, so a
 * change to one record moves those behind it.
 */
#include "common/member_database_writer.h"

#include <gtest/gtest.h>

#include "common/scrambler.h"

namespace merlan {
namespace {

// Two texts, then length 2 with "ab", then length 0 for the empty text. The trailer follows as it
// is, without a length.
TEST(KoraWriter, FramesRecordsWithCountLengthsAndTrailer) {
  std::vector<std::uint8_t> bytes;
  const std::string texts[] = {"ab", ""};
  const std::uint8_t trailer[] = {9, 8};
  AppendKoraRecord(bytes, texts, trailer);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{2, 2, 'a', 'b', 0, 9, 8}));
}

TEST(KoraWriter, MemberRecordCarriesTheScrambledNameAndElevenTrailerBytes) {
  std::vector<std::uint8_t> bytes;
  AppendKoraMember(bytes, {"Ann", 7, 100, 42025110, 3, {"note"}});
  // Text count, name length, 4 bytes of name, note length, 4 bytes of note and the trailer: 22
  // bytes. Scrambling makes "Ann" one byte longer.
  ASSERT_EQ(bytes.size(), 1 + 1 + 4 + 1 + 4 + 11u);
  // The name counts as a text, so one further text makes two.
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(UnscrambleText({reinterpret_cast<const char*>(&bytes[2]), bytes[1]}), "Ann");
  const std::uint8_t* trailer = bytes.data() + bytes.size() - 11;
  EXPECT_EQ(DecodeScrambledNumber({trailer, 4}), 7);
  EXPECT_EQ(DecodeScrambledNumber({trailer + 4, 2}), 100);
  EXPECT_EQ(DecodeScrambledNumber({trailer + 6, 4}), 42025110);
  EXPECT_EQ(DecodeScrambledNumber({trailer + 10, 1}), 3);
}

TEST(KoraWriter, GivenKeysScrambleTheTextsAndMissingOnesAreDrawn) {
  KoraKeys keys;
  keys.kindTag = 2;
  keys.buildDate = 3;
  keys.names = {3};
  const KoraMember members[] = {{"xy", 1, 2, 3, 4, {}}, {"xy", 1, 2, 3, 4, {}}};
  const std::vector<std::uint8_t> bytes = KoraDatabase(members, keys);
  // "S/W" with key 2 is 19 95 66 C5; "xy" with key 3 is 99 1F CF.
  const std::vector<std::uint8_t> kindTag(bytes.begin(), bytes.begin() + 6);
  EXPECT_EQ(kindTag, (std::vector<std::uint8_t>{1, 4, 0x19, 0x95, 0x66, 0xC5}));
  const std::size_t dateAt = 6;
  ASSERT_EQ(bytes[dateAt + 1], 11);
  // The first scrambled byte holds the key as a digit, rotated: 0x99 rotated left by 1 is 0x33,
  // the digit 3.
  EXPECT_EQ(RotateLeft(bytes[dateAt + 2], 1), 0x30 + 3);
  // Skips the date's count, length and 11 bytes, then the 3 bytes of the member count record.
  const std::size_t firstMember = dateAt + 2 + 11 + 3;
  const std::vector<std::uint8_t> name(bytes.begin() + firstMember,
                                       bytes.begin() + firstMember + 5);
  EXPECT_EQ(name, (std::vector<std::uint8_t>{1, 3, 0x99, 0x1F, 0xCF}));
  // The second member has no key given: one of 1 to 9 is drawn.
  const std::size_t secondMember = firstMember + 5 + 11;
  ASSERT_EQ(bytes.size(), secondMember + 5 + 11);
  const int drawn = RotateLeft(bytes[secondMember + 2], 1) - 0x30;
  EXPECT_GE(drawn, 1);
  EXPECT_LE(drawn, 9);
}

}  // namespace
}  // namespace merlan
