#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace merlan {

inline constexpr std::size_t kBuildInfoSize = 271;
using BuildInfoBlock = std::array<std::uint8_t, kBuildInfoSize>;

// The program's constant block: build date (scrambled number), banner line and version
// (scrambled texts), made when the program is built.
const BuildInfoBlock& BuildInfo();

struct DecodedBuildInfo {
  std::string scrambledDateText;  // the build date, DD-MM-YYYY
  std::string bannerLine;         // scrambled
  std::string version;            // plain
};

DecodedBuildInfo DecodeBuildInfo(std::span<const std::uint8_t, kBuildInfoSize> block);

// The build date as MM-DD-YYYY: what member databases for this build carry.
std::string BuildDateText();

}  // namespace merlan
