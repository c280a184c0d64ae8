/*
 * Checks how WriteMarkup turns colour codes inside a text into attributes on the screen. A code is
 * a foreground or background character followed by two characters read as a number; it takes no
 * cell itself and colours what follows. The table runs one text per row and compares characters,
 * attributes and cursor, and a last test writes across a window's edge.
 */
#include "editor/markup_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/editor_test_support.h"

namespace merlan {
namespace {

using namespace testing;

struct MarkupCase {
  const char* name;
  std::string markup;
  std::uint8_t entry;
  std::string shown;
  std::vector<std::uint8_t> attributes;  // one per shown character
};

// Markup texts are spelled with these, as "\x03" "14" would read as one escape.
const std::string kFg = std::string(1, kMarkupForeground);
const std::string kBg = std::string(1, kMarkupBackground);

// An attribute holds the foreground in its low four bits, the background in the next three and
// blink in the top one. Foreground 20 is 0x14, so it gives colour 4 plus blink, and on entry 0x10
// the result is 0x94. Background -2 has 6 in its low three bits, which turns 0x1E into 0x6E.
// Foreground -2 stores the current attribute and goes back to the entry one, and -3 brings the
// stored one back.
const std::vector<MarkupCase> kMarkupCases = {
    {"PlainTextIsWrittenUnchanged", "Plain", 0x1E, "Plain", {0x1E, 0x1E, 0x1E, 0x1E, 0x1E}},
    {"KeyHintShowsTheKeyInYellow",
     kFg + "14" + "F1 " + kFg + "-1" + "- Flags",
     0x70,
     "F1 - Flags",
     {0x7E, 0x7E, 0x7E, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70}},
    {"ForegroundAbove15TakesItsLowBitsAndBlinks", kFg + "20" + "b", 0x10, "b", {0x94}},
    {"NegativeForegroundTakesItsLowByte", kFg + "-5" + "b", 0x10, "b", {0x9B}},
    {"ForegroundIsReadWithALeadingBlank",
     kFg + " 4" + "a" + kFg + "04" + "b",
     0x70,
     "ab",
     {0x74, 0x74}},
    {"ForegroundThatIsNotANumberIsBlack", kFg + "ab" + "x", 0x1E, "x", {0x10}},
    {"ATrailingBlankIsNotANumber", kFg + "5 " + "x", 0x1E, "x", {0x10}},
    {"BackgroundTakesItsLowThreeBits", kBg + "09" + "x", 0x0E, "x", {0x1E}},
    {"BackgroundKeepsTheBlinkBit", kBg + "02" + "x", 0x9E, "x", {0xAE}},
    {"BackgroundMinusOneRestoresTheWholeEntryAttribute",
     kFg + "14" + "a" + kBg + "02" + "b" + kBg + "-1" + "c",
     0x10,
     "abc",
     {0x1E, 0x2E, 0x10}},
    {"BackgroundMinusTwoIsAnOrdinaryColour", kBg + "-2" + "x", 0x1E, "x", {0x6E}},
    {"MinusTwoKeepsTheAttributeAndMinusThreeReturnsToIt",
     kFg + "14" + "a" + kFg + "-2" + "b" + kFg + "-3" + "c",
     0x10,
     "abc",
     {0x1E, 0x10, 0x1E}},
    {"MinusThreeBeforeAnyMinusTwoIsTheEntryAttribute",
     kFg + "14" + "a" + kFg + "-3" + "b",
     0x10,
     "ab",
     {0x1E, 0x10}},
    {"ACodeAtTheEndEndsTheText", "ab" + kFg, 0x1E, "ab", {0x1E, 0x1E}},
    {"ACodeWithOneCharacterEndsTheText", "ab" + kFg + "1", 0x1E, "ab", {0x1E, 0x1E}},
    {"ACodeConsumesTwoCharactersWhateverTheyAre", kFg + kBg + "9" + "z", 0x1E, "z", {0x10}},
};

class WriteMarkupTable : public EditorTest, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(WriteMarkupTable, WritesTheTextInItsColours) {
  const MarkupCase& c = GetParam();
  GotoXY(3, 2);
  SetTextAttr(c.entry);
  WriteMarkup(c.markup);

  // The text starts in column 3, so "ab" ends in column 4. One cell more is read to show that
  // nothing was written behind it.
  const int last = 2 + static_cast<int>(c.shown.size());
  EXPECT_EQ(Cells(2, 3, last + 1), c.shown + ".");
  std::vector<std::uint8_t> attributes;
  for (int column = 3; column <= last; ++column)
    attributes.push_back(AttrAt(column, 2));
  EXPECT_EQ(attributes, c.attributes);
  EXPECT_EQ(AttrAt(last + 1, 2), kBackdropAttribute);
  // Colours set by codes must not outlive the call, even when the text ends in one of them.
  EXPECT_EQ(TextAttr(), c.entry);
  EXPECT_EQ(WhereX(), last + 1);
  EXPECT_EQ(WhereY(), 2);
}

INSTANTIATE_TEST_SUITE_P(Codes, WriteMarkupTable, ::testing::ValuesIn(kMarkupCases),
                         [](const auto& info) { return std::string(info.param.name); });

using WriteMarkupTest = EditorTest;

// The window is ten columns wide and writing starts at its column 8, so three of the ten visible
// characters fit on row 10 and seven wrap to row 11. The yellow set before the wrap carries on up
// to the blank in column 45, and the entry colour returns with the X in column 46.
TEST_F(WriteMarkupTest, WritesThroughTheWindowLikeOrdinaryOutput) {
  Window(41, 10, 50, 12);
  GotoXY(8, 1);
  SetTextAttr(0x30);
  WriteMarkup(kFg + "14" + "Flag A: " + kFg + "-1" + "X-");
  EXPECT_EQ(Cells(10, 48, 50), "Fla");
  EXPECT_EQ(Cells(11, 41, 48), "g A: X-.");
  EXPECT_EQ(AttrAt(48, 10), 0x3E);
  EXPECT_EQ(AttrAt(45, 11), 0x3E);
  EXPECT_EQ(AttrAt(46, 11), 0x30);
  EXPECT_EQ(WhereX(), 8);
  EXPECT_EQ(WhereY(), 2);
}

}  // namespace
}  // namespace merlan
