#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/network_constants.h"

namespace merlan {

// Texts and numbers of the network's files are stored scrambled. A scrambled text is one
// character longer than its plain text: the first carries the random key.
std::string ScrambleText(std::string_view plain);
// The same with a given key (1 to 9), for constant data and for reproducible tests.
std::string ScrambleTextWithKey(std::string_view plain, int key);
std::string UnscrambleText(std::string_view scrambled);
// The key that a scrambled text carries, taken modulo 256 so that any text, not only one
// with a key of 1 to 9, comes back from ScrambleTextWithKey(UnscrambleText(text), key)
// byte for byte. Nothing for the empty text, which carries none.
std::optional<std::uint8_t> ScrambleKeyOf(std::string_view scrambled);

// 8-bit circular rotations by places mod 8; constexpr so that constant data can be made
// at compile time.
constexpr std::uint8_t RotateLeft(std::uint8_t value, int places) {
  const int shift = ((places % 8) + 8) % 8;
  return static_cast<std::uint8_t>((value << shift) | (value >> ((8 - shift) % 8)));
}
constexpr std::uint8_t RotateRight(std::uint8_t value, int places) {
  return RotateLeft(value, 8 - ((places % 8) + 8) % 8);
}

// A scrambled number of 1, 2 or 4 stored bytes. Inline, as the merge decodes several
// for every member.
inline std::int32_t DecodeScrambledNumber(std::span<const std::uint8_t> stored) {
  const auto at = [&stored](std::size_t j) -> std::uint32_t {
    return RotateLeft(stored[j], kNumberRotation);
  };
  // The bytes of each pair are exchanged, and with four bytes the pairs as well; only 1,
  // 2 or 4 bytes are ever stored, and anything past the fourth cannot fit the result.
  switch (stored.size()) {
    case 0:
      return 0;
    case 1:
      return static_cast<std::int32_t>(at(0));
    case 2:
      return static_cast<std::int32_t>(at(1) | at(0) << 8);
    case 3:
      return static_cast<std::int32_t>(at(1) | at(0) << 8 | at(2) << 16);
    default:
      return static_cast<std::int32_t>(at(3) | at(2) << 8 | at(1) << 16 | at(0) << 24);
  }
}

// The stored form of a number in 1, 2 or 4 bytes, as DecodeScrambledNumber reads it:
// most significant byte first, each byte rotated. constexpr for the build information.
template <std::size_t Width>
requires(
    Width == 1 || Width == 2 ||
    Width ==
        4) constexpr std::array<std::uint8_t, Width> EncodeScrambledNumber(std::uint32_t value) {
  std::array<std::uint8_t, Width> stored{};
  for (std::size_t i = 0; i < Width; ++i) {
    const auto byte = static_cast<std::uint8_t>(value >> (8 * (Width - 1 - i)));
    stored[i] = RotateRight(byte, kNumberRotation);
  }
  return stored;
}

}  // namespace merlan
