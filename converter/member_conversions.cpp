#include "converter/member_conversions.h"

#include "common/scrambler.h"

namespace merlan {

std::int32_t NormalizeMemberNumber(std::int32_t number) {
  return number / 1000000 == 2 ? number - 1000000 : number;
}

std::string DerivePassword(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  std::string password;
  for (int pass = 1; pass <= 7; ++pass) {
    std::uint32_t rotated = 0;
    for (int byte = 0; byte < 4; ++byte) {
      const auto part = static_cast<std::uint8_t>(bits >> (8 * byte));
      rotated |= static_cast<std::uint32_t>(RotateLeft(part, pass)) << (8 * byte);
    }
    bits = ~((rotated << 16) | (rotated >> 16));
    const int c = static_cast<int>((bits & 0xFF) % 36);
    password.push_back(static_cast<char>(c < 26 ? 'A' + c : 22 + c));
  }
  return password;
}

}  // namespace merlan
