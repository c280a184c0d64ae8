#pragma once

#include <bitset>
#include <cstddef>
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

// The characters 32 to 255, all that can be typed as text.
inline CharacterSet PrintableCharacters() {
  CharacterSet set;
  for (std::size_t character = 32; character < set.size(); ++character)
    set.set(character);
  return set;
}

}  // namespace merlan
