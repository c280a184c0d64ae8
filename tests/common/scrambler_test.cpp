/*
 * Checks the text scrambler and the number coder against byte values worked out by hand, then by
 * round trips. A scrambled text starts with a key character; the plain characters follow, with key
 * and position added before a right rotation by the position modulo eight. The unscrambler needs
 * nothing but that text, since the key is read back from the first byte. Numbers have no key:
 * their bytes are rotated by a fixed amount and stored most significant first.
 */
#include "common/scrambler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/network_constants.h"
#include "platform/random.h"

namespace merlan {
namespace {

// The iterator pair gives the string its length, so a 0x00 code stays inside it instead of ending
// it.
std::string Bytes(std::initializer_list<std::uint8_t> codes) {
  return std::string(codes.begin(), codes.end());
}

// The cast keeps codes above 127 positive where char is signed: a stored 0x99 would otherwise
// compare as -103. An index past the end makes at() throw.
std::uint8_t Code(const std::string& text, std::size_t index) {
  return static_cast<std::uint8_t>(text.at(index));
}

// Places of 0 and 8 leave the byte alone and 9 acts like 1. For 0x96 = 10010110 by 3 to the right,
// the low bits 110 move to the top, giving 11010010 = 0xD2; to the left, the high bits 100 move to
// the bottom, giving 10110100 = 0xB4.
TEST(CommonScrambler, RotationsAreCircularModuloEight) {
  struct Case {
    std::uint8_t value;
    int places;
    std::uint8_t right;
    std::uint8_t left;
  };
  const std::vector<Case> cases = {
      {0x81, 1, 0xC0, 0x03}, {0x81, 0, 0x81, 0x81}, {0x81, 8, 0x81, 0x81}, {0x81, 9, 0xC0, 0x03},
      {0x01, 3, 0x20, 0x08}, {0x96, 3, 0xD2, 0xB4}, {0xF0, 4, 0x0F, 0x0F}, {0x01, 7, 0x02, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << int{c.value} << " by " << c.places);
    EXPECT_EQ(RotateRight(c.value, c.places), c.right);
    EXPECT_EQ(RotateLeft(c.value, c.places), c.left);
  }
}

TEST(CommonScrambler, TwoCharacterTextWithKeyThree) {
  // Offset 0x30: key char 0x33 ror 1 = 0x99; 'x'+3+1 = 0x7C ror 2 = 0x1F;
  // 'y'+3+2 = 0x7E ror 3 = 0xCF.
  EXPECT_EQ(ScrambleTextWithKey("xy", 3), Bytes({0x99, 0x1F, 0xCF}));
  EXPECT_EQ(UnscrambleText(Bytes({0x99, 0x1F, 0xCF})), "xy");
}

TEST(CommonScrambler, KindTagWithKeyTwo) {
  // 0x32 ror 1, 'S'+2+1 ror 2, '/'+2+2 ror 3, 'W'+2+3 ror 4.
  EXPECT_EQ(ScrambleTextWithKey("S/W", 2), Bytes({0x19, 0x95, 0x66, 0xC5}));
}

TEST(CommonScrambler, EmptyTextIsTheKeyCharacterAlone) {
  // With key 1 the single byte is 0x31 rotated right by 1, which is 0x98; rotating it back and
  // taking off the offset gives the key again.
  for (int key = 1; key <= 9; ++key) {
    const std::string scrambled = ScrambleTextWithKey("", key);
    ASSERT_EQ(scrambled.size(), 1u);
    EXPECT_EQ(RotateLeft(Code(scrambled, 0), 1), kScrambleCharacterOffset + key);
    EXPECT_EQ(UnscrambleText(scrambled), "");
  }
  EXPECT_EQ(UnscrambleText(""), "");
}

TEST(CommonScrambler, EighthPositionIsNotRotatedAndNinthRotatesByOne) {
  const std::string plain = "ABCDEFGH";
  const int key = 4;
  const std::string scrambled = ScrambleTextWithKey(plain, key);
  ASSERT_EQ(scrambled.size(), 9u);
  // Position 8 carries plain character 7, position 9 plain character 8.
  EXPECT_EQ(Code(scrambled, 7), 'G' + key + 7);
  // 'H' + 4 + 8 is 0x54, and position 9 modulo 8 is 1, so 0x2A is stored.
  EXPECT_EQ(Code(scrambled, 8), RotateRight('H' + key + 8, 1));
}

TEST(CommonScrambler, EveryByteValueRoundTripsWithEveryKey) {
  // Codes near 255 wrap when key and position are added, and must come back unchanged.
  std::string low, high;
  for (int code = 0; code < 128; ++code)
    low.push_back(static_cast<char>(code));
  for (int code = 128; code < 256; ++code)
    high.push_back(static_cast<char>(code));
  // 128 high codes and 126 low ones make 254 characters, the longest plain text that still fits in
  // 255 bytes together with the key character.
  const std::string maximal = high + low.substr(0, 254 - high.size());
  for (int key = 1; key <= 9; ++key) {
    for (const std::string& plain : {low, high, maximal, std::string("\xFF\xFF\xFF")}) {
      const std::string scrambled = ScrambleTextWithKey(plain, key);
      EXPECT_EQ(scrambled.size(), plain.size() + 1);
      EXPECT_EQ(UnscrambleText(scrambled), plain) << "key " << key;
    }
  }
}

TEST(CommonScrambler, AnyScrambledTextIsMadeAgainFromItsKeyAndPlainText) {
  // 0x99 rotated left by 1 is 0x33: key 3. Key characters below the offset wrap: 0x00
  // gives key 0xD0, 0x10 (0x20 rotated) 0xF0.
  const struct {
    std::string scrambled;
    std::uint8_t key;
  } cases[] = {
      {Bytes({0x99, 0x1F, 0xCF}), 3},
      {ScrambleTextWithKey("S/W", 9), 9},
      {Bytes({0x00, 0xFF, 0x80}), 0xD0},
      {Bytes({0x10}), 0xF0},
      {Bytes({0xFF, 0x00, 0x01, 0x7F, 0xFE, 0x55, 0xAA, 0x12, 0x34, 0x56}), 0xCF},
  };
  // These bytes need not come from the scrambler: the key 0xCF is 0xFF less 0x30, far outside 1 to
  // 9, and the ten-byte row runs past the unrotated eighth position.
  for (const auto& c : cases) {
    const std::optional<std::uint8_t> key = ScrambleKeyOf(c.scrambled);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, c.key);
    EXPECT_EQ(ScrambleTextWithKey(UnscrambleText(c.scrambled), *key), c.scrambled);
  }
  EXPECT_FALSE(ScrambleKeyOf(""));
}

TEST(CommonScrambler, WrappingCharacterIsStoredModulo256) {
  // 0xFF + key 9 + position 1 = 0x109, stored as 0x09 rotated by 2.
  const std::string scrambled = ScrambleTextWithKey("\xFF", 9);
  EXPECT_EQ(Code(scrambled, 1), RotateRight(0x09, 2));
  EXPECT_EQ(UnscrambleText(scrambled), "\xFF");
}

// The key character takes one of the 255 places, so 254 plain characters are left and the last is
// dropped without an error.
TEST(CommonScrambler, TextOf255CharactersLosesItsLastCharacter) {
  std::string plain;
  for (int i = 0; i < 255; ++i)
    plain.push_back(static_cast<char>('a' + i % 26));
  const std::string scrambled = ScrambleTextWithKey(plain, 7);
  EXPECT_EQ(scrambled.size(), 255u);
  EXPECT_EQ(UnscrambleText(scrambled), plain.substr(0, 254));
}

TEST(CommonScrambler, RandomKeyCoversOneToNine) {
  // A fixed seed makes the 500 draws repeat from run to run, so the demand below that all nine
  // keys turn up does not fail by chance now and then.
  SeedRandom(20240115);
  std::set<int> keys;
  std::set<std::string> forms;
  for (int i = 0; i < 500; ++i) {
    const std::string scrambled = ScrambleText("S/W");
    keys.insert(RotateLeft(Code(scrambled, 0), 1) - kScrambleCharacterOffset);
    forms.insert(scrambled);
    ASSERT_EQ(UnscrambleText(scrambled), "S/W");
  }
  EXPECT_EQ(keys, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(forms.size(), 9u);
}

// Four bytes fill the sign bit, so a leading 0x10, rotated to 0x80, gives the smallest value;
// shorter input is never negative, and no bytes give 0. In the sixth row 40 30 08 D2 turn into 02
// 81 40 96, which is 42025110.
TEST(CommonScrambler, DecodeNumberTable) {
  struct Case {
    std::vector<std::uint8_t> stored;
    std::int32_t value;
  };
  // rol 3: 0x01 -> 0x08, 0x80 -> 0x04, 0x20 -> 0x01, 0x02 -> 0x10, 0x10 -> 0x80.
  const std::vector<Case> cases = {
      {{0x01}, 0x08},
      {{0xFF}, 255},
      {{0x01, 0x80}, 0x0804},
      {{0xFF, 0xFF}, 65535},
      {{0x01, 0x80, 0x20, 0x02}, 0x08040110},
      {{0x40, 0x30, 0x08, 0xD2}, 42025110},
      {{0x10, 0x00, 0x00, 0x00}, INT32_MIN},
      {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored.size() << " bytes, expected " << c.value);
    EXPECT_EQ(DecodeScrambledNumber(c.stored), c.value);
  }
}

TEST(CommonScrambler, ShortNumbersStayInTheirRange) {
  for (int high = 0; high < 256; ++high) {
    const auto first = static_cast<std::uint8_t>(high);
    const std::vector<std::uint8_t> one = {first};
    EXPECT_EQ(DecodeScrambledNumber(one), RotateLeft(first, kNumberRotation));
    for (int low = 0; low < 256; low += 15) {
      const std::vector<std::uint8_t> two = {first, static_cast<std::uint8_t>(low)};
      const std::int32_t value = DecodeScrambledNumber(two);
      EXPECT_GE(value, 0);
      EXPECT_LE(value, 65535);
    }
  }
}

TEST(CommonScrambler, NumbersDecodeToWhatWasEncoded) {
  for (std::int32_t value :
       {0, 1, 255, 256, 65535, 2000000, 99911321, -1, -2000000,
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    // The cast carries negative values over modulo 2^32, -1 as 0xFFFFFFFF, and the decoder has to
    // give the sign back from the top bit.
    const auto stored = EncodeScrambledNumber<4>(static_cast<std::uint32_t>(value));
    EXPECT_EQ(DecodeScrambledNumber(stored), value) << value;
  }
  for (std::uint16_t value : {0, 1, 255, 256, 4660, 65535}) {
    const auto stored = EncodeScrambledNumber<2>(value);
    EXPECT_EQ(DecodeScrambledNumber(stored), value) << value;
  }
  for (int value = 0; value < 256; ++value) {
    const auto stored = EncodeScrambledNumber<1>(static_cast<std::uint8_t>(value));
    EXPECT_EQ(DecodeScrambledNumber(stored), value);
  }
}

TEST(CommonScrambler, EncoderStoresTheMostSignificantByteFirstRotated) {
  // 0x12345678: bytes 12 34 56 78, each rotated right by three.
  const auto stored = EncodeScrambledNumber<4>(0x12345678);
  EXPECT_EQ(stored[0], RotateRight(0x12, 3));
  EXPECT_EQ(stored[1], RotateRight(0x34, 3));
  EXPECT_EQ(stored[2], RotateRight(0x56, 3));
  EXPECT_EQ(stored[3], RotateRight(0x78, 3));
}

}  // namespace
}  // namespace merlan
