/*
 * Checks XxHash64 against fixed values over chosen lengths, and that one flipped bit in a
 * 1016-byte input changes the hash. The tabled values hold only for the exact bytes Pattern makes.
 */
#include "common/xxhash64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace merlan {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  // The bytes run 1, 8, 15 and on, wrapping from 253 to 4, and repeat only after 256, so
  // neighbouring stripes differ.
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

// Values of the reference implementation, seed 0: each length takes another way through
// the stripes of 32 bytes and the tail of 8-, 4- and 1-byte steps.
TEST(XxHash64, MatchesTheReferenceImplementation) {
  // For example, 63 bytes are one stripe, three 8-byte steps, one 4-byte step and three single
  // bytes.
  const struct {
    std::size_t length;
    std::uint64_t hash;
  } cases[] = {
      {0, 0xEF46DB3751D8E999u},    {1, 0x8A4127811B21E730u},  {3, 0xB6E6C910C2FD373Au},
      {4, 0x22EDA2CF6AF4C124u},    {7, 0x34084D91A233A751u},  {8, 0xC6F1803A5E0B3222u},
      {31, 0x6AB1C40E29F50073u},   {32, 0x5A0756FBE9ECD3D1u}, {33, 0xDC50CDC37BB9C183u},
      {63, 0x10DD94885C71894Au},   {64, 0x90083DA9CDB9D795u}, {100, 0xD248BFC5208B0B16u},
      {1016, 0xA1B39CE227BEB7AEu},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XxHash64(Pattern(c.length)), c.hash) << c.length << " bytes";
  const std::string_view abc = "abc";
  EXPECT_EQ(XxHash64({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
            0x44BC2CF5AD770999u);
}

TEST(XxHash64, OneChangedByteChangesIt) {
  const std::vector<std::uint8_t> record = Pattern(1016);
  for (const std::size_t at : {std::size_t{0}, std::size_t{450}, std::size_t{1015}}) {
    std::vector<std::uint8_t> changed = record;
    // Flipping a bit always alters the byte, where assigning a constant might match it.
    changed[at] ^= 0x01;
    EXPECT_NE(XxHash64(changed), XxHash64(record)) << at;
  }
}

}  // namespace
}  // namespace merlan
