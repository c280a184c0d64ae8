#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/drive_map.h"

namespace merlan {

inline constexpr std::size_t kConfigRaRecordSize = 6331;
inline constexpr std::size_t kUserFileDirectoryOffset = 995;
inline constexpr std::size_t kUserFileDirectoryLimit = 60;
// The system directory (USERON.BBS and the other files of the nodes), a text of the same
// kind right behind the user files' directory.
inline constexpr std::size_t kSystemDirectoryOffset = 1056;
inline constexpr std::size_t kSystemDirectoryLimit = 60;
inline constexpr const char* kRemoteAccessVariable = "RA";

// Where CONFIG.RA was looked for, and what came of it.
struct RemoteAccessLookup {
  std::optional<std::string> variable;  // RA as the environment holds it
  std::string configPath;               // the host path of CONFIG.RA that was tried
  std::string directory;                // RA's directory as a DOS path text
  int openError = 0;                    // the OS error number of its open, or 0
  // The system directory as CONFIG.RA gives it (a DOS path text), when it was read.
  std::optional<std::string> systemDirectory;
  // The user files' directory in CONFIG.RA holds no text (or blanks only): it names no
  // directory, and the user files would be looked for at the root.
  bool userFileDirectoryEmpty = false;
  bool found() const { return openError == 0; }
};

// Reads the user files' directory (a DOS path text, at most 60 characters) from
// CONFIG.RA in the directory named by RA. Remote Access runs in that directory, so a
// relative directory text is given with RA's directory in front. When CONFIG.RA cannot be
// opened the directory is left as it was. The system directory is read beside it, in the
// same way.
RemoteAccessLookup LocateRemoteAccess(const EnvironmentLookup& environment,
                                      std::string& userFileDirectory);

// The host path of one of the user files (USERS.BBS and the others) in the user files'
// directory that CONFIG.RA gives, the drive mapped and the names matched in any case.
std::string UserFilePath(const std::string& userFileDirectory, std::string_view name,
                         const EnvironmentLookup& environment);

}  // namespace merlan
