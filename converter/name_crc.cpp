/*
 * Computes a CRC-32 through a table built at compile time, and a name's checksum from the
 * upper-cased text.
 */
#include "converter/name_crc.h"

#include <array>

#include "common/date_text.h"

namespace merlan {
namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t value = n;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    table[n] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

std::uint32_t Crc32Text(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : text) {
    crc = kCrcTable[(crc ^ static_cast<std::uint8_t>(c)) & 0xFF] ^ (crc >> 8);
  }
  return ~crc;
}

// The second inversion undoes the final one in Crc32Text, leaving the register's plain value, so
// an empty name gives 0xFFFFFFFF.
std::uint32_t NameCrc(std::string_view text) {
  return ~Crc32Text(UpcaseText(text));
}

}  // namespace merlan
