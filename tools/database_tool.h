#pragma once

#include <ostream>
#include <span>
#include <string>

namespace merlan {

// `merlandb INPUT.csv OUTPUT`: makes a member database for this build from a member list.
// `arguments` leaves out the program name. Returns the exit code: 0 done or help shown,
// 1 the input is wrong or the output cannot be written (nothing written), 2 bad usage.
int DatabaseToolMain(std::span<const std::string> arguments, std::ostream& out,
                     std::ostream& errors);

}  // namespace merlan
