/*
 * Draws from one generator shared by all callers; until SeedRandom is called, it starts from the
 * library's fixed default seed.
 */
#include "platform/random.h"

#include <random>

namespace merlan {
namespace {

std::mt19937_64& Generator() {
  static std::mt19937_64 generator;
  return generator;
}

}  // namespace

void SeedRandom(std::uint64_t seed) {
  Generator().seed(seed);
}

int RandomBelow(int bound) {
  std::uniform_int_distribution<int> distribution(0, bound - 1);
  return distribution(Generator());
}

}  // namespace merlan
