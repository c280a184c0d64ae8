#pragma once

#include <ostream>
#include <span>
#include <string>

#include "platform/dos_path.h"
#include "tools/user_base_location.h"

namespace merlan {

struct ListingOptions {
  bool faultsOnly = false;      // no rows and no summary line
  std::string extensionSize{};  // MERLAN_USERSELE_SIZE's text; empty when it is not set
};

// Lists the user base on `out`: one row per user of USERS.BBS, then a summary line that
// names the index's upper-casing rule. The check compares each USERSIDX.BBS name checksum
// with its user's name and the four files' sizes in whole records; each fault goes to
// `errors`. Returns 0 when the base is sound, 1 when a fault was found, 2 when a file is
// missing or cannot be read (message on `errors`).
int ListUserBase(const UserBasePaths& base, const ListingOptions& options, std::ostream& out,
                 std::ostream& errors);

// `merlanls [--faults] [DIRECTORY]` or `merlanls --repair [--trim] [--rule=RULE]
// [DIRECTORY]`, `arguments` without the program name. Without a DIRECTORY the base is
// where the converter finds it. Returns the exit code of the listing or the repair, 0
// after the help text, or 2 for bad usage.
int ListingToolMain(std::span<const std::string> arguments, const EnvironmentLookup& environment,
                    std::ostream& out, std::ostream& errors);

}  // namespace merlan
