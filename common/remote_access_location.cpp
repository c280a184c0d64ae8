#include "common/remote_access_location.h"

#include <algorithm>
#include <array>

#include "platform/code_page_437.h"
#include "platform/record_file.h"

namespace merlan {

RemoteAccessLookup LocateRemoteAccess(const EnvironmentLookup& environment,
                                      std::string& userFileDirectory) {
  RemoteAccessLookup lookup;
  lookup.variable = environment(kRemoteAccessVariable);
  std::string directory = lookup.variable.value_or("");
  // The variable is host text; the DOS path that it starts is code page 437.
  directory = Utf8ToCp437(directory).value_or(directory);
  lookup.configPath = HostPath(directory + "\\CONFIG.RA", environment);
  RecordFile config;
  lookup.openError = config.OpenExisting(lookup.configPath, kConfigRaRecordSize);
  if (!lookup.found()) return lookup;
  std::array<std::uint8_t, kConfigRaRecordSize> record;
  config.Read(record);
  const std::size_t length =
      std::min<std::size_t>(record[kUserFileDirectoryOffset], kUserFileDirectoryLimit);
  const std::string_view stored(
      reinterpret_cast<const char*>(&record[kUserFileDirectoryOffset + 1]), length);
  userFileDirectory =
      IsRelativeDosPath(stored) ? directory + "\\" + std::string(stored) : std::string(stored);
  config.Close();
  return lookup;
}

std::string UserFilePath(const std::string& userFileDirectory, std::string_view name,
                         const EnvironmentLookup& environment) {
  std::string dosPath = userFileDirectory;
  dosPath += '\\';
  dosPath += name;
  return HostPath(dosPath, environment);
}

}  // namespace merlan
