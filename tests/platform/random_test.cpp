/*
 * Checks that the seed alone fixes the sequence: Draws reseeds the shared generator before taking
 * values, so earlier draws cannot affect the lists compared.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace merlan {
namespace {

std::vector<int> Draws(std::uint64_t seed, int bound, int count) {
  SeedRandom(seed);
  std::vector<int> values;
  for (int index = 0; index < count; ++index)
    values.push_back(RandomBelow(bound));
  return values;
}

TEST(Random, TheSameSeedGivesTheSameSequence) {
  EXPECT_EQ(Draws(42, 1000, 50), Draws(42, 1000, 50));
  EXPECT_NE(Draws(42, 1000, 50), Draws(43, 1000, 50));
}

}  // namespace
}  // namespace merlan
