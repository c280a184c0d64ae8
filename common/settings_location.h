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

// Where a package keeps the settings of a converter it put among the system's programs.
inline constexpr const char* kSystemSettingsDirectory = "/etc/merlan/";

// The host directory where the converter looks for MERLAN.CFG when MERLAN_CFG is unset:
// its own program directory, or kSystemSettingsDirectory when that is one of the
// directories the system keeps its programs in (/usr/bin, /bin, /usr/local/bin, ...),
// where no settings file belongs.
std::string SettingsDirectory(const std::string& programDirectory);

// The absolute form of a host path, for telling the sysop which file was meant.
std::string AbsolutePathText(const std::string& path);

}  // namespace merlan
