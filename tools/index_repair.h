#pragma once

#include <optional>
#include <ostream>

#include "common/name_crc.h"
#include "tools/user_base_location.h"

namespace merlan {

struct RepairOptions {
  // When the files hold different numbers of records, cut the longer ones to the shortest.
  bool trim = false;
  // The upper-casing rule of the entries; none: the base's own.
  std::optional<UpcaseRule> rule;
};

// Rebuilds USERSIDX.BBS from the names and handles in USERS.BBS, every entry under one
// rule: the one given, or else the one that most entries of names the rules tell apart
// follow (a-z on a tie; entries of neither rule do not count). The new index is written
// to a temporary file beside it and renamed over it, with the old one's permissions and
// owner, while the converter's lock on USERS.BBS is held; each position that gets a new
// entry is named on `out`. Nothing is invented: when USERS.BBS ends inside a user, or
// USERSXI.BBS or LASTREAD.BBS holds more users than it (as the converter refuses), the
// counts go to `errors` and nothing is changed. `trim` first cuts the three files to the
// shortest whenever they differ, after naming the users that this removes. Returns 0
// when the base is in step and its index sound, 1 when it was left alone, 2 when a file
// is missing, cannot be opened or written, or a merlan run holds the lock.
int RepairUserBase(const UserBasePaths& base, const RepairOptions& options, std::ostream& out,
                   std::ostream& errors);

}  // namespace merlan
