#include "tools/kora_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/scrambler.h"

namespace merlan {
namespace {

TEST(KoraWriter, NumbersDecodeToWhatWasEncoded) {
  for (std::int32_t value :
       {0, 1, 255, 256, 65535, 2000000, 99911321, -1, -2000000,
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    const auto stored = EncodeScrambledNumber32(value);
    EXPECT_EQ(DecodeScrambledNumber(stored), value) << value;
  }
  for (std::uint16_t value : {0, 1, 255, 256, 4660, 65535}) {
    const auto stored = EncodeScrambledNumber16(value);
    EXPECT_EQ(DecodeScrambledNumber(stored), value) << value;
  }
  for (int value = 0; value < 256; ++value) {
    const std::uint8_t stored = EncodeScrambledNumber8(static_cast<std::uint8_t>(value));
    EXPECT_EQ(DecodeScrambledNumber({&stored, 1}), value);
  }
}

TEST(KoraWriter, StoresTheMostSignificantByteFirstRotated) {
  // 0x12345678: bytes 12 34 56 78, each rotated right by three.
  const auto stored = EncodeScrambledNumber32(0x12345678);
  EXPECT_EQ(stored[0], RotateRight(0x12, 3));
  EXPECT_EQ(stored[1], RotateRight(0x34, 3));
  EXPECT_EQ(stored[2], RotateRight(0x56, 3));
  EXPECT_EQ(stored[3], RotateRight(0x78, 3));
}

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
