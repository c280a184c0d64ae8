#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/drive_map.h"
#include "common/refusal_detail.h"
#include "common/user_base_files.h"

namespace merlan {

// Where a tool finds a user base.
struct UserBasePaths {
  std::string directory;                          // host directory, for messages
  std::array<std::string, kUserFileCount> files;  // host paths, indexed by UserFile
  // Found by CONFIG.RA, as the converter finds them; else a directory the sysop named.
  bool ofRemoteAccess = false;
  // When CONFIG.RA gave the files a DOS directory on a drive that nothing maps, the line
  // that says which variable maps it.
  std::optional<RefusalDetail> unmappedDrive;
  // Found by CONFIG.RA: the host path of EleBBS's CONFIG.ELE beside it, which tells an
  // EleBBS board whether or not it is there.
  std::string eleBbsConfig;
};

// The user files in the host directory `directory`, names matched in any letter case.
UserBasePaths UserBaseIn(const std::string& directory);

// The user files where the converter finds them: in the user file directory of CONFIG.RA
// in the directory that RA names, drives mapped and names matched in any letter case.
// Nothing when CONFIG.RA cannot be opened; `why` then holds the converter's detail lines
// of it: what RA holds, the path tried and the reason, or what to set RA to.
std::optional<UserBasePaths> UserBaseOfRemoteAccess(const EnvironmentLookup& environment,
                                                    std::vector<RefusalDetail>& why);

// What keeps a tool from the user files, as the converter says it: each file that is
// missing or no regular file, with the path tried and the reason, then the unmapped
// drive; for a directory the sysop named that is missing or no directory, that directory
// alone. Empty when all four are there.
std::vector<RefusalDetail> MissingUserFiles(const UserBasePaths& base);

}  // namespace merlan
