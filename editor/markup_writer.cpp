/*
 * Walks the text once, writing plain runs as they stand and turning each control code with its two
 * characters into a change of attribute. The attribute at entry is the base that -1 returns to,
 * and it is set again at the end.
 */
#include "editor/markup_writer.h"

#include <cstddef>
#include <cstdint>

#include "editor/number_text.h"
#include "platform/console.h"

namespace merlan {
namespace {

constexpr std::size_t kCodeArgumentLength = 2;
constexpr int kEntryAttribute = -1, kKeepAndReset = -2, kKeptAttribute = -3;

}  // namespace

void WriteMarkup(std::string_view text) {
  const std::uint8_t entryAttribute = TextAttr();
  // Before any -2 the kept attribute is the entry attribute.
  std::uint8_t keptAttribute = entryAttribute;

  std::size_t at = 0;
  while (at < text.size()) {
    const char code = text[at];
    if (code != kMarkupForeground && code != kMarkupBackground) {
      const std::size_t plainEnd = text.find_first_of("\x03\x04", at);
      WriteText(text.substr(at, plainEnd - at));
      at = plainEnd == std::string_view::npos ? text.size() : plainEnd;
      continue;
    }

    const std::int32_t value = TextToNumber(text.substr(at + 1, kCodeArgumentLength));
    // May pass the end when a code has fewer than two characters behind it; substr has shortened
    // the argument and the loop then stops.
    at += 1 + kCodeArgumentLength;
    if (value == kEntryAttribute) {
      SetTextAttr(entryAttribute);
    } else if (code == kMarkupForeground && value == kKeepAndReset) {
      // Kept before the reset, which would otherwise overwrite it.
      keptAttribute = TextAttr();
      SetTextAttr(entryAttribute);
    } else if (code == kMarkupForeground && value == kKeptAttribute) {
      SetTextAttr(keptAttribute);
    } else if (code == kMarkupForeground) {
      TextColor(value & 0xFF);
    } else {
      TextBackground(value & 0xFF);
    }
  }
  SetTextAttr(entryAttribute);
}

}  // namespace merlan
