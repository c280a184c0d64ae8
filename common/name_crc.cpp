#include "common/name_crc.h"

#include <array>
#include <cstddef>

namespace merlan {
namespace {

using CrcTable = std::array<std::uint32_t, 256>;

// Table k gives the register's change for a byte followed by k zero bytes, so that four
// bytes are folded in at once ("slicing by four").
constexpr std::array<CrcTable, 4> MakeCrcTables() {
  std::array<CrcTable, 4> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t value = n;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    tables[0][n] = value;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t n = 0; n < 256; ++n)
      tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
  }
  return tables;
}

constexpr std::array<CrcTable, 4> kCrcTables = MakeCrcTables();
constexpr const CrcTable& kCrcTable = kCrcTables[0];

std::uint32_t Step(std::uint32_t crc, std::uint8_t code) {
  return kCrcTable[(crc ^ code) & 0xFF] ^ (crc >> 8);
}

std::uint8_t Upcase(char character) {
  const auto code = static_cast<std::uint8_t>(character);
  return code >= 'a' && code <= 'z' ? static_cast<std::uint8_t>(code - 'a' + 'A') : code;
}

// UpcaseText of four characters at once: each byte from 'a' to 'z' loses bit 5.
std::uint32_t UpcaseWord(std::uint32_t word) {
  const std::uint32_t low = word & 0x7F7F7F7Fu;
  const std::uint32_t fromA = low + 0x1F1F1F1Fu;  // bit 7 set where low >= 'a'
  const std::uint32_t pastZ = low + 0x05050505u;  // bit 7 set where low > 'z'
  const std::uint32_t letters = fromA & ~pastZ & ~word & 0x80808080u;
  return word ^ (letters >> 2);
}

}  // namespace

std::uint32_t Crc32Text(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : text)
    crc = Step(crc, static_cast<std::uint8_t>(c));
  return ~crc;
}

std::uint32_t NameCrc(std::string_view text) {
  // The register after the last character of UpcaseText of the text, taken four
  // characters at a time and without an upper-case copy: the merge takes one per member.
  std::uint32_t crc = 0xFFFFFFFFu;
  const auto* at = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t left = text.size();
  for (; left >= 4; at += 4, left -= 4) {
    const std::uint32_t word = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                               std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
    crc ^= UpcaseWord(word);
    crc = kCrcTables[3][crc & 0xFF] ^ kCrcTables[2][(crc >> 8) & 0xFF] ^
          kCrcTables[1][(crc >> 16) & 0xFF] ^ kCrcTables[0][crc >> 24];
  }
  for (; left > 0; ++at, --left)
    crc = Step(crc, Upcase(static_cast<char>(*at)));
  return crc;
}

}  // namespace merlan
