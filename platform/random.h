#pragma once

#include <cstdint>

namespace merlan {

// The run's pseudo-random generator.
void SeedRandom(std::uint64_t seed);
// A value from 0 to bound - 1, each equally likely; bound must be positive.
int RandomBelow(int bound);

}  // namespace merlan
