/*
 * Translates upper-casing rules to and from their names and picks the rule for a user base whose
 * index entries do not tell.
 */
#include "common/upcase_rules.h"

namespace merlan {

std::optional<UpcaseRule> RuleNamed(std::string_view name) {
  if (name == "a-z") return UpcaseRule::kAToZ;
  if (name == "accented") return UpcaseRule::kAccented;
  return std::nullopt;
}

const char* RuleName(UpcaseRule rule) {
  return rule == UpcaseRule::kAccented ? "accented" : "a-z";
}

UpcaseRule UntoldRule(std::optional<UpcaseRule> asked, std::optional<UpcaseRule> variable,
                      bool eleBbsFilePresent) {
  if (asked) return *asked;
  if (variable) return *variable;
  return eleBbsFilePresent ? UpcaseRule::kAccented : UpcaseRule::kAToZ;
}

bool RuleGuessed(std::optional<UpcaseRule> asked, std::optional<UpcaseRule> variable,
                 bool eleBbsFilePresent) {
  // Must test the same three inputs as UntoldRule, or a rule with something behind it would be
  // reported as guessed.
  return !asked && !variable && !eleBbsFilePresent;
}

}  // namespace merlan
