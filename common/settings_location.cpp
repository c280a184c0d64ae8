/*
 * Settles which settings file is meant: SettingsDirectory chooses the host directory,
 * SettingsFilePath lets a non-empty named path override the directory it is given, and
 * AbsolutePathText spells a path out in full.
 */
#include "common/settings_location.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/settings_record.h"
#include "platform/dos_path.h"

namespace merlan {

std::string SettingsFilePath(const std::optional<std::string>& named,
                             const std::string& directory) {
  if (named && !named->empty()) return *named;
  return HostPathIn(directory, kSettingsFileName);
}

std::string SettingsDirectory(const std::string& programDirectory) {
  static constexpr std::array<std::string_view, 6> kSystemProgramDirectories = {
      "/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"};
  if (programDirectory.empty()) return programDirectory;
  std::string normal = std::filesystem::path(programDirectory).lexically_normal().string();
  // lexically_normal keeps a trailing slash, so /usr/local/../bin/ becomes /usr/bin/ and only here
  // /usr/bin, as the list has it; a bare / stays.
  while (normal.size() > 1 && normal.ends_with('/'))
    normal.pop_back();
  const bool system = std::find(kSystemProgramDirectories.begin(), kSystemProgramDirectories.end(),
                                normal) != kSystemProgramDirectories.end();
  return system ? kSystemSettingsDirectory : programDirectory;
}

std::string AbsolutePathText(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // If the absolute form cannot be had, the path is returned as it was given.
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace merlan
