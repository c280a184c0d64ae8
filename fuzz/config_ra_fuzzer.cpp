// The CONFIG.RA reader. The input is the file: locating Remote Access must give the text
// at offset 995 cut to 60 characters, behind the RA directory when it is relative, or end
// with the fatal read error when the file is shorter than one record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/remote_access_location.h"
#include "fuzz/fuzz_check.h"
#include "platform/fatal_error.h"
#include "tests/support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace merlan;
  static const testing::TempDir dir;  // removed at exit
  testing::WriteBytes(dir / "CONFIG.RA", std::vector<std::uint8_t>(data, data + size));
  const EnvironmentLookup environment = [](const std::string& name) -> std::optional<std::string> {
    if (name == kRemoteAccessVariable) return dir.path().string();
    return std::nullopt;
  };

  std::string directory = "unchanged";
  try {
    fuzzing::Require(LocateRemoteAccess(environment, directory).found(), "CONFIG.RA was not found");
  } catch (const FatalError& error) {
    fuzzing::Require(size < kConfigRaRecordSize && error.code() == kErrorReadPastEnd,
                     "reading CONFIG.RA failed: " + error.Report());
    return 0;
  }
  fuzzing::Require(size >= kConfigRaRecordSize, "a short CONFIG.RA was read as a whole record");
  const std::size_t length =
      std::min<std::size_t>(data[kUserFileDirectoryOffset], kUserFileDirectoryLimit);
  const std::string stored(reinterpret_cast<const char*>(data + kUserFileDirectoryOffset + 1),
                           length);
  const std::string expected =
      IsRelativeDosPath(stored) ? dir.path().string() + "\\" + stored : stored;
  fuzzing::Require(directory == expected, "the directory text is not the one at offset 995");
  return 0;
}
