#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/name_crc.h"

namespace merlan {

// Which upper-casing rules a user base's index entries were made by. Only the entries
// of names that the two rules upper-case differently tell; each matches one rule.
struct UpcaseRules {
  std::int32_t aToZEntries = 0;
  std::int32_t accentedEntries = 0;
  // The rule taken where the entries do not tell the two apart (none tells, or a tie).
  UpcaseRule untold = UpcaseRule::kAToZ;

  bool Tells() const { return aToZEntries != accentedEntries; }
  bool UsesAToZ() const {
    return aToZEntries > 0 || (accentedEntries == 0 && untold == UpcaseRule::kAToZ);
  }
  bool UsesAccented() const {
    return accentedEntries > 0 || (aToZEntries == 0 && untold == UpcaseRule::kAccented);
  }
  // The rule of a new user's entry: the one most such entries follow, else the untold one.
  UpcaseRule NewEntryRule() const {
    if (!Tells()) return untold;
    return accentedEntries > aToZEntries ? UpcaseRule::kAccented : UpcaseRule::kAToZ;
  }
};

// Names the sysop's rule for bases that do not tell, as --rule and MERLAN_RULE give it.
inline constexpr const char* kRuleVariable = "MERLAN_RULE";
// EleBBS keeps its own extension of each user in this file beside the four user files,
// but only where a script of its own extends the users.
inline constexpr const char* kEleBbsUserFileName = "USERSELE.BBS";
// EleBBS reads its own settings from this file beside CONFIG.RA and will not start
// without it, so it marks every EleBBS system directory.
inline constexpr const char* kEleBbsConfigFileName = "CONFIG.ELE";

// "a-z" or "accented"; nothing for any other text.
std::optional<UpcaseRule> RuleNamed(std::string_view name);
const char* RuleName(UpcaseRule rule);

// The rule for a base that does not tell: the one asked for on the command line, else
// the one MERLAN_RULE names, else the accented rule when a file of EleBBS's own is there
// (its CONFIG.ELE or USERSELE.BBS), else a-z. Empty texts count as not given; a text that
// names no rule is not checked here.
UpcaseRule UntoldRule(std::optional<UpcaseRule> asked, std::optional<UpcaseRule> variable,
                      bool eleBbsFilePresent);

// Whether UntoldRule had nothing to go by but the a-z default.
bool RuleGuessed(std::optional<UpcaseRule> asked, std::optional<UpcaseRule> variable,
                 bool eleBbsFilePresent);

}  // namespace merlan
