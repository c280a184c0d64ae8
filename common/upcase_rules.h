#pragma once

#include <cstdint>

#include "common/name_crc.h"

namespace merlan {

// Which upper-casing rules a user base's index entries were made by. Only the entries
// of names that the two rules upper-case differently tell; each matches one rule.
struct UpcaseRules {
  std::int32_t aToZEntries = 0;
  std::int32_t accentedEntries = 0;

  // A base without a single accented entry is an a-z base, as every base made here is.
  bool UsesAToZ() const { return accentedEntries == 0 || aToZEntries > 0; }
  bool UsesAccented() const { return accentedEntries > 0; }
  // The rule of a new user's entry: the one most such entries follow, a-z on a tie.
  UpcaseRule NewEntryRule() const {
    return accentedEntries > aToZEntries ? UpcaseRule::kAccented : UpcaseRule::kAToZ;
  }
};

}  // namespace merlan
