#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "common/drive_map.h"
#include "common/user_base_files.h"

namespace merlan {

// Where a tool finds a user base.
struct UserBasePaths {
  std::string directory;                          // host directory, for messages
  std::array<std::string, kUserFileCount> files;  // host paths, indexed by UserFile
};

// The user files in the host directory `directory`, names matched in any letter case.
UserBasePaths UserBaseIn(const std::string& directory);

// The user files where the converter finds them: in the user file directory of CONFIG.RA
// in the directory that RA names, drives mapped and names matched in any letter case.
// Nothing when CONFIG.RA cannot be opened; `why` then says where it was looked for.
std::optional<UserBasePaths> UserBaseOfRemoteAccess(const EnvironmentLookup& environment,
                                                    std::string& why);

}  // namespace merlan
