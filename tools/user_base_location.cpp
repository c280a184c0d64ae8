/*
 * Builds the host paths of the user files, from a given directory or by way of CONFIG.RA, and
 * tells which of them cannot be used. Both builders fill `files` in the order of kUserFiles, and
 * MissingUserFiles walks the same order, so an index stands for one file throughout. UserBaseIn
 * does not report an absent file; that is left to MissingUserFiles.
 */
#include "tools/user_base_location.h"

#include "common/remote_access_location.h"
#include "common/upcase_rules.h"
#include "platform/code_page_437.h"
#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/file_status.h"

namespace merlan {
UserBasePaths UserBaseIn(const std::string& directory) {
  UserBasePaths base;
  base.directory = directory;
  for (std::size_t i = 0; i < kUserFileCount; ++i)
    base.files[i] = HostPathIn(directory, kUserFiles[i].name);
  return base;
}

std::optional<UserBasePaths> UserBaseOfRemoteAccess(const EnvironmentLookup& environment,
                                                    std::vector<RefusalDetail>& why) {
  std::string userFileDirectory;
  const RemoteAccessLookup lookup = LocateRemoteAccess(environment, userFileDirectory);
  if (!lookup.found()) {
    why = RemoteAccessFailureDetails(lookup, environment);
    return std::nullopt;
  }
  UserBasePaths base;
  for (std::size_t i = 0; i < kUserFileCount; ++i)
    base.files[i] = UserFilePath(userFileDirectory, kUserFiles[i].name, environment);
  // Taken from a resolved file path, because userFileDirectory is still the text from before drive
  // mapping.
  base.directory = ParentDirectory(base.files[0]);
  base.ofRemoteAccess = true;
  base.unmappedDrive = UnmappedDriveDetail(userFileDirectory, environment);
  base.eleBbsConfig = HostPath(lookup.directory + "\\" + kEleBbsConfigFileName, environment);
  return base;
}

std::vector<RefusalDetail> MissingUserFiles(const UserBasePaths& base) {
  std::vector<RefusalDetail> missing;
  FileStatus status;
  const int error = StatusOf(base.directory, status);
  // A base found by CONFIG.RA passes over both directory complaints and reaches the loop, so a
  // missing directory gives one line per file, each with its path.
  if (error != 0 && !base.ofRemoteAccess) {
    missing.push_back(
        {PathPiece(base.directory), TextPiece(": " + HostTextToCp437(SystemErrorText(error)))});
  } else if (error == 0 && status.kind != FileKind::kDirectory && !base.ofRemoteAccess) {
    missing.push_back({PathPiece(base.directory), TextPiece(": not a directory")});
  } else {
    for (std::size_t i = 0; i < kUserFileCount; ++i) {
      const char* name = kUserFiles[i].name;
      if (const int fileError = StatusOf(base.files[i], status); fileError != 0) {
        missing.push_back(OpenFailureDetail(name, base.files[i], fileError));
      } else if (status.kind != FileKind::kRegular) {
        missing.push_back({TextPiece(std::string(name) + ": "), PathPiece(base.files[i]),
                           TextPiece(": not a regular file")});
      }
    }
  }
  // Added only to other findings, so an unmapped drive alone leaves the result empty.
  if (!missing.empty() && base.unmappedDrive) missing.push_back(*base.unmappedDrive);
  return missing;
}

}  // namespace merlan
