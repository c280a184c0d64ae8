#include "editor/number_text.h"

#include <cstddef>
#include <limits>

namespace merlan {

std::int32_t TextToNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ')
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at == text.size()) return 0;

  // Accumulated as a magnitude so that the most negative number still fits.
  constexpr std::int64_t kLargestMagnitude =
      static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const char digit = text[at];
    if (digit < '0' || digit > '9') return 0;
    magnitude = magnitude * 10 + (digit - '0');
    if (magnitude > kLargestMagnitude) return 0;
  }
  if (!negative && magnitude == kLargestMagnitude) return 0;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace merlan
