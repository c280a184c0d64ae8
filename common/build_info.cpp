/*
 * Builds a constant block at compile time that holds the build date as a scrambled number and the
 * banner and version as scrambled texts, and decodes such blocks again. The build's macros are
 * checked by static assertions before MakeBuildInfo lays the three parts out at fixed offsets.
 * Readers go through the block, not the macros: BuildDateText takes the date from it, and
 * DecodeBuildInfo accepts any block of the same size and layout.
 */
#include "common/build_info.h"

#include <algorithm>
#include <string_view>

#include "common/date_text.h"
#include "common/network_constants.h"
#include "common/scrambler.h"
#include "common/short_text.h"

namespace merlan {
namespace {

constexpr std::string_view kBuildDate = MERLAN_BUILD_DATE;
constexpr std::string_view kVersion = MERLAN_VERSION;

constexpr std::size_t kDateOffset = 0;
constexpr std::size_t kBannerOffset = 4;
constexpr std::size_t kVersionOffset = 260;
using BannerText = ShortText<255>;
using VersionText = ShortText<10>;
// The two assertions tie the offsets to the stored sizes: 4 + 256 = 260 for the banner, and the
// version has to end exactly where the block does. Changing a capacity therefore means moving the
// offsets too.
static_assert(kBannerOffset + BannerText::kStoredSize == kVersionOffset);
static_assert(kVersionOffset + VersionText::kStoredSize == kBuildInfoSize);

// The block is constant data, so its texts carry one fixed key.
constexpr int kBuildInfoKey = 5;

constexpr bool IsDigit(char character) {
  return character >= '0' && character <= '9';
}
constexpr int TwoDigits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

constexpr bool IsDateText(std::string_view text) {
  // The length is tested first, since the indexing after it relies on ten characters.
  if (text.size() != 10 || text[2] != '-' || text[5] != '-') return false;
  for (const std::size_t at : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (!IsDigit(text[at])) return false;
  }
  const int month = TwoDigits(text, 0);
  const int day = TwoDigits(text, 3);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

static_assert(IsDateText(kBuildDate), "MERLAN_BUILD_DATE must be a date MM-DD-YYYY");
// The extra one is the key character, which takes up a place in the text: a capacity of 10 leaves
// 9 for the version itself.
static_assert(kVersion.size() + 1 <= VersionText::kCapacity,
              "MERLAN_VERSION must fit a scrambled 10-character text");
static_assert(std::string_view(kBannerLine).size() + 1 <= BannerText::kCapacity);

// The digits of MM-DD-YYYY, the first one least significant.
constexpr std::uint32_t DateNumberOf(std::string_view text) {
  std::uint32_t number = 0;
  std::uint32_t scale = 1;
  for (const char character : text) {
    if (character == '-') continue;
    // For 12-31-2030 the digits 1, 2, 3, 1, 2, 0, 3, 0 give 1 + 20 + 300 + 1000 + 20000 + 3000000
    // = 3021321. Eight digits stay below 100,000,000 and fit in 32 bits.
    number += static_cast<std::uint32_t>(character - '0') * scale;
    scale *= 10;
  }
  return number;
}

// A scrambled text as a length byte and its characters: the key character first, each
// character rotated right by its position.
constexpr void PutScrambledText(BuildInfoBlock& block, std::size_t offset, std::string_view plain) {
  const auto key = static_cast<unsigned>(kBuildInfoKey);
  block[offset] = static_cast<std::uint8_t>(plain.size() + 1);
  block[offset + 1] = RotateRight(static_cast<std::uint8_t>(key + kScrambleCharacterOffset), 1);
  for (std::size_t i = 1; i <= plain.size(); ++i) {
    const auto code = static_cast<unsigned>(static_cast<std::uint8_t>(plain[i - 1]));
    // With key 5, a leading "1" (49) becomes 49 + 5 + 1 = 55, or 0x37, and rotated right by 2 it
    // is stored as 0xCD. The cast drops any carry above 255. UnscrambleText has to undo exactly
    // this, as DecodeBuildInfo reads the version with it.
    block[offset + 1 + i] =
        RotateRight(static_cast<std::uint8_t>(code + key + i), static_cast<int>(i + 1));
  }
}

constexpr BuildInfoBlock MakeBuildInfo() {
  // Zeroed first, so the places behind a text shorter than its capacity have a defined value.
  BuildInfoBlock block{};
  const auto date = EncodeScrambledNumber<4>(DateNumberOf(kBuildDate));
  std::copy(date.begin(), date.end(), block.begin() + kDateOffset);
  PutScrambledText(block, kBannerOffset, kBannerLine);
  PutScrambledText(block, kVersionOffset, kVersion);
  return block;
}

// As a constexpr variable it is worked out by the compiler, so a write outside the block would
// stop the build.
constexpr BuildInfoBlock kBuildInfo = MakeBuildInfo();

std::int32_t StoredDateNumber(std::span<const std::uint8_t, kBuildInfoSize> block) {
  return DecodeScrambledNumber(block.subspan<kDateOffset, 4>());
}

}  // namespace

const BuildInfoBlock& BuildInfo() {
  return kBuildInfo;
}

DecodedBuildInfo DecodeBuildInfo(std::span<const std::uint8_t, kBuildInfoSize> block) {
  BannerText banner;
  banner.Load(block.subspan<kBannerOffset, BannerText::kStoredSize>());
  VersionText version;
  version.Load(block.subspan<kVersionOffset, VersionText::kStoredSize>());
  DecodedBuildInfo decoded;
  // Day and month change places while the date is plain text; only then is it scrambled.
  decoded.scrambledDateText = ScrambleText(SwapDayMonth(DateNumberToText(StoredDateNumber(block))));
  // The banner is handed on as stored, still scrambled, whereas the version is returned in plain
  // text.
  decoded.bannerLine = banner.str();
  decoded.version = UnscrambleText(version.view());
  return decoded;
}

std::string BuildDateText() {
  return DateNumberToText(StoredDateNumber(BuildInfo()));
}

}  // namespace merlan
