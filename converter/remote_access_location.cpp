/*
 * Finds where Remote Access keeps its user files by taking one length-prefixed path out of its
 * configuration record.
 */
#include "converter/remote_access_location.h"

#include <algorithm>
#include <array>

#include "platform/code_page_437.h"
#include "platform/record_file.h"

namespace merlan {

bool LocateRemoteAccess(const EnvironmentLookup& environment, std::string& userFileDirectory) {
  // An unset variable counts as empty text, so the path tried is then \CONFIG.RA.
  std::string directory = environment(kRemoteAccessVariable).value_or("");
  // The variable is host text; the DOS path that it starts is code page 437.
  directory = Utf8ToCp437(directory).value_or(directory);
  RecordFile config;
  if (config.OpenExisting(HostPath(directory + "\\CONFIG.RA", environment), kConfigRaRecordSize) !=
      0) {
    return false;
  }
  std::array<std::uint8_t, kConfigRaRecordSize> record;
  config.Read(record);
  // A length byte of 200 is cut to 60, which keeps the text within its field.
  const std::size_t length =
      std::min<std::size_t>(record[kUserFileDirectoryOffset], kUserFileDirectoryLimit);
  const std::string_view stored(
      reinterpret_cast<const char*>(&record[kUserFileDirectoryOffset + 1]), length);
  userFileDirectory =
      IsRelativeDosPath(stored) ? directory + "\\" + std::string(stored) : std::string(stored);
  config.Close();
  return true;
}

}  // namespace merlan
