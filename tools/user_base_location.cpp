#include "tools/user_base_location.h"

#include "common/remote_access_location.h"
#include "platform/directory.h"
#include "platform/error_text.h"

namespace merlan {
UserBasePaths UserBaseIn(const std::string& directory) {
  UserBasePaths base;
  base.directory = directory;
  for (std::size_t i = 0; i < kUserFileCount; ++i)
    base.files[i] = HostPathIn(directory, kUserFiles[i].name);
  return base;
}

std::optional<UserBasePaths> UserBaseOfRemoteAccess(const EnvironmentLookup& environment,
                                                    std::string& why) {
  std::string userFileDirectory;
  const RemoteAccessLookup lookup = LocateRemoteAccess(environment, userFileDirectory);
  if (!lookup.found()) {
    why = "CONFIG.RA: ";
    why += lookup.configPath;
    why += ": ";
    why += SystemErrorText(lookup.openError);
    if (lookup.variable) {
      why += " (RA is ";
      why += *lookup.variable;
      why += ")";
    } else {
      why += " (RA is not set)";
    }
    return std::nullopt;
  }
  UserBasePaths base;
  for (std::size_t i = 0; i < kUserFileCount; ++i)
    base.files[i] = UserFilePath(userFileDirectory, kUserFiles[i].name, environment);
  base.directory = ParentDirectory(base.files[0]);
  return base;
}

}  // namespace merlan
