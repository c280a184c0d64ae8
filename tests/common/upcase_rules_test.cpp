/*
 * Checks how the upper-casing rule for a base is worked out from the counts of entries under two
 * rules, with a fallback for when the counts decide nothing, and how that fallback is chosen.
 */
#include "common/upcase_rules.h"

#include <gtest/gtest.h>

#include <optional>

namespace merlan {
namespace {

using enum UpcaseRule;

// The rules a base's entries tell, and what an untold base takes instead.
TEST(UpcaseRules, ABaseThatDoesNotTellTakesTheUntoldRule) {
  // A rule is in use once its count is above zero; with both counts zero the untold rule is taken.
  // New entries follow the larger count, 1 against 4 giving kAccented, and a tie of 2 to 2 goes to
  // the untold rule.
  const struct {
    std::int32_t aToZ, accented;
    UpcaseRule untold;
    bool usesAToZ, usesAccented;
    UpcaseRule newEntries;
  } cases[] = {
      {0, 0, kAToZ, true, false, kAToZ},        {0, 0, kAccented, false, true, kAccented},
      {3, 0, kAccented, true, false, kAToZ},    {0, 3, kAToZ, false, true, kAccented},
      {2, 2, kAccented, true, true, kAccented}, {2, 2, kAToZ, true, true, kAToZ},
      {1, 4, kAToZ, true, true, kAccented},     {4, 1, kAccented, true, true, kAToZ},
  };
  for (const auto& c : cases) {
    const UpcaseRules rules{c.aToZ, c.accented, c.untold};
    SCOPED_TRACE(::testing::Message()
                 << c.aToZ << " a-z, " << c.accented << " accented, untold " << RuleName(c.untold));
    EXPECT_EQ(rules.UsesAToZ(), c.usesAToZ);
    EXPECT_EQ(rules.UsesAccented(), c.usesAccented);
    EXPECT_EQ(rules.NewEntryRule(), c.newEntries);
  }
}

// The first argument wins over the second, and the flag decides when both are empty. Names are
// matched with their letter case, so "A-Z" names no rule.
TEST(UpcaseRules, TheSysopsChoiceComesBeforeTheVariableAndEleBbsFile) {
  EXPECT_EQ(UntoldRule(std::nullopt, std::nullopt, false), kAToZ);
  EXPECT_EQ(UntoldRule(std::nullopt, std::nullopt, true), kAccented);
  EXPECT_EQ(UntoldRule(std::nullopt, kAToZ, true), kAToZ);
  EXPECT_EQ(UntoldRule(kAToZ, kAccented, true), kAToZ);
  EXPECT_EQ(UntoldRule(kAccented, kAToZ, false), kAccented);
  EXPECT_EQ(RuleNamed("a-z"), kAToZ);
  EXPECT_EQ(RuleNamed("accented"), kAccented);
  EXPECT_EQ(RuleNamed("A-Z"), std::nullopt);
  EXPECT_EQ(RuleNamed(""), std::nullopt);
}

}  // namespace
}  // namespace merlan
