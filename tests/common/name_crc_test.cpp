/*
 * Checks the name checksum, which is the CRC-32 of the upper-cased name without the final
 * complement, against fixed values and against Crc32Text. NameCrc folds letters while it runs, so
 * the tests compare it with a checksum of a text upper-cased beforehand, over many lengths and
 * byte values. The later tests fix which bytes are folded: a to z under the plain rule, and eight
 * more letters of code page 437 under the accented one.
 */
#include "common/name_crc.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/date_text.h"

namespace merlan {
namespace {

using namespace std::string_view_literals;

TEST(NameCrc, ChecksumsOfKnownTexts) {
  // CRC-32/ISO-HDLC check values, as zlib's crc32 gives them.
  const struct {
    // A view with its own length, so that the text "\0" is one character long and not empty.
    std::string_view text;
    std::uint32_t crc32;
    // The complement of the upper-cased text's CRC-32: 0xCBF43926 becomes 0x340BC6D9. "a" and "A"
    // differ in crc32 but share this value.
    std::uint32_t nameCrc;
  } cases[] = {
      {""sv, 0x00000000u, 0xFFFFFFFFu},
      {"123456789"sv, 0xCBF43926u, 0x340BC6D9u},
      {"A"sv, 0xD3D99E8Bu, 0x2C266174u},
      {"a"sv, 0xE8B7BE43u, 0x2C266174u},
      {"JOHN SMITH"sv, 0x4D8F33C5u, 0xB270CC3Au},
      {"The quick brown fox jumps over the lazy dog"sv, 0x414FA339u, 0xB3CD4946u},
      {"\xFF"sv, 0xFF000000u, 0x00FFFFFFu},
      {"\0"sv, 0xD202EF8Du, 0x2DFD1072u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc32Text(c.text), c.crc32) << '"' << c.text << '"';
    EXPECT_EQ(NameCrc(c.text), c.nameCrc) << '"' << c.text << '"';
  }
}

// None of these texts has a small letter, so the complement can be checked without upper-casing
// anything first.
TEST(NameCrc, IsTheRegisterBeforeTheFinalComplementOfTheUpperCasedText) {
  const std::string_view texts[] = {"", "JOHN SMITH", "ANNA-MARIA O'NEIL", "\x80\x90\xA5 123"};
  for (const std::string_view text : texts) {
    EXPECT_EQ(NameCrc(text), ~Crc32Text(text)) << '"' << text << '"';
  }
}

TEST(NameCrc, EqualsTheChecksumOfTheUpperCasedCopyAtEveryLength) {
  // Every byte value at every place of texts from 0 to 40 characters, so that the part
  // taken four characters at a time and the rest both meet letters and non-letters.
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int first = 0; first < 256; first += 3) {
      std::string text;
      // Steps of 37 make neighbouring characters differ, and as 37 is odd no value comes twice
      // within a text of 40.
      for (std::size_t i = 0; i < length; ++i)
        text.push_back(static_cast<char>((first + i * 37) % 256));
      EXPECT_EQ(NameCrc(text), ~Crc32Text(UpcaseText(text))) << length << " from " << first;
    }
  }
}

TEST(NameCrc, FoldsOnlyTheLettersAToZ) {
  // Clearing bit 0x20 in every byte would fold the letters too, but it would also turn "{" (0x7B)
  // into "[" (0x5B) and "~" (0x7E) into "^" (0x5E). The rows marked false catch that.
  const struct {
    std::string_view left;
    std::string_view right;
    bool same;
  } cases[] = {
      {"abc", "ABC", true},
      {"John Smith", "JOHN SMITH", true},
      {"azAZ", "AZaz", true},
      {"x1-y2", "X1-Y2", true},
      // Neighbours of the letters in ASCII are not letters: "{" is not "[", "`" not "@".
      {"{", "[", false},
      {"`", "@", false},
      {"~", "^", false},
      // Code page 437 accented letters are compared unchanged: e acute and E acute.
      {"\x82", "\x90", false},
      {"Ren\x82", "REN\x90", false},
      {"\x84", "\x8E", false},
      {"John Smith", "John Smyth", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameCrc(c.left) == NameCrc(c.right), c.same)
        << '"' << c.left << "\" / \"" << c.right << '"';
  }
}

TEST(NameCrc, EveryOtherByteIsTakenAsItIs) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    // Capitals lie 32 below the small letters in ASCII: "a" is 97 and "A" is 65.
    if (byte >= 'a' && byte <= 'z') {
      EXPECT_EQ(NameCrc(text), ~Crc32Text(std::string(1, static_cast<char>(byte - 32)))) << byte;
    } else {
      EXPECT_EQ(NameCrc(text), ~Crc32Text(text)) << byte;
    }
  }
}

TEST(NameCrc, Crc32TextKeepsLetterCase) {
  // Passwords are checksummed without upper-casing.
  EXPECT_NE(Crc32Text("secret"), Crc32Text("SECRET"));
  EXPECT_NE(Crc32Text("abc"), Crc32Text("ABC"));
}

TEST(NameCrc, TheAccentedRuleAlsoUpcasesEightLettersOfCodePage437) {
  // Small letter, its capital: u-umlaut, e-acute, a-umlaut, a-ring, c-cedilla, ae, o-umlaut,
  // n-tilde.
  const std::pair<unsigned char, unsigned char> letters[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
      {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
  };
  int accented = 0;
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    // Starts from the plain rule's result; the table then replaces it for the eight accented
    // letters only.
    char capital = code >= 'a' && code <= 'z' ? static_cast<char>(code - 32) : c;
    for (const auto& [small, big] : letters) {
      if (code == small) capital = static_cast<char>(big), ++accented;
    }
    SCOPED_TRACE(code);
    EXPECT_EQ(UpcaseName(c, UpcaseRule::kAccented), capital);
    EXPECT_EQ(UpcaseName(c, UpcaseRule::kAToZ),
              code >= 'a' && code <= 'z' ? static_cast<char>(code - 32) : c);
    // Letters on both sides of the character show that the accented rule still folds a to z around
    // it.
    const std::string text = std::string("Name ") + c + " end";
    EXPECT_EQ(NameCrc(text, UpcaseRule::kAccented),
              NameCrc(std::string("NAME ") + capital + " END"));
    EXPECT_EQ(NameCrc(text, UpcaseRule::kAToZ), NameCrc(text));
    // The rules differ for a text only if it holds one of the eight small letters. Their capitals
    // stay unchanged under both.
    EXPECT_EQ(RulesDiffer(text), capital != UpcaseName(c, UpcaseRule::kAToZ));
  }
  // Guards the table itself: each small letter must have been met exactly once in the 256 codes.
  EXPECT_EQ(accented, 8);
  EXPECT_TRUE(SameName("Hans M\x81ller", "HANS M\x9aLLER", UpcaseRule::kAccented));
  EXPECT_FALSE(SameName("Hans M\x81ller", "HANS M\x9aLLER", UpcaseRule::kAToZ));
  EXPECT_TRUE(SameName("Hans M\x81ller", "HANS M\x81LLER", UpcaseRule::kAToZ));
  // A name that is only the beginning of another is not the same name.
  EXPECT_FALSE(SameName("Ann Lee", "Ann Le", UpcaseRule::kAToZ));
}

}  // namespace
}  // namespace merlan
