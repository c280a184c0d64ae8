/*
 * Checks the conversions between code page 437 bytes, Unicode code points and UTF-8. The byte
 * table is tested first, by samples and then by walking the codes, and the reverse map is checked
 * against that table instead of a second list. The UTF-8 encoder and decoder follow on their own,
 * and the conversions of whole strings come last. These treat unmappable text in two ways:
 * Utf8ToCp437 gives no value, while HostTextToCp437 writes an escape and goes on.
 */
#include "platform/code_page_437.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace merlan {
namespace {

TEST(CodePage437, MapsCodesToTheirGlyphs) {
  struct Case {
    std::uint8_t code;
    char32_t expected;
  };
  const Case cases[] = {
      {0, U' '},        {1, U'☺'},   {2, U'☻'},   {3, U'♥'},   {7, U'•'},   {8, U'◘'},
      {9, U'○'},        {10, U'◙'},  {13, U'♪'},  {15, U'☼'},  {16, U'►'},  {20, U'¶'},
      {21, U'§'},       {24, U'↑'},  {27, U'←'},  {31, U'▼'},  {32, U' '},  {'A', U'A'},
      {'~', U'~'},      {127, U'⌂'}, {128, U'Ç'}, {129, U'ü'}, {142, U'Ä'}, {153, U'Ö'},
      {154, U'Ü'},      {158, U'₧'}, {159, U'ƒ'}, {164, U'ñ'}, {169, U'⌐'}, {176, U'░'},
      {177, U'▒'},      {178, U'▓'}, {179, U'│'}, {180, U'┤'}, {186, U'║'}, {191, U'┐'},
      {192, U'└'},      {195, U'├'}, {196, U'─'}, {197, U'┼'}, {201, U'╔'}, {205, U'═'},
      {217, U'┘'},      {218, U'┌'}, {219, U'█'}, {220, U'▄'}, {223, U'▀'}, {224, U'α'},
      {225, U'ß'},      {227, U'π'}, {230, U'µ'}, {236, U'∞'}, {240, U'≡'}, {248, U'°'},
      {249, U'∙'},      {250, U'·'}, {251, U'√'}, {252, U'ⁿ'}, {253, U'²'}, {254, U'■'},
      {255, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.code), c.expected) << "code " << int{c.code};
  }
  // Stops at 126 because 127, a control character in ASCII, shows as ⌂ here.
  for (int code = 32; code < 127; ++code) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(code)), static_cast<char32_t>(code));
  }
}

TEST(CodePage437, NoCodeShowsAsAControlCharacter) {
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    // The second range covers 0x7F to 0x9F; U+00A0, the glyph of code 255, lies just past it and
    // is allowed.
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "code " << code;
  }
}

TEST(CodePage437, ReverseMapUndoesTheTable) {
  std::set<char32_t> seen;
  // Starts at 1 because codes 0 and 32 both show as U+0020, so counting 0 would make 32 a repeat.
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
    EXPECT_EQ(UnicodeToCp437(glyph), static_cast<std::uint8_t>(code)) << "code " << code;
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 32);  // not the blank shown for 0
}

TEST(CodePage437, CodePointsOutsideTheCodePageHaveNoCode) {
  // Control code points have no code even though the bytes 10, 27 and 127 do: those bytes stand
  // for ◙, ← and ⌂. A letter outside the page, such as ő, is not replaced by a similar one.
  const char32_t missing[] = {U'\0', U'\n', U'\x1b', U'\x7f', U'€', U'ő', U'\U0001F600'};
  for (const char32_t codePoint : missing) {
    EXPECT_FALSE(UnicodeToCp437(codePoint).has_value()) << static_cast<unsigned>(codePoint);
  }
}

TEST(CodePage437, AppendUtf8EncodesEveryLength) {
  struct Case {
    char32_t codePoint;
    std::string expected;
  };
  // A value that UTF-8 cannot encode comes out as EF BF BD, the replacement character U+FFFD.
  const Case cases[] = {
      {U'A', "A"},
      {U'é', "\xC3\xA9"},
      {U'░', "\xE2\x96\x91"},
      {U'\U0001F600', "\xF0\x9F\x98\x80"},
      {0xD800, "\xEF\xBF\xBD"},    // a surrogate is no character
      {0x110000, "\xEF\xBF\xBD"},  // beyond Unicode
  };
  for (const Case& c : cases) {
    // The text already there proves that the bytes are appended and do not replace it.
    std::string out = "<";
    AppendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "<" + c.expected) << static_cast<unsigned>(c.codePoint);
  }
}

