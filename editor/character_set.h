#pragma once

#include <bitset>
#include <string_view>

namespace merlan {

// One bit per character code: the characters a field accepts, or the scan codes of hot keys.
using CharacterSet = std::bitset<256>;

inline CharacterSet CharactersOf(std::string_view characters) {
  CharacterSet set;
  for (const char character : characters)
    set.set(static_cast<unsigned char>(character));
  return set;
}

}  // namespace merlan
