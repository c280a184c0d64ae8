#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "common/name_crc.h"
#include "tools/user_base_location.h"

namespace merlan {

struct RepairOptions {
  // When the files hold different numbers of records, cut the longer ones to the shortest.
  bool trim = false;
  // The upper-casing rule of the entries; none: the base's own.
  std::optional<UpcaseRule> rule;
  // The rule for a base whose entries do not tell.
  UpcaseRule untold = UpcaseRule::kAToZ;
  // Says what would be done and changes nothing.
  bool dryRun = false;
  std::string extensionSize{};  // MERLAN_USERSELE_SIZE's text; empty when it is not set
};

// Rebuilds USERSIDX.BBS from the names and handles in USERS.BBS, every entry under one
// rule: the one given, or else the one that most entries of names the rules tell apart
// follow (`untold` when they do not tell; entries of neither rule do not count). The new
// index is written to a temporary file beside it and renamed over it, with the old one's
// permissions and owner, while the converter's lock on USERS.BBS is held; each position
// that gets a new entry is named on `out`, and so is each temporary index a repair that
// was stopped left behind, which is removed. Nothing is invented: when USERS.BBS ends
// inside a user, or USERSXI.BBS or LASTREAD.BBS holds more users than it (as the
// converter refuses), the counts go to `errors` and nothing is changed. `trim` first
// brings the files in step without removing a user (see common/user_file_mending.h). A run or an
// undo that was interrupted is refused: the next merlan run takes it back. With `dryRun` it says
// what it would do and writes nothing. Returns 0 when the base is in step and its index sound, 1
// when it was left alone, 2 when a file is missing, cannot be opened or written, or a merlan run
// holds the lock.
int RepairUserBase(const UserBasePaths& base, const RepairOptions& options, std::ostream& out,
                   std::ostream& errors);

}  // namespace merlan
