/*
 * Drives the attribute editor with scripted keys and checks both the two bytes it stores and the
 * text screen it draws. The list shows sixteen on/off items, which UnpackAttributes and
 * PackAttributes map to the bits of Attribute and Attribute2. WatchedKeys feeds the keys and keeps
 * the screen, window and cursor for each key read, so a test can look at the list while the editor
 * is open. The fixture prepares a caller's screen beforehand, and ExpectCallerRestored compares
 * against it afterwards.
 */
#include "editor/attribute_editor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/editor/editor_test_support.h"

namespace merlan {
namespace {

using namespace testing;

// Differs from the colours of the list, so one of those left set on closing would show in
// ExpectCallerRestored.
constexpr std::uint8_t kCallerAttribute = 0x20;
constexpr std::uint8_t kList = 0x3F;       // white on cyan
constexpr std::uint8_t kHighlight = 0x4F;  // white on red
constexpr std::uint8_t kFrameLit = 0x3B;   // light cyan on cyan
constexpr std::uint8_t kFrameShaded = 0x30;
constexpr std::uint8_t kShadowColour = 0x07;

// The rows of the list from column 11 to 48 when items 1 and 16 are on: a blank, the
// label, its value after the equals sign at column 41.
const char* const kRowsWithTheFirstAndLastOn[] = {
    " Deleted                      = TRUE  ", " Clear screen                 = FALSE ",
    " More prompt                  = FALSE ", " ANSI                         = FALSE ",
    " No-kill                      = FALSE ", " Xfer priority                = FALSE ",
    " Full screen msg editor       = FALSE ", " Quiet mode                   = FALSE ",
    " Hot-keys                     = FALSE ", " AVT/0                        = FALSE ",
    " Full screen message viewer   = FALSE ", " Hidden from userlist         = FALSE ",
    " Page priority                = FALSE ", " No echomail in mailbox scan  = FALSE ",
    " Guest account                = FALSE ", " Post bill enabled            = TRUE  ",
};

// Item n is bit n - 1 of attribute up to 8 and bit n - 9 of attribute2 from 9 on: 0x0A has bits 1
// and 3, items 2 and 4, and 0x50 has bits 4 and 6, items 13 and 15.
TEST(AttributePacking, ItemsOneToEightAreAttributeAndNineToSixteenAttribute2) {
  const struct {
    std::uint8_t attribute;
    std::uint8_t attribute2;
    std::vector<int> trueItems;
  } cases[] = {
      {0, 0, {}},
      {1, 128, {1, 16}},
      {0x80, 0x01, {8, 9}},
      {0x0A, 0x50, {2, 4, 13, 15}},
      {0xFF, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  for (const auto& c : cases) {
    AttributeValues values{};
    UnpackAttributes(c.attribute, c.attribute2, values);
    AttributeValues expected{};
    for (const int item : c.trueItems)
      expected[static_cast<std::size_t>(item - 1)] = true;
    EXPECT_EQ(values, expected) << int{c.attribute} << " " << int{c.attribute2};
    // Starting from bytes with bits already set shows that PackAttributes replaces both and does
    // not merely add bits to them.
    std::uint8_t attribute = 0x55, attribute2 = 0xAA;
    PackAttributes(values, attribute, attribute2);
    EXPECT_EQ(attribute, c.attribute);
    EXPECT_EQ(attribute2, c.attribute2);
  }
}

// Opened from a field of the settings screen: whole screen, the editing colour set, the
// cursor a block.
class AttributeEditorTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    SetTextAttr(kCallerAttribute);
    GotoXY(30, 18);
    SetHardwareCursor(1, 5);
    before = VideoMemory();
  }

  // The screen and the colour must be as SetUp left them. The cursor shape is not: SetUp sets 1,
  // 5, and after the editor 8, 9 is expected.
  void ExpectCallerRestored() {
    EXPECT_EQ(VideoMemory(), before);
    const ConsoleWindow window = CurrentWindow();
    EXPECT_EQ(window.left, 1);
    EXPECT_EQ(window.top, 1);
    EXPECT_EQ(window.right, 80);
    EXPECT_EQ(window.bottom, 25);
    EXPECT_EQ(TextAttr(), kCallerAttribute);
    EXPECT_EQ(HardwareCursor(), (CursorShape{8, 9}));
  }

  TextScreenImage before;
  SettingsRecord settings;
};

TEST_F(AttributeEditorTest, ListsTheSixteenAttributesWithTheFirstHighlighted) {
  settings.Attribute = 1;
  settings.Attribute2 = 128;
  WatchedKeys keys{kEscape};
  AttributeEditor(keys, settings);

  // The first moment is taken when the editor asks for its first key, so the list is drawn and no
  // key has acted on it yet.
  const ReadMoment& opened = keys.moments.front();
  const TextScreenImage& screen = opened.screen;
  EXPECT_EQ(opened.cursor, (CursorShape{0, 0}));
  EXPECT_EQ(opened.window.left, 12);
  EXPECT_EQ(opened.window.top, 6);
  EXPECT_EQ(opened.window.right, 58);
  EXPECT_EQ(opened.window.bottom, 22);

  // Frame without margin: top and left light cyan, right and bottom black on cyan.
  EXPECT_EQ(CellsIn(screen, 5, 9, 61),
            "."
            "\xDA" +
                std::string(49, '\xC4') +
                "\xBF"
                ".");
  EXPECT_EQ(ColumnsNotIn(screen, 5, 10, 59, kFrameLit), std::vector<int>{});
  EXPECT_EQ(AttrIn(screen, 60, 5), kFrameShaded);
  EXPECT_EQ(CellsIn(screen, 22, 10, 60), std::string("\xC0").append(49, '\xC4').append("\xD9"));
  EXPECT_EQ(AttrIn(screen, 10, 22), kFrameLit);
  EXPECT_EQ(ColumnsNotIn(screen, 22, 11, 60, kFrameShaded), std::vector<int>{});
  for (int row = 6; row <= 21; ++row) {
    EXPECT_EQ(CharIn(screen, 10, row), 179) << row;
    EXPECT_EQ(AttrIn(screen, 10, row), kFrameLit) << row;
    EXPECT_EQ(CharIn(screen, 60, row), 179) << row;
    EXPECT_EQ(AttrIn(screen, 60, row), kFrameShaded) << row;
  }
  // The shadow, two columns right from row 6 and one row below from column 12.
  for (int row = 6; row <= 23; ++row) {
    EXPECT_EQ(ColumnsNotIn(screen, row, 61, 62, kShadowColour), std::vector<int>{}) << row;
    EXPECT_EQ(AttrIn(screen, 63, row), kBackdropAttribute) << row;
  }
  EXPECT_EQ(ColumnsNotIn(screen, 23, 12, 62, kShadowColour), std::vector<int>{});
  // The shadow starts lower and further right than the frame, so the cells beside its two ends
  // still show the backdrop.
  EXPECT_EQ(AttrIn(screen, 11, 23), kBackdropAttribute);
  EXPECT_EQ(AttrIn(screen, 61, 5), kBackdropAttribute);

  for (int item = 1; item <= kAttributeCount; ++item) {
    const int row = 5 + item;
    const bool value = item == 1 || item == 16;
    const std::string shown = kRowsWithTheFirstAndLastOn[item - 1];
    EXPECT_EQ(CellsIn(screen, row, 11, 48), shown) << item;
    // Character i of a row is in column 11 + i, so the search back from index 29 starts in column
    // 40, just before the equals sign. "Deleted" ends at index 7, column 18. The blanks from there
    // to column 40 have the colour of the lit frame, not of the label.
    const int labelEnd = 11 + static_cast<int>(shown.find_last_not_of(' ', 29));
    EXPECT_EQ(ColumnsNotIn(screen, row, 12, labelEnd, kList), std::vector<int>{}) << item;
    EXPECT_EQ(ColumnsNotIn(screen, row, labelEnd + 1, 40, kFrameLit), std::vector<int>{}) << item;
    // Only the highlighted value carries a blank behind TRUE.
    const int valueEnd = item == 1 || !value ? 47 : 46;
    EXPECT_EQ(ColumnsNotIn(screen, row, 41, 42, kList), std::vector<int>{}) << item;
    EXPECT_EQ(ColumnsNotIn(screen, row, 43, valueEnd, item == 1 ? kHighlight : kList),
              std::vector<int>{})
        << item;
  }
  ExpectCallerRestored();
  EXPECT_EQ(settings.Attribute, 1);
  EXPECT_EQ(settings.Attribute2, 128);
}

TEST_F(AttributeEditorTest, TheHighlightFollowsUpAndDownAndShowsEachToggle) {
  // moments[i] shows the screen when key i was asked for, hence the effect of the keys before it:
  // 1 follows the first Down, 2 the Enter, 3 the second Down and 4 the Up. Item 2 is in row 7 and
  // item 3 in row 8.
  WatchedKeys keys{kDown, kEnter, kDown, kUp, kEscape};
  AttributeEditor(keys, settings);
  // One read for each key.
  ASSERT_EQ(keys.moments.size(), 5u);
  const TextScreenImage& afterDown = keys.moments[1].screen;
  EXPECT_EQ(ColumnsNotIn(afterDown, 6, 43, 47, kList), std::vector<int>{});
  EXPECT_EQ(ColumnsNotIn(afterDown, 7, 43, 47, kHighlight), std::vector<int>{});
  const TextScreenImage& toggled = keys.moments[2].screen;
  EXPECT_EQ(CellsIn(toggled, 7, 41, 47), "= TRUE ");
  EXPECT_EQ(ColumnsNotIn(toggled, 7, 43, 47, kHighlight), std::vector<int>{});
  const TextScreenImage& movedOn = keys.moments[3].screen;
  EXPECT_EQ(CellsIn(movedOn, 7, 41, 47), "= TRUE ");
  EXPECT_EQ(ColumnsNotIn(movedOn, 7, 43, 47, kList), std::vector<int>{});
  EXPECT_EQ(ColumnsNotIn(movedOn, 8, 43, 47, kHighlight), std::vector<int>{});
  const TextScreenImage& back = keys.moments[4].screen;
  EXPECT_EQ(ColumnsNotIn(back, 7, 43, 47, kHighlight), std::vector<int>{});
  EXPECT_EQ(ColumnsNotIn(back, 8, 43, 47, kList), std::vector<int>{});
  EXPECT_EQ(settings.Attribute, 2);
}

struct AttributeCase {
  const char* name;
  std::uint8_t attribute;
  std::uint8_t attribute2;
  std::vector<Key> keys;
  std::uint8_t storedAttribute;
  std::uint8_t storedAttribute2;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AttributeCase. Failures then show the case by its name.
void PrintTo(const AttributeCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<Key> Then(std::vector<Key> first, const std::vector<Key>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Each key list ends in Esc, which closes the editor. Eight Downs lead from item 1 to item 9;
// twenty are more than the fifteen to item 16, where Enter must still toggle bit 7 of Attribute2.
// ToggledItemsAddUp starts with item 1 on, turns it off and turns on 2 and 4: 0x02 + 0x08 = 0x0A.
const std::vector<AttributeCase> kAttributeCases = {
    {"EscAtOnceKeepsBothBytes", 0x5A, 0xA5, {kEscape}, 0x5A, 0xA5},
    {"EnterTogglesTheFirstItem", 0, 0, {kEnter, kEscape}, 1, 0},
    {"EnterTwiceLeavesTheByte", 0x5A, 0xA5, {kEnter, kEnter, kEscape}, 0x5A, 0xA5},
    {"UpOnTheFirstItemDoesNothing", 0, 0, {kUp, kEnter, kEscape}, 1, 0},
    {"ItemNineIsBitZeroOfAttribute2", 0, 0, Then(Repeated(kDown, 8), {kEnter, kEscape}), 0, 1},
    {"DownOnTheLastItemDoesNotWrap", 0, 0, Then(Repeated(kDown, 20), {kEnter, kEscape}), 0, 0x80},
    {"ToggledItemsAddUp",
     0x01,
     0x80,
     {kEnter, kDown, kEnter, kDown, kDown, kEnter, kEscape},
     0x0A,
     0x80},
    {"OtherKeysAreIgnored",
     0,
     0,
     {Type("x 1"), kF1, kF2, kTab, kHome, kEnd, kBackspace, kEnter, kEscape},
     1,
     0},
};

class AttributeEditorKeys : public AttributeEditorTest,
                            public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeEditorKeys, StoreTheToggledBitsWhenTheEditorCloses) {
  const AttributeCase& c = GetParam();
  settings.Attribute = c.attribute;
  settings.Attribute2 = c.attribute2;
  const SettingsRecord untouched = settings;
  WatchedKeys keys(c.keys);
  AttributeEditor(keys, settings);
  // A key left over would mean that the editor closed early.
  EXPECT_TRUE(keys.Empty());
  EXPECT_EQ(settings.Attribute, c.storedAttribute);
  EXPECT_EQ(settings.Attribute2, c.storedAttribute2);
  // With the two bytes put back, the rest of the record must equal the copy, so a write to another
  // field is caught.
  SettingsRecord others = settings;
  others.Attribute = untouched.Attribute;
  others.Attribute2 = untouched.Attribute2;
  EXPECT_EQ(others, untouched);
  ExpectCallerRestored();
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, AttributeEditorKeys, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace merlan
