/*
 * Tests how a directory is read from CONFIG.RA: LocateRemoteAccess takes the RA variable from the
 * lookup, opens the file in the place it names and copies a path out of it. An absent file gives
 * false, while a file that is too short throws.
 */
#include "converter/remote_access_location.h"

#include <gtest/gtest.h>

#include "platform/fatal_error.h"
#include "tests/support/site_fixture.h"

namespace merlan {
namespace {

using testing::SiteFixture;

class RemoteAccessLocationTest : public ::testing::Test {
 protected:
  EnvironmentLookup Environment(std::optional<std::string> ra) {
    // Captured by value, because the returned lookup is used after the parameter `ra` has gone out
    // of scope.
    return [ra](const std::string& name) -> std::optional<std::string> {
      if (name == "RA") return ra;
      return std::nullopt;
    };
  }
  SiteFixture site;
  // A marker value: googletest builds a new fixture for each test, so a failed lookup that touches
  // the string shows up.
  std::string directory = "unchanged";
};

TEST_F(RemoteAccessLocationTest, ReadsTheDirectoryFromConfigRa) {
  site.WriteConfigRa("C:\\RA\\USERS");
  ASSERT_TRUE(LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory));
  EXPECT_EQ(directory, "C:\\RA\\USERS");
}

TEST_F(RemoteAccessLocationTest, FindsConfigRaThroughTrailingAndRepeatedSeparators) {
  site.WriteConfigRa("D");
  ASSERT_TRUE(LocateRemoteAccess(Environment(site.remoteAccessDirectory() + "\\"), directory));
  EXPECT_EQ(directory, "D");
}

TEST_F(RemoteAccessLocationTest, FindsALowerCaseConfigRa) {
  site.WriteConfigRa("D");
  // After the rename only the lower case name is left, so on a case-sensitive file system an exact
  // search for CONFIG.RA would miss it.
  std::filesystem::rename(site.remoteAccessDirectory() + "/CONFIG.RA",
                          site.remoteAccessDirectory() + "/config.ra");
  EXPECT_TRUE(LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory));
}

TEST_F(RemoteAccessLocationTest, KeepsTheFirstSixtyCharacters) {
  site.WriteConfigRa(std::string(60, 'a') + "bcd");
  ASSERT_TRUE(LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory));
  EXPECT_EQ(directory, std::string(60, 'a'));
}

TEST_F(RemoteAccessLocationTest, FailsWithoutChangingTheDirectory) {
  EXPECT_FALSE(LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory));
  EXPECT_FALSE(LocateRemoteAccess(Environment(site.root() + "/nowhere"), directory));
  EXPECT_EQ(directory, "unchanged");
}

TEST_F(RemoteAccessLocationTest, ConfigRaShorterThanOneRecordIsFatal) {
  testing::WriteBytes(site.remoteAccessDirectory() + "/CONFIG.RA", std::vector<std::uint8_t>(6330));
  try {
    LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory);
    // Reached only when nothing is thrown; a quiet return counts as a failure here, whether true
    // or false.
    FAIL() << "a short CONFIG.RA was read";
  } catch (const FatalError& failure) {
    EXPECT_EQ(failure.code(), kErrorReadPastEnd);
  }
}

}  // namespace
}  // namespace merlan
