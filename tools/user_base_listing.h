#pragma once

#include <ostream>
#include <span>
#include <string>

namespace merlan {

// Lists the user base in `directory` (file names matched without regard to case) on
// `out`: one row per user of USERS.BBS, then the faults the check finds, then a summary
// line. The check compares each USERSIDX.BBS name checksum with its user's name and
// the four files' sizes in whole records. Returns 0 when the base is sound, 1 when a
// fault was found, 2 when a file is missing or cannot be read (message on `errors`).
int ListUserBase(const std::string& directory, std::ostream& out, std::ostream& errors);

// `merlanls DIRECTORY`; `arguments` leaves out the program name. Returns the exit code of
// ListUserBase, 0 after the help text, or 2 for bad usage.
int ListingToolMain(std::span<const std::string> arguments, std::ostream& out,
                    std::ostream& errors);

}  // namespace merlan
