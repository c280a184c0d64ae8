/*
 * Folds member numbers and derives initial passwords by fixed arithmetic, so equal inputs give
 * equal results.
 */
#include "converter/member_conversions.h"

namespace merlan {

// Division truncates toward zero, so 2345678 becomes 1345678 and negative numbers stay unchanged.
std::int32_t NormalizeMemberNumber(std::int32_t number) {
  return number / 1000000 == 2 ? number - 1000000 : number;
}

std::string DerivePassword(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  std::string password;
  for (int pass = 1; pass <= 7; ++pass) {
    // Each of the four bytes rotated left by `pass` within itself.
    const std::uint32_t stays = ((0xFFu << pass) & 0xFFu) * 0x01010101u;
    const std::uint32_t rotated = ((bits << pass) & stays) | ((bits >> (8 - pass)) & ~stays);
    bits = ~((rotated << 16) | (rotated >> 16));
    const int c = static_cast<int>((bits & 0xFF) % 36);
    // Values 26 to 35 land on '0' to '9'; an input of 0 yields DADADAD.
    password.push_back(static_cast<char>(c < 26 ? 'A' + c : 22 + c));
  }
  return password;
}

}  // namespace merlan
