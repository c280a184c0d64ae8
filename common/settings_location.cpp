/*
 * Chooses the host path of the settings file and expands a path to its full form for messages.
 */
#include "common/settings_location.h"

#include <filesystem>
#include <system_error>

#include "common/settings_record.h"
#include "platform/dos_path.h"

namespace merlan {

std::string SettingsFilePath(const std::optional<std::string>& named,
                             const std::string& directory) {
  if (named && !named->empty()) return *named;
  return HostPathIn(directory, kSettingsFileName);
}

std::string AbsolutePathText(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // On an error the path comes back as given. Otherwise the clean-up works on the text alone,
  // turning `/a/./b/../c` into `/a/c` without following symbolic links.
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace merlan
