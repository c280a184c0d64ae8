#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_path.h"

namespace merlan {

// Looks up one of the program's environment variables.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

inline constexpr const char* kDriveVariablePrefix = "MERLAN_DRIVE_";

// The drives the environment maps: MERLAN_DRIVE_X holds the host directory of drive X:.
// Each variable is looked up when its drive is asked for.
DriveMap DrivesOf(EnvironmentLookup environment);

// The host path of a DOS path, with the drives the environment maps.
std::string HostPath(std::string_view dosPath, const EnvironmentLookup& environment);

}  // namespace merlan
