#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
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

TEST(Random, ValuesStayBelowTheBoundAndCoverItEvenly) {
  SeedRandom(20261222);
  std::array<int, 10> counts{};
  for (int index = 0; index < 10000; ++index) {
    const int value = RandomBelow(10);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 10);
    ++counts[static_cast<std::size_t>(value)];
  }
  for (const int count : counts) {
    EXPECT_GT(count, 850);
    EXPECT_LT(count, 1150);
  }
  for (int index = 0; index < 20; ++index)
    EXPECT_EQ(RandomBelow(1), 0);
}

}  // namespace
}  // namespace merlan
