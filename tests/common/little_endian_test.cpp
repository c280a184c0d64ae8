/*
 * Pins the loads, stores and appends of little-endian numbers to literal bytes. Loads are checked
 * against a fixed array, stores first byte by byte and then through a load, and appends against a
 * whole vector, so a byte order that a load and its store both got wrong would still show.
 */
#include "common/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace merlan {
namespace {

// Each number against its bytes as a DOS program would have stored them, lowest first.
TEST(LittleEndian, NumbersAreTheirBytesLowestFirst) {
  // Eight different bytes, so that any swap shows. The last has its top bit set, which makes the
  // signed 64-bit load negative.
  const std::array<std::uint8_t, 8> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
  EXPECT_EQ(LoadU16(bytes.data()), 0x0201u);
  EXPECT_EQ(LoadU32(bytes.data()), 0x04030201u);
  EXPECT_EQ(LoadU64(bytes.data()), 0xF807060504030201u);
  EXPECT_EQ(LoadI64(bytes.data()), static_cast<std::int64_t>(0xF807060504030201u));
  EXPECT_EQ(LoadU16(bytes.data() + 6), 0xF807u);
  EXPECT_EQ(LoadU32(bytes.data() + 1), 0x05040302u);  // at an odd address
}

TEST(LittleEndian, StoresAreTheLoadsTurnedAround) {
  std::array<std::uint8_t, 9> bytes{};
  StoreU16(bytes.data(), 0xBEEF);
  EXPECT_EQ(bytes[0], 0xEF);
  EXPECT_EQ(bytes[1], 0xBE);
  StoreU32(bytes.data() + 1, 0x11223344u);
  EXPECT_EQ((std::array<std::uint8_t, 4>{bytes[1], bytes[2], bytes[3], bytes[4]}),
            (std::array<std::uint8_t, 4>{0x44, 0x33, 0x22, 0x11}));
  // -2 is 0xFFFFFFFFFFFFFFFE: its lowest byte 0xFE goes to index 1 and 0xFF fills 2 to 8, over the
  // bytes of the store before.
  StoreI64(bytes.data() + 1, -2);
  for (std::size_t i = 2; i < 9; ++i)
    EXPECT_EQ(bytes[i], 0xFF) << i;
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(bytes[0], 0xEF);  // the byte before is left alone
  EXPECT_EQ(LoadI64(bytes.data() + 1), -2);
  StoreU64(bytes.data() + 1, 0x8877665544332211u);
  EXPECT_EQ(bytes[1], 0x11);
  EXPECT_EQ(bytes[8], 0x88);
}

TEST(LittleEndian, AppendsGoBehindWhatIsThere) {
  std::vector<std::uint8_t> out = {0xAA};
  AppendU16(out, 0x0102);
  AppendU32(out, 0x03040506u);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAA, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03}));
}

}  // namespace
}  // namespace merlan
