#pragma once

#include <cstdint>
#include <string_view>

namespace merlan {

// How a name is upper-cased before its index checksum. The a-z rule changes only a to z;
// the accented rule, which other Remote Access-compatible packages follow, also changes
// the eight accented small letters of code page 437 that have a capital there.
enum class UpcaseRule : std::uint8_t { kAToZ, kAccented };

// CRC-32/ISO-HDLC (IEEE 802.3, zlib's crc32) of the text's characters.
std::uint32_t Crc32Text(std::string_view text);

// The index key of a name: the CRC-32 register over the upper-cased text before its
// final complement, as the user index stores it.
std::uint32_t NameCrc(std::string_view text);
std::uint32_t NameCrc(std::string_view text, UpcaseRule rule);

// The character as the rule upper-cases it.
char UpcaseName(char character, UpcaseRule rule);

// Whether the two names are the same once upper-cased by the rule.
bool SameName(std::string_view stored, std::string_view wanted, UpcaseRule rule);

// Whether the two rules upper-case the text differently, so that its checksum tells
// which rule made it.
bool RulesDiffer(std::string_view text);

}  // namespace merlan
