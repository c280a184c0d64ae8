#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace merlan {

// Texts and numbers of the network's files are stored scrambled. A scrambled text is one
// character longer than its plain text: the first carries the random key.
std::string ScrambleText(std::string_view plain);
// The same with a given key (1 to 9), for constant data and for reproducible tests.
std::string ScrambleTextWithKey(std::string_view plain, int key);
std::string UnscrambleText(std::string_view scrambled);

// A scrambled number of 1, 2 or 4 stored bytes.
std::int32_t DecodeScrambledNumber(std::span<const std::uint8_t> stored);

// 8-bit circular rotations by places mod 8; constexpr so that constant data can be made
// at compile time.
constexpr std::uint8_t RotateLeft(std::uint8_t value, int places) {
  const int shift = ((places % 8) + 8) % 8;
  return static_cast<std::uint8_t>((value << shift) | (value >> ((8 - shift) % 8)));
}
constexpr std::uint8_t RotateRight(std::uint8_t value, int places) {
  return RotateLeft(value, 8 - ((places % 8) + 8) % 8);
}

}  // namespace merlan
