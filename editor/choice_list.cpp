#include "editor/choice_list.h"

#include <algorithm>
#include <cstddef>

#include "common/screen_toolkit.h"
#include "editor/key_codes.h"
#include "platform/console.h"

namespace merlan {
namespace {

void PaintBar(const ChoiceItem& item, std::uint8_t attribute) {
  SetTextAttr(attribute);
  RecolourRow(item.Layout.StartColumn, item.Layout.EndColumn, item.Layout.Row);
}

}  // namespace

void ChoiceList::AddItem(const ChoiceLayout& layout, std::uint8_t index) {
  if (items_.empty()) {
    items_.push_back({layout, index == AutoIndex ? std::uint8_t{1} : index});
    current_ = 0;
    return;
  }

  std::uint8_t own = index;
  if (index == AutoIndex) {
    std::uint8_t highest = 0;
    for (const ChoiceItem& item : items_)
      highest = std::max(highest, item.Index);
    own = static_cast<std::uint8_t>(highest + 1);
  }

  // The rising run from the current entry ends at the highest index; indexes can only
  // rise part of the way round a ring, so the walk ends.
  std::size_t behind = current_;
  while (items_[Next(behind)].Index > items_[behind].Index)
    behind = Next(behind);
  const std::size_t at = behind + 1;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), {layout, own});
  if (current_ >= at) ++current_;
}

std::size_t ChoiceList::FirstItem() const {
  std::size_t at = current_;
  while (items_[at].Index > items_[Prev(at)].Index)
    at = Next(at);
  return at;
}

void ChoiceList::Select(KeySource& keys) {
  using namespace key_code;
  if (items_.empty()) return;
  const std::uint8_t callerAttribute = TextAttr();

  // One turn of the ring at most: with Selected above every index the bar starts on the
  // first entry.
  const std::size_t start = current_;
  while (items_[current_].Index < Selected) {
    current_ = Next(current_);
    if (current_ == start) {
      current_ = FirstItem();
      break;
    }
  }

  Cancelled = false;
  PaintBar(items_[current_], items_[current_].Layout.HighlightColour);
  for (;;) {
    const PcKey key = keys.ReadPcKey();
    if (key.extended) {
      const std::uint8_t scanCode = key.code;
      if (scanCode != kScanUp && scanCode != kScanDown) continue;
      PaintBar(items_[current_], items_[current_].Layout.NormalColour);
      current_ = scanCode == kScanUp ? Prev(current_) : Next(current_);
      PaintBar(items_[current_], items_[current_].Layout.HighlightColour);
    } else if (key.code == kEnter) {
      Selected = items_[current_].Index;
      break;
    } else if (key.code == kEscape) {
      Cancelled = true;
      break;
    }
  }
  SetTextAttr(callerAttribute);
}

void ChoiceList::FreeItems() {
  items_.clear();
  current_ = 0;
}

}  // namespace merlan
