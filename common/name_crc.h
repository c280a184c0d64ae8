#pragma once

#include <cstdint>
#include <string_view>

namespace merlan {

// CRC-32/ISO-HDLC (IEEE 802.3, zlib's crc32) of the text's characters.
std::uint32_t Crc32Text(std::string_view text);

// The index key of a name: the CRC-32 register over the upper-cased text before its
// final complement, as the user index stores it.
std::uint32_t NameCrc(std::string_view text);

}  // namespace merlan
