#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace merlan::testing {

// A text field as the record files store it: the length byte, then the characters.
inline std::vector<std::uint8_t> TextBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size() + 1);
  bytes[0] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + 1);
  return bytes;
}

}  // namespace merlan::testing
