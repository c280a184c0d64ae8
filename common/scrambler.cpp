#include "common/scrambler.h"

#include <bit>
#include <cstddef>

#include "common/network_constants.h"
#include "platform/random.h"

namespace merlan {
namespace {

constexpr std::size_t kMaxTextLength = 255;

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

std::optional<std::uint8_t> ScrambleKeyOf(std::string_view scrambled) {
  if (scrambled.empty()) return std::nullopt;
  // Character j (from 1) was rotated right by j places; the first carries the key.
  return static_cast<std::uint8_t>(RotateLeft(CodeOf(scrambled[0]), 1) - kScrambleCharacterOffset);
}

std::string UnscrambleText(std::string_view scrambled) {
  if (scrambled.empty()) return {};
  // Character j (from 1) was rotated right by j places; the first carries the key.
  const unsigned key = unsigned{RotateLeft(CodeOf(scrambled[0]), 1)} - kScrambleCharacterOffset;
  std::string plain(scrambled.size() - 1, '\0');
  for (std::size_t i = 1; i < scrambled.size(); ++i) {
    const std::uint8_t code = std::rotl(CodeOf(scrambled[i]), static_cast<int>((i + 1) % 8));
    plain[i - 1] = CharOf(code - key - static_cast<unsigned>(i));
  }
  return plain;
}

}  // namespace merlan
