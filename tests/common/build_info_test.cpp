#include "common/build_info.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/network_constants.h"
#include "common/scrambler.h"
#include "platform/random.h"

namespace merlan {
namespace {

// DD-MM-YYYY of the configured MM-DD-YYYY, by hand.
std::string DayFirstOf(const std::string& monthFirst) {
  return monthFirst.substr(3, 3) + monthFirst.substr(0, 3) + monthFirst.substr(6);
}

std::string StoredText(const BuildInfoBlock& block, std::size_t offset) {
  return std::string(block.begin() + offset + 1, block.begin() + offset + 1 + block[offset]);
}

TEST(CommonBuildInfo, DecodesToTheConfiguredValues) {
  const DecodedBuildInfo decoded = DecodeBuildInfo(BuildInfo());
  EXPECT_EQ(decoded.version, MERLAN_VERSION);
  EXPECT_EQ(UnscrambleText(decoded.scrambledDateText), DayFirstOf(MERLAN_BUILD_DATE));
  EXPECT_EQ(UnscrambleText(decoded.bannerLine), kBannerLine);
  EXPECT_EQ(BuildDateText(), MERLAN_BUILD_DATE);
}

TEST(CommonBuildInfo, DefaultBuildShowsItsDayFirstDate) {
  if (std::string(MERLAN_BUILD_DATE) != "12-22-2026") GTEST_SKIP() << "build date pinned";
  EXPECT_EQ(UnscrambleText(DecodeBuildInfo(BuildInfo()).scrambledDateText), "22-12-2026");
  // 12-22-2026 is date number 62022221 = 0x03B2624D, stored high byte first, each ror 3.
  const BuildInfoBlock& block = BuildInfo();
  EXPECT_EQ(block[0], RotateRight(0x03, 3));
  EXPECT_EQ(block[1], RotateRight(0xB2, 3));
  EXPECT_EQ(block[2], RotateRight(0x62, 3));
  EXPECT_EQ(block[3], RotateRight(0x4D, 3));
}

// The banner at offset 4 and the version at 260, each a length byte and the text scrambled
// with key 5: the key character 0x35 ror 1, then each character plus the key plus its
// place, rotated right by its place plus one.
TEST(CommonBuildInfo, TextsAreStoredScrambledAtTheirOffsets) {
  const BuildInfoBlock& block = BuildInfo();
  // "Me" and "m" of "Member database converter for the KORA network", 46 characters.
  const std::uint8_t banner[] = {47, 0x9A, 0xD4, 0x8D, 0x57};
  for (std::size_t i = 0; i < std::size(banner); ++i)
    EXPECT_EQ(block[4 + i], banner[i]) << "offset " << 4 + i;
  const std::size_t versionLength = std::string(MERLAN_VERSION).size() + 1;
  EXPECT_EQ(block[260], versionLength);
  EXPECT_EQ(block[261], 0x9A);
  EXPECT_EQ(UnscrambleText(StoredText(block, 260)), MERLAN_VERSION);
  // Nothing is left behind the version text.
  for (std::size_t i = 260 + 1 + versionLength; i < kBuildInfoSize; ++i)
    EXPECT_EQ(block[i], 0) << "offset " << i;
}

TEST(CommonBuildInfo, EachDecodingScramblesTheDateAfresh) {
  SeedRandom(271);
  std::set<std::string> forms;
  for (int i = 0; i < 20; ++i) {
    const DecodedBuildInfo decoded = DecodeBuildInfo(BuildInfo());
    EXPECT_EQ(UnscrambleText(decoded.scrambledDateText), DayFirstOf(MERLAN_BUILD_DATE));
    forms.insert(decoded.scrambledDateText);
  }
  EXPECT_GT(forms.size(), 1u);
}

TEST(CommonBuildInfo, DecodesAnyBlock) {
  BuildInfoBlock block{};
  // 01-15-2024 = 42025110 = 0x02814096.
  const std::uint8_t date[] = {0x40, 0x30, 0x08, 0xD2};
  std::copy(std::begin(date), std::end(date), block.begin());
  // The banner is handed back as stored, whatever its bytes.
  block[4] = 3;
  block[5] = 0x00;
  block[6] = 0xFF;
  block[7] = 'q';
  const std::string version = ScrambleTextWithKey("2.5b", 7);
  block[260] = static_cast<std::uint8_t>(version.size());
  std::copy(version.begin(), version.end(), block.begin() + 261);

  const DecodedBuildInfo decoded = DecodeBuildInfo(block);
  EXPECT_EQ(UnscrambleText(decoded.scrambledDateText), "15-01-2024");
  EXPECT_EQ(decoded.bannerLine, std::string("\x00\xFFq", 3));
  EXPECT_EQ(decoded.version, "2.5b");
}

}  // namespace
}  // namespace merlan
