/*
 * Pins down three conversions: folding member numbers, deriving a seven-character password from a
 * 32-bit value, and adding with wraparound. Tables fix exact results at the boundaries. The
 * password is also tested by its properties, over a repeatable sample of values and over full
 * sweeps of the two bytes that decide it.
 */
#include "converter/member_conversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace merlan {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Both edges of the range are tested from inside and outside: 2000000 and 2999999 lose one
// million, while 1999999 and 3000000 stay as they are. Negative numbers of the same size are not
// folded.
TEST(NormalizeMemberNumber, FoldsOnlyTheTwoMillionRange) {
  const struct {
    std::int32_t number;
    std::int32_t normalized;
  } cases[] = {
      {2000000, 1000000},
      {2000001, 1000001},
      {2500000, 1500000},
      {2999999, 1999999},
      {1999999, 1999999},
      {3000000, 3000000},
      {1000000, 1000000},
      {0, 0},
      {1, 1},
      {-1, -1},
      {-2000000, -2000000},
      {-2999999, -2999999},
      {-2500000, -2500000},
      {kMin, kMin},
      {kMax, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeMemberNumber(c.number), c.normalized) << c.number;
  }
}

TEST(DerivePassword, KnownPasswords) {
  // Worked out by hand from the pass rules, outside this code.
  const struct {
    // Unsigned, so that bit patterns above 0x7FFFFFFF can be written directly; the cast in the
    // loop turns them into negative inputs.
    std::uint32_t value;
    const char* password;
  } cases[] = {
      {0x00000000u, "DADADAD"}, {0x00000001u, "DIDED6D"}, {1000000u, "JCYBMIP"},
      {0xFFFFFFFFu, "ADADADA"}, {0x00AB00CDu, "YCVTGF7"}, {0x7FFFFFFFu, "ADADADA"},
      {0x80000000u, "DADADAD"}, {0x12345678u, "HP0JNPI"}, {1999999u, "P9MBYX4"},
      {0x00FF0000u, "AAAAAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DerivePassword(static_cast<std::int32_t>(c.value)), c.password) << c.value;
  }
}

// Values across the whole range: the extremes and a spread of others.
std::vector<std::int32_t> SampleValues() {
  std::vector<std::int32_t> values = {0, 1, -1, kMin, kMax, 1000000, 1999999, -2000000};
  std::uint32_t state = 12345;
  for (int i = 0; i < 500; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same values on every
    // run, so a failure can be repeated.
    state = state * 1664525u + 1013904223u;  // Numerical Recipes' LCG
    values.push_back(static_cast<std::int32_t>(state));
  }
  return values;
}

TEST(DerivePassword, AlwaysSevenLettersOrDigits) {
  for (const std::int32_t value : SampleValues()) {
    const std::string password = DerivePassword(value);
    ASSERT_EQ(password.size(), 7u) << value;
    for (const char character : password) {
      EXPECT_TRUE((character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9'))
          << value << ": " << password;
    }
  }
}

TEST(DerivePassword, EveryLetterAndDigitOccurs) {
  std::set<char> seen;
  // The first character follows bits 16 to 23, so these 256 inputs cover everything it can be.
  for (std::int32_t high = 0; high < 256; ++high)
    seen.insert(DerivePassword(high << 16)[0]);
  std::set<char> expected;
  for (char c = 'A'; c <= 'Z'; ++c)
    expected.insert(c);
  for (char c = '0'; c <= '9'; ++c)
    expected.insert(c);
  EXPECT_EQ(seen, expected);
}

TEST(DerivePassword, BitsEightToFifteenAndTwentyFourToThirtyOneAreIgnored) {
  for (const std::int32_t value : SampleValues()) {
    const auto bits = static_cast<std::uint32_t>(value);
    const std::string password = DerivePassword(value);
    for (const std::uint32_t other : {0x00000000u, 0xFF00FF00u, 0x12003400u, 0x80000100u}) {
      // Keeps the two bytes that matter and replaces the other two: value 1 with 0x12003400
      // becomes 0x12003401 and must give the same password.
      const auto changed = static_cast<std::int32_t>((bits & 0x00FF00FFu) | other);
      EXPECT_EQ(DerivePassword(changed), password) << value << " / " << changed;
    }
  }
}

TEST(DerivePassword, OddPassesFollowBitsSixteenToTwentyThreeEvenPassesBitsZeroToSeven) {
  for (std::uint32_t high = 0; high < 256; ++high) {
    const std::string reference = DerivePassword(static_cast<std::int32_t>(high << 16));
    for (std::uint32_t low = 0; low < 256; ++low) {
      const std::string password = DerivePassword(static_cast<std::int32_t>(high << 16 | low));
      const std::string lowReference = DerivePassword(static_cast<std::int32_t>(low));
      for (std::size_t pass = 1; pass <= 7; ++pass) {
        // Passes count from 1 and string positions from 0. For 0x00AB00CD, "YCVTGF7", the
        // characters Y, V, G and 7 must match the password of 0x00AB0000, and C, T and F that of
        // 0x000000CD.
        const std::string& source = pass % 2 == 1 ? reference : lowReference;
        ASSERT_EQ(password[pass - 1], source[pass - 1])
            << "high " << high << " low " << low << " pass " << pass;
      }
    }
  }
}

// Sums are taken modulo 2^32 and read back as signed: kMax + kMax is 2^32 - 2, hence -2, and kMin
// + kMin is 2^32, hence 0.
TEST(AddWrapping, WrapsAroundAtThirtyTwoBits) {
  const struct {
    std::int32_t a;
    std::int32_t b;
    std::int32_t sum;
  } cases[] = {
      {1, 2, 3},
      {-5, 3, -2},
      {kMax, 1, kMin},
      {kMin, -1, kMax},
      {kMax, kMax, -2},
      {kMin, kMin, 0},
      {1000000, static_cast<std::int32_t>(2654435761u), static_cast<std::int32_t>(2655435761u)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddWrapping(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(AddWrapping(c.b, c.a), c.sum) << c.b << " + " << c.a;
  }
  // Signed overflow is not allowed in a constant expression, so this compiles only if the addition
  // avoids it.
  static_assert(AddWrapping(kMax, 1) == kMin);
}

}  // namespace
}  // namespace merlan
