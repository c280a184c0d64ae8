#include "common/name_crc.h"

#include <array>
#include <cstddef>
#include <utility>

#include "common/little_endian.h"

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

constexpr std::uint8_t Upcase(char character) {
  const auto code = static_cast<std::uint8_t>(character);
  return code >= 'a' && code <= 'z' ? static_cast<std::uint8_t>(code - 'a' + 'A') : code;
}

// The code page 437 small letters with a capital in the set: ü é ä å ç æ ö ñ.
constexpr std::pair<std::uint8_t, std::uint8_t> kAccentedCapitals[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};

using UpcaseTable = std::array<std::uint8_t, 256>;

constexpr UpcaseTable MakeUpcaseTable(UpcaseRule rule) {
  UpcaseTable table{};
  for (std::size_t code = 0; code < table.size(); ++code)
    table[code] = Upcase(static_cast<char>(code));
  if (rule == UpcaseRule::kAccented) {
    for (const auto& [small, capital] : kAccentedCapitals)
      table[small] = capital;
  }
  return table;
}

constexpr UpcaseTable kAToZTable = MakeUpcaseTable(UpcaseRule::kAToZ);
constexpr UpcaseTable kAccentedTable = MakeUpcaseTable(UpcaseRule::kAccented);

const UpcaseTable& TableOf(UpcaseRule rule) {
  return rule == UpcaseRule::kAccented ? kAccentedTable : kAToZTable;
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
    crc ^= UpcaseWord(LoadU32(at));
    crc = kCrcTables[3][crc & 0xFF] ^ kCrcTables[2][(crc >> 8) & 0xFF] ^
          kCrcTables[1][(crc >> 16) & 0xFF] ^ kCrcTables[0][crc >> 24];
  }
  for (; left > 0; ++at, --left)
    crc = Step(crc, Upcase(static_cast<char>(*at)));
  return crc;
}

std::uint32_t NameCrc(std::string_view text, UpcaseRule rule) {
  if (rule == UpcaseRule::kAToZ) return NameCrc(text);
  const UpcaseTable& table = TableOf(rule);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : text)
    crc = Step(crc, table[static_cast<std::uint8_t>(c)]);
  return crc;
}

char UpcaseName(char character, UpcaseRule rule) {
  return static_cast<char>(TableOf(rule)[static_cast<std::uint8_t>(character)]);
}

bool SameName(std::string_view stored, std::string_view wanted, UpcaseRule rule) {
  if (stored.size() != wanted.size()) return false;
  // Most members come in the letters their users were stored with.
  if (stored == wanted) return true;
  const UpcaseTable& table = TableOf(rule);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (table[static_cast<std::uint8_t>(stored[i])] != table[static_cast<std::uint8_t>(wanted[i])])
      return false;
  }
  return true;
}

bool RulesDiffer(std::string_view text) {
  // The rules differ only above code 127, which most names never reach.
  std::uint8_t high = 0;
  for (const char c : text)
    high |= static_cast<std::uint8_t>(c);
  if (high < 0x80) return false;
  for (const char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (kAToZTable[code] != kAccentedTable[code]) return true;
  }
  return false;
}

}  // namespace merlan
