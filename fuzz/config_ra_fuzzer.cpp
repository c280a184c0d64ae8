// The CONFIG.RA reader. The input is the file: locating Remote Access must give the texts
// at offsets 995 and 1056 cut to 60 characters, behind the RA directory when relative, or
// end with the fatal read error when the file is shorter than one record.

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
  RemoteAccessLookup lookup;
  try {
    lookup = LocateRemoteAccess(environment, directory);
    fuzzing::Require(lookup.found(), "CONFIG.RA was not found");
  } catch (const FatalError& error) {
    fuzzing::Require(size < kConfigRaRecordSize && error.code() == kErrorReadPastEnd,
                     "reading CONFIG.RA failed: " + error.Report());
    return 0;
  }
  fuzzing::Require(size >= kConfigRaRecordSize, "a short CONFIG.RA was read as a whole record");
  const auto expected = [&](std::size_t offset) {
    const std::size_t length = std::min<std::size_t>(data[offset], 60);
    const std::string stored(reinterpret_cast<const char*>(data + offset + 1), length);
    return IsRelativeDosPath(stored) ? dir.path().string() + "\\" + stored : stored;
  };
  fuzzing::Require(directory == expected(kUserFileDirectoryOffset),
                   "the directory text is not the one at offset 995");
  fuzzing::Require(lookup.systemDirectory == expected(kSystemDirectoryOffset),
                   "the system directory is not the text at offset 1056");
  return 0;
}
