#pragma once

#include <optional>
#include <string>

namespace merlan {

// Names the settings file for both programs, wherever it is kept.
inline constexpr const char* kSettingsPathVariable = "MERLAN_CFG";

// The settings file: the host path that MERLAN_CFG holds (`named`), taken as given, or,
// when it is unset or empty, MERLAN.CFG in any letter case in the host directory
// `directory` (empty: the current directory).
std::string SettingsFilePath(const std::optional<std::string>& named, const std::string& directory);

// The absolute form of a host path, for telling the sysop which file was meant.
std::string AbsolutePathText(const std::string& path);

}  // namespace merlan
