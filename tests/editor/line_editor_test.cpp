/*
 * Feeds scripted keys to EditLine and checks the text, the result, the hot key and the cells it
 * leaves on the screen. WatchedKeys hands out the script and records a moment for each key read,
 * so a test can look at the field while it is still open as well as after EditLine has returned.
 * The table runs through one parameterised test, and the tests after it cover colours,
 * window-relative positions and the length limit. EditLine takes neither a colour nor a position
 * as an argument, so both have to be set on the console before the call.
 */
#include "editor/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/editor_test_support.h"

namespace merlan {
namespace {

using namespace testing;

// Every case edits a field at column 10 of row 3 and looks at twelve cells from there, so
// cells the editor must not touch still show the backdrop's dots.
constexpr int kFieldColumn = 10;
constexpr int kFieldRow = 3;
constexpr int kShownCells = 12;
constexpr std::uint8_t kEditAttribute = 0x20;

// Rows are filled by position, so a new member belongs at the end with a default value, or the
// rows shift. Rows that need no special character set or hot key stop after finalCells.
struct LineCase {
  const char* name;
  std::string text;
  int maxLength;
  std::vector<Key> keys;
  std::string expectedText;
  EditResult expectedResult;
  std::string seenAtLastKey;  // the field's cells when the last key was read, '#' a shade
  int cursorAtLastKey;        // cursor cell counted from the field's first, at that read
  std::string finalCells;
  std::string allowed = "";  // empty: the printable characters
  std::string hotKeys = "";  // scan codes
  // Scan code EditLine reports beside its result; 0 when no hot key ended the edit.
  int lastHotKey = 0;
};

// Each script ends with the key that closes the field. A maximum of 5 gives a field of 6 cells,
// the spare one for the cursor behind a full text: typing "abcdef" leaves "abcde#" with the cursor
// in cell 6, and the shade turns blank on return. The last rows fix the order in which a key is
// judged: a Tab in the allowed set is typed instead of leaving the field, and Home, scan code
// 0x47, still moves the cursor when it is also listed as a hot key.
const std::vector<LineCase> kLineCases = {
    {"EmptyFieldShowsOneShadeMoreThanItsLength",
     "",
     5,
     {kEnter},
     "",
     EditResult::ResultEnter,
     "######......",
     1,
     "      ......"},
    {"TypingStopsAtTheMaximumLength",
     "",
     5,
     {Type("abcdef"), kEnter},
     "abcde",
     EditResult::ResultEnter,
     "abcde#......",
     6,
     "abcde ......"},
    {"EscKeepsWhatWasTyped",
     "ab",
     5,
     {Type("c"), kEscape},
     "abc",
     EditResult::ResultEscape,
     "abc###......",
     4,
     "abc   ......"},
    {"TabLeavesDownwards",
     "ab",
     5,
     {kTab},
     "ab",
     EditResult::ResultDown,
     "ab####......",
     3,
     "ab    ......"},
    {"DownLeavesDownwards",
     "ab",
     5,
     {kDown},
     "ab",
     EditResult::ResultDown,
     "ab####......",
     3,
     "ab    ......"},
    {"UpLeavesUpwards",
     "ab",
     5,
     {kUp},
     "ab",
     EditResult::ResultUp,
     "ab####......",
     3,
     "ab    ......"},
    {"TypingInsideTheTextShiftsTheRest",
     "ac",
     5,
     {kLeft, Type("b"), kEnter},
     "abc",
     EditResult::ResultEnter,
     "abc###......",
     3,
     "abc   ......"},
    {"HomeGoesToTheFirstCell",
     "bc",
     5,
     {kHome, Type("a"), kEnter},
     "abc",
     EditResult::ResultEnter,
     "abc###......",
     2,
     "abc   ......"},
    {"BackspaceAtTheEndRemovesTheLastCharacter",
     "abc",
     5,
     {kBackspace, kEnter},
     "ab",
     EditResult::ResultEnter,
     "ab####......",
     3,
     "ab    ......"},
    {"BackspaceInsideTheTextClosesTheGap",
     "abc",
     5,
     {kLeft, kBackspace, kEnter},
     "ac",
     EditResult::ResultEnter,
     "ac####......",
     2,
     "ac    ......"},
    {"BackspaceOnTheFirstCellDoesNothing",
     "abc",
     5,
     {kHome, kBackspace, kEnter},
     "abc",
     EditResult::ResultEnter,
     "abc###......",
     1,
     "abc   ......"},
    {"LeftOnTheFirstCellDoesNothing",
     "abc",
     5,
     {kHome, kLeft, Type("x"), kEnter},
     "xabc",
     EditResult::ResultEnter,
     "xabc##......",
     2,
     "xabc  ......"},
    {"DeleteBehindTheTextDoesNothing",
     "abc",
     5,
     {kDelete, kEnter},
     "abc",
     EditResult::ResultEnter,
     "abc###......",
     4,
     "abc   ......"},
    {"DeleteRemovesTheCharacterUnderTheCursor",
     "abc",
     5,
     {kHome, kDelete, kEnter},
     "bc",
     EditResult::ResultEnter,
     "bc####......",
     1,
     "bc    ......"},
    {"RightBehindTheTextDoesNothing",
     "abc",
     5,
     {kRight, Type("x"), kEnter},
     "abcx",
     EditResult::ResultEnter,
     "abcx##......",
     5,
     "abcx  ......"},
    {"RightMovesOneCell",
     "abc",
     5,
     {kHome, kRight, Type("x"), kEnter},
     "axbc",
     EditResult::ResultEnter,
     "axbc##......",
     3,
     "axbc  ......"},
    {"EndGoesBehindTheText",
     "abc",
     5,
     {kHome, kEnd, Type("x"), kEnter},
     "abcx",
     EditResult::ResultEnter,
     "abcx##......",
     5,
     "abcx  ......"},
    // The blank fill at the end covers only maximum + 1 cells; the shades behind stay.
    {"TooLongTextIsShownWholeAndCanOnlyShrink",
     "abcdefgh",
     3,
     {Type("x"), kBackspace, kEnter},
     "abcdefg",
     EditResult::ResultEnter,
     "abcdefg##...",
     8,
     "abcdefg##..."},
    {"NoRoomAtAllWithMaximumZero",
     "",
     0,
     {Type("a"), kEnter},
     "",
     EditResult::ResultEnter,
     "#...........",
     1,
     " ..........."},
    {"CharactersOutsideTheAllowedSetAreRefused",
     "12",
     5,
     {Type("a"), Press(1), Type("3"), kEnter},
     "123",
     EditResult::ResultEnter,
     "123###......",
     4,
     "123   ......",
     "0123456789"},
    {"AnAllowedControlCodeIsTypedNotObeyed",
     "",
     5,
     {kTab, Type("a"), kEnter},
     "\ta",
     EditResult::ResultEnter,
     "\ta####......",
     3,
     "\ta    ......",
     "a\t"},
    {"ExtendedKeysAreNeverTakenForOrdinaryOnes",
     "",
     5,
     {Extended(key_code::kEnter), Extended(key_code::kEscape), Type("a"), kEnter},
     "a",
     EditResult::ResultEnter,
     "a#####......",
     2,
     "a     ......"},
    {"AHotKeyEndsTheEditAndIsRemembered",
     "ab",
     5,
     {kF2, kF1},
     "ab",
     EditResult::ResultHotKey,
     "ab####......",
     3,
     "ab    ......",
     "",
     "\x3b",
     key_code::kScanF1},
    {"AnEditingKeyStaysAnEditingKeyInTheHotKeys",
     "bc",
     5,
     {kHome, Type("a"), kEnter},
     "abc",
     EditResult::ResultEnter,
     "abc###......",
     2,
     "abc   ......",
     "",
     "\x47"},
};

class EditLineTable : public EditorTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(EditLineTable, KeysGiveTextResultAndCells) {
  const LineCase& c = GetParam();
  // An empty string selects the printable set, so a row cannot ask for a field that allows no
  // characters at all.
  const CharacterSet allowed = c.allowed.empty() ? PrintableKeys() : CharactersOf(c.allowed);
  SetTextAttr(kEditAttribute);
  // The field starts wherever the cursor stands when EditLine is called.
  GotoXY(kFieldColumn, kFieldRow);
  WatchedKeys keys(c.keys);

