/*
 * Checks the order in which a choice list links its entries into a ring, and how the selection bar
 * moves over them under scripted keys. RingVia reads that order from outside: it builds a new list
 * for each number of moves and notes the index that Enter takes. The Select tests set Selected
 * first, as it decides where the bar opens, then compare screen colours and the list's results.
 */
#include "editor/choice_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/editor_test_support.h"

namespace merlan {
namespace {

using namespace testing;

// Colours of the row under the bar and of a row the bar has left. A row not yet visited keeps the
// backdrop's attribute.
constexpr std::uint8_t kOn = 0x1F;
constexpr std::uint8_t kOff = 0x70;

// The bar covers columns 5 to 10, both included, so 10 is the last column and not a width.
ChoiceLayout Bar(int row) {
  return {5, static_cast<std::uint8_t>(row), 10, kOn, kOff};
}

// The index that Enter takes after each number of `move`s from the entry added first, up to
// once round the ring: one list each, its bar starting on that entry.
std::vector<int> RingVia(const std::vector<std::uint8_t>& added, const Key& move) {
  std::vector<int> indexes;
  // The bound is inclusive: three entries give runs of 0, 1, 2 and 3 moves, and the last run must
  // end back at the start.
  for (std::size_t moves = 0; moves <= added.size(); ++moves) {
    ChoiceList list;
    for (std::size_t row = 0; row < added.size(); ++row)
      list.AddItem(Bar(static_cast<int>(row) + 1), added[row]);
    list.Selected = 0;  // below every index: the bar stays where it is
    WatchedKeys keys(Join({Repeated(move, static_cast<int>(moves)), {kEnter}}));
    list.Select(keys);
    indexes.push_back(list.Selected);
  }
  return indexes;
}

struct RingCase {
  const char* name;
  std::vector<std::uint8_t> added;
  std::vector<int> forwards;
};

// These cases fit one rule: a new entry goes in behind the rising run that begins at the first
// entry. After 5, 6 the entry 2 lands behind 6. After 3, 1 the run is 3 alone, so 2 lands between
// them.
const std::vector<RingCase> kRingCases = {
    {"AutoIndexCountsFromOne", {AutoIndex, AutoIndex, AutoIndex}, {1, 2, 3}},
    {"GivenIndexesAreKept", {0, 1}, {0, 1}},
    {"AutoIndexFollowsTheHighestIndex", {5, AutoIndex}, {5, 6}},
    {"ALowerIndexGoesBehindTheRisingRun", {5, AutoIndex, 2}, {5, 6, 2}},
    {"FallingIndexesGoRightBehindTheFirst", {3, 1, 2}, {3, 2, 1}},
};

using ChoiceListTest = EditorTest;

class ChoiceRing : public EditorTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(ChoiceRing, AddItemPutsEntriesIntoARing) {
  const RingCase& c = GetParam();
  ChoiceList list;
  for (std::size_t row = 0; row < c.added.size(); ++row)
    list.AddItem(Bar(static_cast<int>(row) + 1), c.added[row]);
  ASSERT_NE(list.Current(), nullptr);
  EXPECT_EQ(list.Current()->Layout.Row, 1);  // the first entry added stays current
  list.FreeItems();
  EXPECT_EQ(list.Current(), nullptr);

