#pragma once

#include <cstddef>
#include <string>

#include "platform/dos_path.h"

namespace merlan {

inline constexpr std::size_t kConfigRaRecordSize = 6331;
inline constexpr std::size_t kUserFileDirectoryOffset = 995;
inline constexpr std::size_t kUserFileDirectoryLimit = 60;
inline constexpr const char* kRemoteAccessVariable = "RA";

// Reads the user files' directory (a DOS path text, at most 60 characters) from
// CONFIG.RA in the directory named by RA. Remote Access runs in that directory, so a
// relative directory text is given with RA's directory in front. False when CONFIG.RA
// cannot be opened, and the directory is then left as it was.
bool LocateRemoteAccess(const EnvironmentLookup& environment, std::string& userFileDirectory);

}  // namespace merlan