  // EditLine changes the text in place, and the row is const and shared, so the edit works on a
  // copy.
  std::string text = c.text;
  const auto [result, hotKey] = EditLine(keys, text, c.maxLength, allowed, CharactersOf(c.hotKeys));

  EXPECT_EQ(text, c.expectedText);
  EXPECT_EQ(result, c.expectedResult);
  // Keys left in the script would mean the edit ended too early.
  EXPECT_TRUE(keys.Empty());
  ASSERT_FALSE(keys.moments.empty());
  // A moment is recorded as its key is read, before the editor acts on it, so the shades are still
  // there. For Tab on "ab" this screen shows "ab####", while the cells read after the return show
  // "ab" and four blanks.
  const ReadMoment& atLastKey = keys.moments.back();
  EXPECT_EQ(CellsIn(atLastKey.screen, kFieldRow, kFieldColumn, kFieldColumn + kShownCells - 1),
            c.seenAtLastKey);
  // Cursor cells count from 1, so cell 3 is column 10 + 3 - 1 = 12.
  EXPECT_EQ(atLastKey.column, kFieldColumn + c.cursorAtLastKey - 1);
  EXPECT_EQ(atLastKey.row, kFieldRow);
  EXPECT_EQ(Cells(kFieldRow, kFieldColumn, kFieldColumn + kShownCells - 1), c.finalCells);
  EXPECT_EQ(hotKey, c.lastHotKey);
  EXPECT_EQ(TextAttr(), kEditAttribute);
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, EditLineTable, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

using EditLineTest = EditorTest;

// With a maximum of 5 the field covers columns 10 to 15, so columns 9 and 16 must keep the
// backdrop's attribute. The colour is checked at the first read and again after the return,
// because blanking the shades writes the cells once more.
TEST_F(EditLineTest, PaintsTheFieldInTheCurrentAttributeAndNothingBeyondIt) {
  SetTextAttr(kEditAttribute);
  GotoXY(kFieldColumn, kFieldRow);
  WatchedKeys keys{Type("ab"), kEnter};
  std::string text;
  EditLine(keys, text, 5, PrintableKeys(), {});

  const TextScreenImage& opened = keys.moments.front().screen;
  EXPECT_EQ(ColumnsNotIn(opened, kFieldRow, kFieldColumn, kFieldColumn + 5, kEditAttribute),
            std::vector<int>{});
  EXPECT_EQ(AttrIn(opened, kFieldColumn + 6, kFieldRow), kBackdropAttribute);
  EXPECT_EQ(AttrIn(opened, kFieldColumn - 1, kFieldRow), kBackdropAttribute);
  EXPECT_EQ(ColumnsNotIn(VideoMemory(), kFieldRow, kFieldColumn, kFieldColumn + 5, kEditAttribute),
            std::vector<int>{});
  EXPECT_EQ(AttrAt(kFieldColumn + 6, kFieldRow), kBackdropAttribute);
}

// Position 3, 2 in this window is column 11 + 3 - 1 = 13 and row 6 + 2 - 1 = 7 on the screen. The
// cursor is expected in window positions: behind "xhi" it stands in column 6, and Left takes it to
// 5. The cells are read in screen positions, where the five-cell field fills columns 13 to 17.
TEST_F(EditLineTest, WorksInWindowRelativePositions) {
  Window(11, 6, 70, 20);
  GotoXY(3, 2);
  WatchedKeys keys{Type("hi"), kLeft, kEnter};
  std::string text = "x";
  EditLine(keys, text, 4, PrintableKeys(), {});

  EXPECT_EQ(text, "xhi");
  EXPECT_EQ(keys.moments.back().column, 5);
  EXPECT_EQ(keys.moments.back().row, 2);
  EXPECT_EQ(CellsIn(keys.moments.back().screen, 7, 12, 19), ".xhi##..");
  EXPECT_EQ(Cells(7, 12, 19), ".xhi  ..");
}

// The maximum of 300 does not lift the limit of 255 characters: 250 are there already, so five of
// the ten typed are kept.
TEST_F(EditLineTest, NeverGrowsPastTheLongestText) {
  std::string text(250, 'a');
  WatchedKeys keys{Type("bbbbbbbbbb"), kEscape};
  EditLine(keys, text, 300, PrintableKeys(), {});
  EXPECT_EQ(text, std::string(250, 'a') + "bbbbb");
}

}  // namespace
}  // namespace merlan
