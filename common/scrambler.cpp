#include "common/scrambler.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "common/network_constants.h"
#include "platform/random.h"

namespace merlan {
namespace {

constexpr std::size_t kMaxTextLength = 255;
constexpr std::size_t kMaxNumberBytes = 4;

std::uint8_t CodeOf(char character) {
  return static_cast<std::uint8_t>(character);
}
char CharOf(unsigned code) {
  return static_cast<char>(static_cast<std::uint8_t>(code));
}

}  // namespace

std::string ScrambleText(std::string_view plain) {
  return ScrambleTextWithKey(plain, RandomBelow(9) + 1);
}

std::string ScrambleTextWithKey(std::string_view plain, int key) {
  const unsigned keyCode = static_cast<unsigned>(key);
  std::string scrambled;
  scrambled.reserve(plain.size() + 1);
  scrambled.push_back(CharOf(keyCode + kScrambleCharacterOffset));
  for (std::size_t i = 1; i <= plain.size(); ++i) {
    scrambled.push_back(CharOf(CodeOf(plain[i - 1]) + keyCode + static_cast<unsigned>(i)));
  }
  // A plain text of 255 characters has no room for the key and loses its last character.
  if (scrambled.size() > kMaxTextLength) scrambled.resize(kMaxTextLength);
  for (std::size_t j = 1; j <= scrambled.size(); ++j) {
    scrambled[j - 1] = CharOf(RotateRight(CodeOf(scrambled[j - 1]), static_cast<int>(j)));
  }
  return scrambled;
}

std::string UnscrambleText(std::string_view scrambled) {
  if (scrambled.empty()) return {};
  std::string codes(scrambled);
  for (std::size_t j = 1; j <= codes.size(); ++j) {
    codes[j - 1] = CharOf(RotateLeft(CodeOf(codes[j - 1]), static_cast<int>(j)));
  }
  const unsigned key = CodeOf(codes[0]) - unsigned{kScrambleCharacterOffset};
  std::string plain;
  plain.reserve(codes.size() - 1);
  for (std::size_t i = 1; i < codes.size(); ++i) {
    plain.push_back(CharOf(CodeOf(codes[i]) - key - static_cast<unsigned>(i)));
  }
  return plain;
}

std::int32_t DecodeScrambledNumber(std::span<const std::uint8_t> stored) {
  // Only 1, 2 or 4 bytes are ever stored; anything past the fourth cannot fit the result.
  const std::size_t count = std::min(stored.size(), kMaxNumberBytes);
  std::array<std::uint8_t, kMaxNumberBytes> bytes{};
  for (std::size_t j = 0; j < count; ++j)
    bytes[j] = RotateLeft(stored[j], kNumberRotation);
  for (std::size_t j = 0; j + 1 < count; j += 2)
    std::swap(bytes[j], bytes[j + 1]);
  if (count == kMaxNumberBytes) {
    std::swap(bytes[0], bytes[2]);
    std::swap(bytes[1], bytes[3]);
  }
  std::uint32_t value = 0;
  for (std::size_t j = 0; j < count; ++j)
    value |= std::uint32_t{bytes[j]} << (8 * j);
  return static_cast<std::int32_t>(value);
}

}  // namespace merlan