  // Down goes round the ring in its order and Up the other way, back to the start.
  std::vector<int> forwards = c.forwards;
  forwards.push_back(c.forwards.front());
  EXPECT_EQ(RingVia(c.added, kDown), forwards);
  // For the ring 5, 6, 2 the closed walk is 5, 6, 2, 5; reversed it is 5, 2, 6, 5, the order Up
  // must give.
  std::vector<int> backwards(forwards.rbegin(), forwards.rend());
  EXPECT_EQ(RingVia(c.added, kUp), backwards);
}

INSTANTIATE_TEST_SUITE_P(Indexes, ChoiceRing, ::testing::ValuesIn(kRingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// RingVia makes two runs here, with no move and with one, and both take 7. Selected is still 1
// after AddItem, so adding an entry does not copy its index there.
TEST_F(ChoiceListTest, ASingleEntryIsItsOwnNeighbour) {
  ChoiceList list;
  list.AddItem(Bar(1), 7);
  EXPECT_EQ(list.Current()->Index, 7);
  EXPECT_EQ(list.Selected, 1);
  EXPECT_FALSE(list.Cancelled);
  EXPECT_EQ(RingVia({7}, kDown), (std::vector<int>{7, 7}));
  EXPECT_EQ(RingVia({7}, kUp), (std::vector<int>{7, 7}));
}

// One run of Select over entries 1, 2 and 3 on rows 2, 3 and 4. After Enter, selectedAfter equals
// currentAfter; after Esc they can differ, as the bar has moved while Selected keeps its old
// value.
struct SelectCase {
  const char* name;
  std::uint8_t selectedBefore;
  std::vector<Key> keys;
  int startRow;  // the bar's row when the first key is read
  std::uint8_t selectedAfter;
  bool cancelled;
  int currentAfter;
  std::vector<std::uint8_t> rowAttributes;  // rows 2, 3 and 4 at the end
};

constexpr std::uint8_t kUntouched = kBackdropAttribute;

const std::vector<SelectCase> kSelectCases = {
    {"EnterTakesTheStartingEntry", 1, {kEnter}, 2, 1, false, 1, {kOn, kUntouched, kUntouched}},
    {"TheBarStartsOnSelected", 2, {kEnter}, 3, 2, false, 2, {kUntouched, kOn, kUntouched}},
    {"SelectedBelowEveryIndexStartsOnTheFirst",
     0,
     {kEnter},
     2,
     1,
     false,
     1,
     {kOn, kUntouched, kUntouched}},
    {"SelectedAboveEveryIndexStartsOnTheFirst",
     9,
     {kEnter},
     2,
     1,
     false,
     1,
     {kOn, kUntouched, kUntouched}},
    {"DownMovesTheBar", 1, {kDown, kEnter}, 2, 2, false, 2, {kOff, kOn, kUntouched}},
    {"DownWrapsToTheFirst", 1, {kDown, kDown, kDown, kEnter}, 2, 1, false, 1, {kOn, kOff, kOff}},
    {"UpWrapsToTheLast", 1, {kUp, kEnter}, 2, 3, false, 3, {kOff, kUntouched, kOn}},
    {"EscKeepsSelectedAndCancels", 2, {kDown, kEscape}, 3, 2, true, 3, {kUntouched, kOff, kOn}},
    {"OtherKeysAreIgnored",
     1,
     {Type("x"), kTab, Extended(key_code::kEnter), Extended(key_code::kEscape), kLeft, kEnter},
     2,
     1,
     false,
     1,
     {kOn, kUntouched, kUntouched}},
};

class ChoiceSelect : public EditorTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(ChoiceSelect, MovesTheBarAndReports) {
  const SelectCase& c = GetParam();
  ChoiceList list;
  for (int row = 2; row <= 4; ++row)
    list.AddItem(Bar(row), AutoIndex);
  list.Selected = c.selectedBefore;
  // An attribute that no entry uses, so the check at the end notices if Select leaves a bar colour
  // behind.
  SetTextAttr(0x4E);
  WatchedKeys keys(c.keys);
  list.Select(keys);

  EXPECT_TRUE(keys.Empty());
  // At the first key read just the starting row is coloured: opening the list does not paint the
  // other entries.
  const TextScreenImage& opened = keys.moments.front().screen;
  for (int row = 2; row <= 4; ++row) {
    EXPECT_EQ(AttrIn(opened, 5, row), row == c.startRow ? kOn : kUntouched) << "row " << row;
  }
  EXPECT_EQ(list.Selected, c.selectedAfter);
  EXPECT_EQ(list.Cancelled, c.cancelled);
  EXPECT_EQ(list.Current()->Index, c.currentAfter);
  for (int row = 2; row <= 4; ++row) {
    const std::uint8_t expected = c.rowAttributes[static_cast<std::size_t>(row - 2)];
    EXPECT_EQ(ColumnsNotIn(VideoMemory(), row, 5, 10, expected), std::vector<int>{})
        << "row " << row;
    EXPECT_EQ(AttrAt(4, row), kUntouched);
    EXPECT_EQ(AttrAt(11, row), kUntouched);
    EXPECT_EQ(Cells(row, 4, 11), "........");  // only colours change
  }
  EXPECT_EQ(TextAttr(), 0x4E);
  list.FreeItems();
}

INSTANTIATE_TEST_SUITE_P(Keys, ChoiceSelect, ::testing::ValuesIn(kSelectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no entries, Select must return before it reads a key or clears Cancelled, and FreeItems
// must accept the empty list.
TEST_F(ChoiceListTest, SelectOnAnEmptyListChangesNothing) {
  ChoiceList list;
  list.Selected = 4;
  list.Cancelled = true;
  WatchedKeys keys;
  const TextScreenImage before = VideoMemory();
  list.Select(keys);
  EXPECT_TRUE(keys.moments.empty());
  EXPECT_EQ(list.Selected, 4);
  EXPECT_TRUE(list.Cancelled);
  EXPECT_EQ(VideoMemory(), before);
  list.FreeItems();
}

// The full block stands in column 7, inside the bar, and keeps its backdrop attribute while the
// columns around it take kOn.
TEST_F(ChoiceListTest, ABarKeepsTheColoursOfAFullBlock) {
  VideoMemory()[static_cast<std::size_t>(CellOffset(7, 2))] = kFullBlock;
  ChoiceList list;
  list.AddItem(Bar(2), AutoIndex);
  WatchedKeys keys{kEnter};
  list.Select(keys);
  EXPECT_EQ(ColumnsNotIn(VideoMemory(), 2, 5, 10, kOn), std::vector<int>{7});
  EXPECT_EQ(AttrAt(7, 2), kBackdropAttribute);
}

TEST_F(ChoiceListTest, ASecondSelectStartsAfreshFromTheBarsEntry) {
  ChoiceList list;
  for (int row = 2; row <= 4; ++row)
    list.AddItem(Bar(row), AutoIndex);
  WatchedKeys firstKeys{kDown, kDown, kEscape};
  list.Select(firstKeys);
  ASSERT_TRUE(list.Cancelled);
  ASSERT_EQ(list.Current()->Index, 3);

  // Cancelled is cleared, and with Selected above every index the bar goes to the first
  // entry even though the walk starts on the last.
  list.Selected = 200;
  WatchedKeys secondKeys{kEnter};
  list.Select(secondKeys);
  EXPECT_FALSE(list.Cancelled);
  EXPECT_EQ(list.Selected, 1);
  EXPECT_EQ(list.Current()->Index, 1);
  list.FreeItems();
  list.FreeItems();
  EXPECT_EQ(list.Current(), nullptr);
}

}  // namespace
}  // namespace merlan
