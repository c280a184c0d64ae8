/*
 * Checks the text form of a byte of flags in both directions, the editor for four such sets, and
 * the padding of a shortened flag field. The editor tests feed FlagEditor scripted keys, then
 * compare the stored sets and the caller's screen, window and colour. Because the editor puts the
 * screen back before it returns, its drawing is examined in the pictures WatchedKeys takes at each
 * key read. PadFlagField is tried on a form with one field and on one with none.
 */
#include "editor/flags_form.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/editor/editor_test_support.h"

namespace merlan {
namespace {

using namespace testing;

constexpr std::uint8_t kEditing = 0x20;    // black on green
constexpr std::uint8_t kLabels = 0x30;     // black on cyan
constexpr std::uint8_t kBoxColour = 0x3B;  // light cyan on cyan
constexpr std::uint8_t kShadowColour = 0x07;

// Character n of the text stands for bit n, so the low end comes first: 0x5A has bits 1, 3, 4 and
// 6 set and gives -X-XX-X-. Each row is checked in both directions.
TEST(FlagText, ShowsBitZeroFirst) {
  const struct {
    std::uint8_t flags;
    const char* text;
  } cases[] = {
      {0, "--------"}, {5, "X-X-----"},   {255, "XXXXXXXX"},
      {1, "X-------"}, {128, "-------X"}, {0x5A, "-X-XX-X-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FlagText(c.flags), c.text) << int{c.flags};
    EXPECT_EQ(ParseFlagText(c.text), c.flags) << c.text;
  }
}

// Other characters count as clear flags, and so do positions a short text lacks. In "ab X" the X
// stands at position 3 and gives 8; a ninth character adds nothing, so nine X still give 255.
TEST(ParseFlagText, CountsUpperAndLowerXOnTheFirstEightPositions) {
  const struct {
    const char* text;
    std::uint8_t flags;
  } cases[] = {
      {"xx------", 3}, {"xX-x----", 11},   {"", 0},          {"-X", 2},
      {"ab X", 8},     {"XXXXXXXXX", 255}, {"--------X", 0}, {"x", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseFlagText(c.text), c.flags) << c.text;
}

// Opened as the settings form opens it: whole screen, the editing colour still set.
class FlagEditorTest : public EditorTest {
 protected:
  // The base SetUp resets the console, so it has to run before the colour and cursor are set. The
  // snapshot comes last because ExpectCallerRestored compares the whole screen with it.
  void SetUp() override {
    EditorTest::SetUp();
    SetTextAttr(kEditing);
    GotoXY(30, 16);
    before = VideoMemory();
  }

  void ExpectCallerRestored() {
    EXPECT_EQ(VideoMemory(), before);
    const ConsoleWindow window = CurrentWindow();
    EXPECT_EQ(window.left, 1);
    EXPECT_EQ(window.top, 1);
    EXPECT_EQ(window.right, 80);
    EXPECT_EQ(window.bottom, 25);
    EXPECT_EQ(TextAttr(), kEditing);
  }

  TextScreenImage before;
};

TEST_F(FlagEditorTest, DrawsTheFourSetsInACyanBoxWithTheFirstBeingEdited) {
  FlagSets flags = {5, 0, 255, 128};
  WatchedKeys keys{kEscape};
  FlagEditor(keys, flags);

  const ReadMoment& opened = keys.moments.front();
  const TextScreenImage& screen = opened.screen;
  // The box with its blank margin, columns 37 to 67 and rows 7 to 14.
  EXPECT_EQ(CellsIn(screen, 7, 36, 68), std::string(".").append(31, ' ').append("."));
  EXPECT_EQ(ColumnsNotIn(screen, 7, 37, 67, kBoxColour), std::vector<int>{});
  EXPECT_EQ(CellsIn(screen, 8, 37, 67), " \xDA" + std::string(27, '\xC4') + "\xBF ");
  EXPECT_EQ(CellsIn(screen, 13, 37, 67), " \xC0" + std::string(27, '\xC4') + "\xD9 ");
  EXPECT_EQ(AttrIn(screen, 66, 13), kBoxColour);
  EXPECT_EQ(CellsIn(screen, 14, 37, 67), std::string(31, ' '));
  // Its shadow: two columns down the right, one row along the bottom.
  for (int row = 8; row <= 15; ++row) {
    EXPECT_EQ(ColumnsNotIn(screen, row, 68, 69, kShadowColour), std::vector<int>{}) << row;
    EXPECT_EQ(AttrIn(screen, 70, row), kBackdropAttribute) << row;
  }
  EXPECT_EQ(ColumnsNotIn(screen, 15, 39, 69, kShadowColour), std::vector<int>{});
  EXPECT_EQ(AttrIn(screen, 38, 15), kBackdropAttribute);
  EXPECT_EQ(AttrIn(screen, 68, 7), kBackdropAttribute);

  // Labels in black on cyan; set A open for editing in the form's colour.
  EXPECT_EQ(CellsIn(screen, 9, 40, 57), "Flag A: X-X-----# ");
  EXPECT_EQ(ColumnsNotIn(screen, 9, 40, 47, kLabels), std::vector<int>{});
  // Nine cells, not eight: the flags take columns 48 to 55, and the shaded cell after them belongs
  // to the field too.
  EXPECT_EQ(ColumnsNotIn(screen, 9, 48, 56, kEditing), std::vector<int>{});
  EXPECT_EQ(CellsIn(screen, 10, 40, 57), "Flag B: --------  ");
  EXPECT_EQ(CellsIn(screen, 11, 40, 57), "Flag C: XXXXXXXX  ");
  EXPECT_EQ(CellsIn(screen, 12, 40, 57), "Flag D: -------X  ");
  for (int row = 10; row <= 12; ++row)
    EXPECT_EQ(ColumnsNotIn(screen, row, 40, 55, kLabels), std::vector<int>{}) << row;

  EXPECT_EQ(opened.window.left, 40);
  EXPECT_EQ(opened.window.top, 9);
  EXPECT_EQ(opened.window.right, 65);
  EXPECT_EQ(opened.window.bottom, 13);
  // Cursor columns count from the window's left edge, so 17 is screen column 40 + 17 - 1 = 56,
  // just after the eighth flag.
  EXPECT_EQ(opened.column, 17);
  EXPECT_EQ(opened.row, 1);

  ExpectCallerRestored();
  EXPECT_EQ(flags, (FlagSets{5, 0, 255, 128}));
}

// A set opens with eight characters and the cursor behind them, so eight Backspaces empty it and
// make room for typing. The case table below is built from this vector at start-up, so the
// definition has to stay above it.
const std::vector<Key> kClearSet(8, kBackspace);

struct FlagEditCase {
  const char* name;
  FlagSets start;
  std::vector<Key> keys;
  FlagSets stored;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FlagEditCase. Failures then print the case name instead of the object's bytes.
void PrintTo(const FlagEditCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<Key> Then(std::vector<Key> first, const std::vector<Key>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// In DownAndTabReachTheOtherSets, set B has its eighth flag replaced by X, giving 128, and set C
// its first, giving 1. The dash typed in set D is refused because that set is still full.
const std::vector<FlagEditCase> kFlagEditCases = {
    {"EscAtOnceKeepsEverySet", {5, 0, 255, 128}, {kEscape}, {5, 0, 255, 128}},
    {"LowerCaseXCountsAsSet", {0, 0, 0, 0}, Then(kClearSet, {Type("xx"), kEscape}), {3, 0, 0, 0}},
    {"DeletingTheFirstFlagMovesTheRestLeft", {5, 0, 0, 0}, {kHome, kDelete, kEscape}, {2, 0, 0, 0}},
    {"AFullSetRefusesTyping", {0, 0, 0, 0}, {Type("XX"), kEscape}, {0, 0, 0, 0}},
    {"OnlyDashAndXCanBeTyped",
     {0, 0, 0, 0},
     Then(kClearSet, {Type("Y1X-x"), kEscape}),
     {5, 0, 0, 0}},
    {"DownAndTabReachTheOtherSets",
     {0, 0, 0, 0},
     {kDown, kBackspace, Type("X"), kTab, kHome, kDelete, Type("X"), kDown, kHome, Type("-"),
      kEscape},
     {0, 128, 1, 0}},
    {"DownStopsAtSetDAndUpAtSetA",
     {0, 0, 0, 0},
     {kDown, kDown, kDown, kDown, kDown, kHome, kDelete, Type("X"), kUp, kUp, kUp, kUp, kUp, kHome,
      kDelete, Type("X"), kEscape},
     {1, 0, 0, 1}},
    {"EnterOnlyEditsTheSameSetAgain",
     {0, 0, 0, 0},
     {kEnter, kHome, kDelete, Type("X"), kEscape},
     {1, 0, 0, 0}},
    {"HotKeysOfTheSettingsScreenDoNothingHere",
     {0, 0, 0, 0},
     {kF1, kF2, kHome, kDelete, Type("x"), kEscape},
     {1, 0, 0, 0}},
};

class FlagEditorEdits : public FlagEditorTest,
                        public ::testing::WithParamInterface<FlagEditCase> {};

TEST_P(FlagEditorEdits, StoreTheSetsWhenTheEditorCloses) {
  const FlagEditCase& c = GetParam();
  FlagSets flags = c.start;
  WatchedKeys keys(c.keys);
  FlagEditor(keys, flags);
  // Keys left over would mean that the editor closed before it reached the final Esc.
  EXPECT_TRUE(keys.Empty());
  EXPECT_EQ(flags, c.stored);
  ExpectCallerRestored();
}

INSTANTIATE_TEST_SUITE_P(Keys, FlagEditorEdits, ::testing::ValuesIn(kFlagEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlagEditorTest, AShortenedSetIsPaddedWithDashesOnTheScreenAtOnce) {
  FlagSets flags = {5, 0, 0, 0};
  WatchedKeys keys{kHome, kDelete, kDown, kEscape};
  FlagEditor(keys, flags);
  // At the read after Down: set A padded and left in the labels' colour, B being edited.
  const TextScreenImage& screen = keys.moments.back().screen;
  // Delete leaves the seven characters -X-----; leaving the field adds the eighth dash, and the
  // shaded cell in column 56 turns blank.
  EXPECT_EQ(CellsIn(screen, 9, 48, 56), "-X------ ");
  EXPECT_EQ(ColumnsNotIn(screen, 9, 48, 56, kLabels), std::vector<int>{});
  EXPECT_EQ(CellsIn(screen, 10, 48, 56), "--------#");
  EXPECT_EQ(flags[0], 2);
}

// A form standing in for the flag editor's: each flag text padded after every edit.
class FlagsTestForm : public Form {
 public:
  using Form::Form;
  // Runs once the edited text is stored in the field, so the padding works on the new text.
  void AfterField() override { PadFlagField(*this); }
};

struct PadCase {
  const char* name;
  std::string text;
  std::vector<Key> keys;
  std::string expected;
};

// Padding fills up to eight and does not cut: the ten characters of the last case exceed MaxLength
// yet come back whole.
const std::vector<PadCase> kPadCases = {
    {"ShortTextIsFilledWithDashes", "XX", {kEscape}, "XX------"},
    {"DeletingTheFirstFlagMovesTheOthersLeft", "X-X-----", {kHome, kDelete, kEscape}, "-X------"},
    {"BackspaceIsFilledUpAgain", "XXXXXXXX", {kBackspace, kBackspace, kEscape}, "XXXXXX--"},
    {"AFullTextCannotGrow", "X-X-----", {Type("x"), kEscape}, "X-X-----"},
    {"ALongerTextIsLeftAlone", "XXXXXXXXXX", {kEscape}, "XXXXXXXXXX"},
};

class PadFlagFieldTable : public EditorTest, public ::testing::WithParamInterface<PadCase> {};

TEST_P(PadFlagFieldTable, PadsAndRedrawsTheCurrentField) {
  const PadCase& c = GetParam();
  WatchedKeys keys(c.keys);
  FlagsTestForm form(keys);
  FieldLayout layout;
  layout.Text.Assign(c.text);
  layout.Column = 9;
  layout.Row = 1;
  layout.MaxLength = 8;
  layout.Width = 9;
  layout.Allowed = CharactersOf("-Xx");
  form.AddField(layout);
  form.Run();

  FieldLayout stored;
  ASSERT_TRUE(form.GetField(1, stored));
  EXPECT_EQ(stored.Text.str(), c.expected);
  EXPECT_EQ(Cells(1, 9, 8 + static_cast<int>(c.expected.size())), c.expected);
  EXPECT_EQ(
      ColumnsNotIn(VideoMemory(), 1, 9, 8 + static_cast<int>(c.expected.size()), form.EditColour),
      std::vector<int>{});
  form.FreeFields();
}

INSTANTIATE_TEST_SUITE_P(Flags, PadFlagFieldTable, ::testing::ValuesIn(kPadCases),
                         [](const auto& info) { return std::string(info.param.name); });

using PadFlagFieldTest = EditorTest;

// Current() is null on a form without fields, so PadFlagField has to cope with that and leave the
// screen alone.
TEST_F(PadFlagFieldTest, WithoutFieldsDoesNothing) {
  ScriptedKeys keys;
  Form form(keys);
  const TextScreenImage before = VideoMemory();
  PadFlagField(form);
  EXPECT_EQ(VideoMemory(), before);
}

}  // namespace
}  // namespace merlan
