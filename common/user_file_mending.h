#pragma once

#include <string>

#include "common/user_base_files.h"

namespace merlan {

// What `merlanls --repair --trim` does to files of these lengths: "merlanls --repair
// --trim extends USERSXI.BBS with zeroed records; it removes no user".
std::string StepAdvice(const FileLengths& bytes);

// The command that mends files of these lengths and what it does, for the advice of the
// converter and the tools: the trim for a fault beside the index's (the plain repair
// leaves those alone), else the index rebuilt from USERS.BBS.
std::string MendingAdvice(const FileLengths& bytes);

}  // namespace merlan