TEST(CodePage437, DecodeUtf8ReadsOneCodePointOrLeavesThePlaceAlone) {
  struct Case {
    std::string text;
    std::size_t from;
    std::optional<char32_t> codePoint;
    std::size_t after;
  };
  // Success moves the place past the sequence: C3 A9 read from 1 gives (3 << 6) + 0x29 = 0xE9, and
  // the place becomes 3. An overlong form spends more bytes than its value needs: C1 BF would be
  // 0x7F, which fits in one.
  const Case cases[] = {
      {"A", 0, U'A', 1},
      {"x\xC3\xA9y", 1, U'é', 3},
      {"\xE2\x96\x91", 0, U'░', 3},
      {"\xF0\x9F\x98\x80", 0, U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", 0, U'\U0010FFFF', 4},
      {"\xC2\x80", 0, U'\u0080', 2},             // the smallest two-byte form
      {"\xC1\xBF", 0, std::nullopt, 0},          // overlong
      {"\xE0\x9F\xBF", 0, std::nullopt, 0},      // overlong
      {"\xF0\x8F\xBF\xBF", 0, std::nullopt, 0},  // overlong
      {"\xED\xBF\xBF", 0, std::nullopt, 0},      // surrogate
      {"\xF5\x80\x80\x80", 0, std::nullopt, 0},  // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0, std::nullopt, 0},
      {"a\x80", 1, std::nullopt, 1},         // stray continuation byte
      {"\xE2\x96", 0, std::nullopt, 0},      // cut off
      {"\xE2\x41\x91", 0, std::nullopt, 0},  // continuation missing
  };
  for (const Case& c : cases) {
    std::size_t at = c.from;
    EXPECT_EQ(DecodeUtf8(c.text, at), c.codePoint) << ::testing::PrintToString(c.text);
    EXPECT_EQ(at, c.after) << ::testing::PrintToString(c.text);
  }
}

TEST(CodePage437, ConvertsTextBothWays) {
  // The literal is split before "e" because a hex escape takes every hex digit that follows, so
  // \xE1e would be read as one number.
  const std::string dos =
      "Gr\x81\xE1"
      "e \xDA\xC4\xBF \x01";
  const std::string utf8 = "Grüße ┌─┐ ☺";
  EXPECT_EQ(Cp437ToUtf8(dos), utf8);
  EXPECT_EQ(Utf8ToCp437(utf8), dos);
  // Code 0 does not survive the round trip: it becomes a blank, which converts back to 32.
  EXPECT_EQ(Cp437ToUtf8(std::string(1, '\0')), " ");
  EXPECT_EQ(Utf8ToCp437(""), "");
}

TEST(CodePage437, ShowsHostTextWithAnEscapeForWhatItCannotShow) {
  const struct {
    std::string host;
    std::string shown;
  } cases[] = {
      {"/home/bbs/Grüße",
       "/home/bbs/Gr\x81\xE1"
       "e"},
      {"/home/€uro", "/home/\\u20ACuro"},  // no euro sign in the code page
      {"/home/bbs ř", "/home/bbs \\u0159"},
      {"/emoji/\U0001F600", "/emoji/\\U0001F600"},
      {"/a\x80z/\xC3", "/a\\x80z/\\xC3"},  // stray continuation byte, cut off at the end
      {"\xE2\x41\x91", "\\xE2A\\x91"},     // a lead byte without its continuation
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HostTextToCp437(c.host), c.shown) << ::testing::PrintToString(c.host);
}

TEST(CodePage437, RefusesTextThatIsNotUtf8OrNotInTheCodePage) {
  // One bad place refuses the whole text, however much of it could be converted.
  const std::string refused[] = {
      "\xC3",                 // cut off
      "a\x80z",               // stray continuation byte
      "\xC0\xAF",             // overlong "/"
      "\xE0\x80\xAF",         // overlong "/"
      "\xED\xA0\x80",         // surrogate
      "\xF4\x90\x80\x80",     // beyond U+10FFFF
      "\xFF",                 // never in UTF-8
      "\xC3\x28",             // lead byte without its continuation
      "price 5\xE2\x82\xAC",  // the euro sign is not in code page 437
      "line\n",               // nor is a line feed
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(Utf8ToCp437(text).has_value()) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace merlan
