#pragma once

#include <cstdint>

// Fixed values of the KORA network's scheme. Everything that reads or writes member
// databases (the programs, the tests, the tools) takes them from here.
namespace merlan {

// Added to the random key to form the first character of a scrambled text.
inline constexpr std::uint8_t kScrambleCharacterOffset = 0x30;
// Bit rotation of every byte of a scrambled number.
inline constexpr int kNumberRotation = 3;

// Kind tag of member databases and of the settings file's signature.
inline constexpr const char* kKindTag = "S/W";

inline constexpr const char* kBannerLine = "Member database converter for the KORA network";

inline constexpr int kFirstSite = 1;
inline constexpr int kLastSite = 80;

constexpr bool IsKnownSite(int siteNumber) {
  return siteNumber >= kFirstSite && siteNumber <= kLastSite;
}

// Password addend of a site, 1 to 80: the signed 32-bit value of site * 2654435761.
constexpr std::int32_t SiteAddendOf(int site) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(site) * 2654435761u);
}

}  // namespace merlan
