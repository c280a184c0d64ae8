#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/keyboard.h"

namespace merlan {

// Where one entry's bar lies (window-relative) and its two colours.
struct ChoiceLayout {
  std::uint8_t StartColumn = 0;
  std::uint8_t Row = 0;
  std::uint8_t EndColumn = 0;
  std::uint8_t HighlightColour = 0;  // while the entry is under the bar
  std::uint8_t NormalColour = 0;
};

// One entry of a list's ring: after the last entry comes the first, and before it the last.
// The list owns the entries; the links only point at them.
struct ChoiceItem {
  ChoiceItem* Next = nullptr;
  ChoiceItem* Prev = nullptr;
  ChoiceLayout Layout;
  std::uint8_t Index = 0;  // what Select reports for the entry
};

// Passed to AddItem, lets the list number the entry itself.
inline constexpr std::uint8_t AutoIndex = 30;

// A bar moved with Up and Down over entries the caller has already written on the screen.
class ChoiceList {
 public:
  ChoiceList() = default;
  ChoiceList(const ChoiceList&) = delete;
  ChoiceList& operator=(const ChoiceList&) = delete;
  // A list dropped without FreeItems still gives its entries back.
  ~ChoiceList() = default;

  // Links a copy of `layout` in behind the entry with the highest index. AutoIndex numbers it
  // 1 when it is the first, else one more than the highest index; any other value is its
  // index. The first entry added stays Current.
  void AddItem(const ChoiceLayout& layout, std::uint8_t index);

  // Moves the bar from the entry numbered Selected (the first entry when none is) until
  // Enter, which sets Selected, or Esc, which sets Cancelled. The bars keep their colours.
  void Select(KeySource& keys);

  // Releases every entry; Current is none afterwards.
  void FreeItems();

  ChoiceItem* Current = nullptr;
  std::uint8_t Selected = 1;
  bool Cancelled = false;

 private:
  ChoiceItem* FirstItem() const;

  std::vector<std::unique_ptr<ChoiceItem>> items_;  // every entry added
};

}  // namespace merlan
