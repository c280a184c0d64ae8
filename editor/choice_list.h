#pragma once

#include <cstddef>
#include <cstdint>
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

// One entry of a list.
struct ChoiceItem {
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

  // Puts a copy of `layout` into the ring behind the entry with the highest index (after
  // the rising run of indexes from the current entry). AutoIndex numbers it 1 when it is
  // the first, else one more than the highest index; any other value is its index. The
  // first entry added stays current.
  void AddItem(const ChoiceLayout& layout, std::uint8_t index);

  // Moves the bar from the entry numbered Selected (the first entry when none is) until
  // Enter, which sets Selected, or Esc, which sets Cancelled. The bars keep their colours.
  void Select(KeySource& keys);

  // Releases every entry; none is current afterwards.
  void FreeItems();

  // The entry under the bar; none without entries.
  const ChoiceItem* Current() const { return items_.empty() ? nullptr : &items_[current_]; }

  std::uint8_t Selected = 1;
  bool Cancelled = false;

 private:
  std::size_t Next(std::size_t at) const { return (at + 1) % items_.size(); }
  std::size_t Prev(std::size_t at) const { return (at + items_.size() - 1) % items_.size(); }
  // Where the ring's indexes start to rise.
  std::size_t FirstItem() const;

  // The entries in ring order: after the last comes the first, and before the first the
  // last.
  std::vector<ChoiceItem> items_;
  std::size_t current_ = 0;
};

}  // namespace merlan
