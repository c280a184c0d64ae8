/*
 * Turns environment variables into a drive lookup, which the HostPath overload here hands to the
 * one that takes a DriveMap.
 */
#include "common/drive_map.h"

#include <utility>

namespace merlan {

DriveMap DrivesOf(EnvironmentLookup environment) {
  if (!environment) return nullptr;
  return [environment = std::move(environment)](char drive) {
    return environment(kDriveVariablePrefix + std::string(1, drive));
  };
}

std::string HostPath(std::string_view dosPath, const EnvironmentLookup& environment) {
  return HostPath(dosPath, DrivesOf(environment));
}

}  // namespace merlan
