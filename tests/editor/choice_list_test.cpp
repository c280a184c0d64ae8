#include "editor/choice_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/editor_test_support.h"

namespace merlan {
namespace {

using namespace testing;

constexpr std::uint8_t kOn = 0x1F;
constexpr std::uint8_t kOff = 0x70;

ChoiceLayout Bar(int row) {
  return {5, static_cast<std::uint8_t>(row), 10, kOn, kOff};
}

// The indexes met along Next from Current, once round.
std::vector<int> RingForwards(const ChoiceList& list) {
  std::vector<int> indexes;
  const ChoiceItem* item = list.Current;
  do {
    indexes.push_back(item->Index);
    item = item->Next;
  } while (item != list.Current && indexes.size() < 50);
  return indexes;
}

std::vector<int> RingBackwards(const ChoiceList& list) {
  std::vector<int> indexes;
  const ChoiceItem* item = list.Current;
  do {
    indexes.push_back(item->Index);
    item = item->Prev;
  } while (item != list.Current && indexes.size() < 50);
  return indexes;
}

struct RingCase {
  const char* name;
  std::vector<std::uint8_t> added;
  std::vector<int> forwards;
};

const std::vector<RingCase> kRingCases = {
    {"AutoIndexCountsFromOne", {AutoIndex, AutoIndex, AutoIndex}, {1, 2, 3}},
    {"GivenIndexesAreKept", {0, 1}, {0, 1}},
    {"AutoIndexFollowsTheHighestIndex", {5, AutoIndex}, {5, 6}},
    {"ALowerIndexGoesBehindTheRisingRun", {5, AutoIndex, 2}, {5, 6, 2}},
    {"FallingIndexesGoRightBehindTheFirst", {3, 1, 2}, {3, 2, 1}},
};

using ChoiceListTest = EditorTest;

class ChoiceRing : public EditorTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(ChoiceRing, AddItemLinksEntriesIntoARing) {
  const RingCase& c = GetParam();
  ChoiceList list;
  for (std::size_t row = 0; row < c.added.size(); ++row)
    list.AddItem(Bar(static_cast<int>(row) + 1), c.added[row]);

  ASSERT_NE(list.Current, nullptr);
  EXPECT_EQ(list.Current->Layout.Row, 1);  // the first entry added stays current
  EXPECT_EQ(RingForwards(list), c.forwards);
  std::vector<int> backwards{c.forwards.front()};
  backwards.insert(backwards.end(), c.forwards.rbegin(), c.forwards.rend() - 1);
  EXPECT_EQ(RingBackwards(list), backwards);
  list.FreeItems();
  EXPECT_EQ(list.Current, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Indexes, ChoiceRing, ::testing::ValuesIn(kRingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChoiceListTest, ASingleEntryIsItsOwnNeighbour) {
  ChoiceList list;
  list.AddItem(Bar(1), 7);
  EXPECT_EQ(list.Current->Index, 7);
  EXPECT_EQ(list.Current->Next, list.Current);
  EXPECT_EQ(list.Current->Prev, list.Current);
  EXPECT_EQ(list.Selected, 1);
  EXPECT_FALSE(list.Cancelled);
}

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
  SetTextAttr(0x4E);
  WatchedKeys keys(c.keys);
  list.Select(keys);

  EXPECT_TRUE(keys.Empty());
  const TextScreenImage& opened = keys.moments.front().screen;
  for (int row = 2; row <= 4; ++row) {
    EXPECT_EQ(AttrIn(opened, 5, row), row == c.startRow ? kOn : kUntouched) << "row " << row;
  }
  EXPECT_EQ(list.Selected, c.selectedAfter);
  EXPECT_EQ(list.Cancelled, c.cancelled);
  EXPECT_EQ(list.Current->Index, c.currentAfter);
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
  ASSERT_EQ(list.Current->Index, 3);

  // Cancelled is cleared, and with Selected above every index the bar goes to the first
  // entry even though the walk starts on the last.
  list.Selected = 200;
  WatchedKeys secondKeys{kEnter};
  list.Select(secondKeys);
  EXPECT_FALSE(list.Cancelled);
  EXPECT_EQ(list.Selected, 1);
  EXPECT_EQ(list.Current->Index, 1);
  list.FreeItems();
  list.FreeItems();
  EXPECT_EQ(list.Current, nullptr);
}

}  // namespace
}  // namespace merlan
