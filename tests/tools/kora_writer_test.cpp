/*
 * Checks the byte layout that AppendKoraRecord and AppendKoraMember append: a text count, the
 * texts, each behind a length byte, then the trailer. Scrambled fields are compared after
 * decoding.
 */
#include "tools/kora_writer.h"

#include <gtest/gtest.h>

#include "common/scrambler.h"

namespace merlan {
namespace {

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
  // The three letters of Ann take 4 bytes once scrambled, while note keeps its 4, so the record
  // has 22 bytes.
  ASSERT_EQ(bytes.size(), 1 + 1 + 4 + 1 + 4 + 11u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(UnscrambleText({reinterpret_cast<const char*>(&bytes[2]), bytes[1]}), "Ann");
  const std::uint8_t* trailer = bytes.data() + bytes.size() - 11;
  EXPECT_EQ(DecodeScrambledNumber({trailer, 4}), 7);
  EXPECT_EQ(DecodeScrambledNumber({trailer + 4, 2}), 100);
  EXPECT_EQ(DecodeScrambledNumber({trailer + 6, 4}), 42025110);
  EXPECT_EQ(DecodeScrambledNumber({trailer + 10, 1}), 3);
}

}  // namespace
}  // namespace merlan
