/*
 * Checks how a site number, or a text given in its place, becomes a signed 32-bit addend.
 * SiteAddendOf gives the table value itself, while ChooseSiteAddend returns an addend with a valid
 * flag and takes the override text if there is one.
 */
#include "converter/site_addend.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "common/network_constants.h"

namespace merlan {
namespace {

TEST(SiteAddend, TableEntriesAreTheGoldenRatioMultiples) {
  EXPECT_EQ(SiteAddendOf(1), static_cast<std::int32_t>(2654435761u));
  EXPECT_EQ(SiteAddendOf(2), static_cast<std::int32_t>(1013904226u));   // 5308871522 mod 2^32
  EXPECT_EQ(SiteAddendOf(80), static_cast<std::int32_t>(1901463376u));  // 212354860880 mod 2^32
}

// The addend of site N is N * 2654435761 mod 2^32, read as a signed number.
TEST(SiteAddend, SitesOneToEightyHaveAnEntry) {
  // For site 7 the product is 18581050327; less 4 * 2^32 that is 1401181143. Site 1 gives
  // 2654435761, which is above 2^31 - 1 and so reads as -1640531535.
  const struct {
    int site;
    std::optional<std::int32_t> addend;
  } cases[] = {{0, std::nullopt},  {1, -1640531535},   {7, 1401181143},    {80, 1901463376},
               {81, std::nullopt}, {-1, std::nullopt}, {999, std::nullopt}};
  for (const auto& c : cases) {
    const SiteAddendChoice choice = ChooseSiteAddend(c.site, std::nullopt);
    EXPECT_EQ(choice.valid, c.addend.has_value()) << c.site;
    if (c.addend) {
      EXPECT_EQ(choice.addend, *c.addend) << c.site;
    }
  }
}

TEST(SiteAddend, OverrideReplacesTheTableEntry) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"12345", 12345},
      {"-5", -5},
      {"+17", 17},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"+-3", std::nullopt},
      {"-", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    // Site 7 has a table entry of its own, so a refused text, the empty one included, must make
    // the choice invalid rather than fall back to that entry.
    const SiteAddendChoice choice = ChooseSiteAddend(7, std::string(c.text));
    EXPECT_EQ(choice.valid, c.value.has_value()) << '"' << c.text << '"';
    if (c.value) {
      EXPECT_EQ(choice.addend, *c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace merlan
