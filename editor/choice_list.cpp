#include "editor/choice_list.h"

#include <algorithm>
#include <memory>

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
  ChoiceItem* item = items_.emplace_back(std::make_unique<ChoiceItem>()).get();
  item->Layout = layout;
  if (Current == nullptr) {
    item->Index = index == AutoIndex ? 1 : index;
    item->Next = item;
    item->Prev = item;
    Current = item;
    return;
  }

  if (index == AutoIndex) {
    std::uint8_t highest = Current->Index;
    for (const ChoiceItem* other = Current->Next; other != Current; other = other->Next)
      highest = std::max(highest, other->Index);
    item->Index = static_cast<std::uint8_t>(highest + 1);
  } else {
    item->Index = index;
  }

  // The rising run from the first entry ends at the highest index; indexes can only rise
  // part of the way round a ring, so the walk ends.
  ChoiceItem* behind = Current;
  while (behind->Next->Index > behind->Index)
    behind = behind->Next;
  item->Prev = behind;
  item->Next = behind->Next;
  behind->Next->Prev = item;
  behind->Next = item;
}

ChoiceItem* ChoiceList::FirstItem() const {
  ChoiceItem* item = Current;
  while (item->Index > item->Prev->Index)
    item = item->Next;
  return item;
}

void ChoiceList::Select(KeySource& keys) {
  using namespace key_code;
  if (Current == nullptr) return;
  const std::uint8_t callerAttribute = TextAttr();

  // One turn of the ring at most: with Selected above every index the bar starts on the
  // first entry.
  const ChoiceItem* const start = Current;
  while (Current->Index < Selected) {
    Current = Current->Next;
    if (Current == start) {
      Current = FirstItem();
      break;
    }
  }

  Cancelled = false;
  PaintBar(*Current, Current->Layout.HighlightColour);
  for (;;) {
    const PcKey key = keys.ReadPcKey();
    if (key.extended) {
      const std::uint8_t scanCode = key.code;
      if (scanCode != kScanUp && scanCode != kScanDown) continue;
      PaintBar(*Current, Current->Layout.NormalColour);
      Current = scanCode == kScanUp ? Current->Prev : Current->Next;
      PaintBar(*Current, Current->Layout.HighlightColour);
    } else if (key.code == kEnter) {
      Selected = Current->Index;
      break;
    } else if (key.code == kEscape) {
      Cancelled = true;
      break;
    }
  }
  SetTextAttr(callerAttribute);
}

void ChoiceList::FreeItems() {
  Current = nullptr;
  items_.clear();
}

}  // namespace merlan
