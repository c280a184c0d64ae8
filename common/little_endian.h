#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

// Numbers as the files hold them: little-endian, whatever the host's own order.
namespace merlan {

inline std::uint16_t LoadU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t LoadU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
inline std::uint64_t LoadU64(const std::uint8_t* at) {
  // On a little-endian host one load reads the number, which the hash's lanes need.
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  return static_cast<std::uint64_t>(LoadU32(at)) |
         (static_cast<std::uint64_t>(LoadU32(at + 4)) << 32);
}

// Signed numbers as two's complement, as offsets and sizes are held.
inline std::int64_t LoadI64(const std::uint8_t* at) {
  return static_cast<std::int64_t>(LoadU64(at));
}

inline void StoreU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void StoreU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void StoreU64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i)
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void StoreI64(std::uint8_t* at, std::int64_t value) {
  StoreU64(at, static_cast<std::uint64_t>(value));
}

// The number's bytes put behind those already in `out`.
inline void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  AppendU16(out, static_cast<std::uint16_t>(value));
  AppendU16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace merlan
