#pragma once

#include <cstdint>
#include <span>

namespace merlan {

// XXH64 of the bytes with seed 0 (the xxHash algorithm, its values those of libxxhash): a
// fast 64-bit checksum that tells whether a record still holds the bytes it was given.
std::uint64_t XxHash64(std::span<const std::uint8_t> bytes);

}  // namespace merlan
