#pragma once

#include <cstdint>
#include <string>

namespace merlan {

// Members numbered from 2,000,000 to 2,999,999 are folded onto the 1,000,000 range.
std::int32_t NormalizeMemberNumber(std::int32_t number);

// The seven-character initial password (A to Z, 0 to 9) derived from a value.
std::string DerivePassword(std::int32_t value);

// The sum of two signed 32-bit values with wrap-around.
constexpr std::int32_t AddWrapping(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace merlan
