/*
 * Checks how the user file directory is found: LocateRemoteAccess reads the RA variable, opens
 * CONFIG.RA there and takes two directories out of fixed fields, and UserFilePath turns the result
 * into a host path. A lookup that fails says where it searched and why, and leaves the caller's
 * directory alone, while a file too short for one record throws FatalError. The tests pass in
 * their own environment and write their own CONFIG.RA, so nothing depends on the machine's
 * variables.
 */
#include "common/remote_access_location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fatal_error.h"
#include "tests/support/site_fixture.h"

namespace merlan {
namespace {

using testing::SiteFixture;

class RemoteAccessLocationTest : public ::testing::Test {
 protected:
  EnvironmentLookup Environment(std::optional<std::string> ra) {
    // Captured by value, since the lookup is used after this function's argument is gone.
    return [ra](const std::string& name) -> std::optional<std::string> {
      if (name == "RA") return ra;
      return std::nullopt;
    };
  }
  SiteFixture site;
  // A marker that no case expects from a successful read, so a directory left untouched can be
  // told from one that was set.
  std::string directory = "unchanged";
};

// The stored DOS path comes back as it stands. Mapping the drive is left to UserFilePath.
TEST_F(RemoteAccessLocationTest, ReadsTheDirectoryFromConfigRa) {
  site.WriteConfigRa("C:\\RA\\USERS");
  ASSERT_TRUE(LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory).found());
  EXPECT_EQ(directory, "C:\\RA\\USERS");
}

TEST_F(RemoteAccessLocationTest, TheUserFileDirectoryIsReadFromItsOwnFieldAlone) {
  // The user file directory: 61 bytes at offset 995 (a length byte and at most 60
  // characters); no byte outside them changes it.
  constexpr std::size_t kOffset = 995, kWidth = 61;
  std::string text;
  // Sixty different characters, from "!" (33) to the backslash (92), so that a read shifted by
  // even one byte gives another text.
  for (std::size_t i = 0; i < kWidth - 1; ++i)
    text.push_back(static_cast<char>('!' + i));
  // Two fillers, because a stray byte read as 0x00 could go unnoticed where 0x7E would show, and
  // the other way round.
  for (const std::uint8_t outside : {0x00, 0x7E}) {
    SCOPED_TRACE(::testing::Message() << "bytes outside the field " << int{outside});
    // 6331 bytes are one whole record. A single byte less is fatal, as a later test shows.
    std::vector<std::uint8_t> record(6331, outside);
    record[kOffset] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), record.begin() + kOffset + 1);
    testing::WriteBytes(site.remoteAccessDirectory() + "/CONFIG.RA", record);
    directory = "unchanged";
    ASSERT_TRUE(LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory).found());
    // The text starts with "!", so it is relative and taken inside RA.
    EXPECT_EQ(directory, site.remoteAccessDirectory() + "\\" + text);
  }
}

TEST_F(RemoteAccessLocationTest, ReadsTheSystemDirectoryFromItsOwnField) {
  // The system directory: 61 bytes at offset 1056, right behind the user files' 61 at 995.
  std::vector<std::uint8_t> record(6331, 0x7E);
  const std::string users = "C:\\RA\\MSGBASE", system = "D:\\RA\\" + std::string(51, 'S');
  record[995] = static_cast<std::uint8_t>(users.size());
  std::copy(users.begin(), users.end(), record.begin() + 996);
  record[1056] = static_cast<std::uint8_t>(system.size() + 3);  // cut to 60
  std::copy(system.begin(), system.end(), record.begin() + 1057);
  testing::WriteBytes(site.remoteAccessDirectory() + "/CONFIG.RA", record);
  const auto lookup = LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory);
  ASSERT_TRUE(lookup.found());
  EXPECT_EQ(directory, users);
  // The text has 6 + 51 = 57 characters but the length byte says 60, so three filler bytes 0x7E,
  // which are "~", belong to the result. The length byte decides where the text ends.
  EXPECT_EQ(lookup.systemDirectory, system + "~~~");

  // A relative one is inside RA, as the user files' directory is.
  record[1056] = 4;
  // The rest of the former text still stands behind "NODE"; the length byte 4 keeps it out.
  std::copy_n("NODE", 4, record.begin() + 1057);
  testing::WriteBytes(site.remoteAccessDirectory() + "/CONFIG.RA", record);
  EXPECT_EQ(
      LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory).systemDirectory,
      site.remoteAccessDirectory() + "\\NODE");

  // Without CONFIG.RA there is none.
  std::filesystem::remove(site.remoteAccessDirectory() + "/CONFIG.RA");
  EXPECT_FALSE(
      LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory).systemDirectory);
}

TEST_F(RemoteAccessLocationTest, FindsConfigRaThroughTrailingAndRepeatedSeparators) {
  site.WriteConfigRa("\\D");
  ASSERT_TRUE(
      LocateRemoteAccess(Environment(site.remoteAccessDirectory() + "\\"), directory).found());
  EXPECT_EQ(directory, "\\D");
}

// After the rename only the small-letter name exists, so the file has to be found by comparing
// names without regard to case.
TEST_F(RemoteAccessLocationTest, FindsALowerCaseConfigRa) {
  site.WriteConfigRa("D");
  std::filesystem::rename(site.remoteAccessDirectory() + "/CONFIG.RA",
                          site.remoteAccessDirectory() + "/config.ra");
  EXPECT_TRUE(LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory).found());
}

TEST_F(RemoteAccessLocationTest, KeepsTheFirstSixtyCharacters) {
  // The slash and 59 letters fill the sixty places, and "bcd" falls away. The leading slash keeps
  // the path from being taken as relative, which would put the RA directory in front.
  site.WriteConfigRa("/" + std::string(59, 'a') + "bcd");
  ASSERT_TRUE(LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory).found());
  EXPECT_EQ(directory, "/" + std::string(59, 'a'));
}

TEST_F(RemoteAccessLocationTest, ARelativeDirectoryIsTakenInsideTheRemoteAccessDirectory) {
  const std::string ra = site.remoteAccessDirectory();
  const struct {
    std::string stored;
    std::optional<std::string> variable;  // RA
    std::string directory;
  } cases[] = {
      {"users", ra, ra + "\\users"},
      {"MSGBASE\\USERS\\", ra, ra + "\\MSGBASE\\USERS\\"},
      {"..\\users", ra, ra + "\\..\\users"},
      {"users", ra + "/", ra + "/\\users"},
      {"C:\\RA\\USERS", ra, "C:\\RA\\USERS"},
      {"c:users", ra, "c:users"},
      {"\\RA\\USERS", ra, "\\RA\\USERS"},
      {"/home/bbs/ra/users", ra, "/home/bbs/ra/users"},
      // Empty still means the root of the current drive, as it always did.
      {"", ra, ""},
  };
  for (const auto& c : cases) {
    site.WriteConfigRa(c.stored);
    // Reset for each row, so that a result left by the row before cannot pass for this one.
    directory = "unchanged";
    ASSERT_TRUE(LocateRemoteAccess(Environment(c.variable), directory).found()) << c.stored;
    EXPECT_EQ(directory, c.directory) << c.stored;
  }
}

TEST_F(RemoteAccessLocationTest, FailsWithoutChangingTheDirectory) {
  // The first call finds the directory but no CONFIG.RA in it; the second has no such directory
  // either.
  EXPECT_FALSE(LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory).found());
  EXPECT_FALSE(LocateRemoteAccess(Environment(site.root() + "/nowhere"), directory).found());
  EXPECT_EQ(directory, "unchanged");
}

TEST_F(RemoteAccessLocationTest, SaysWhereConfigRaWasLookedForAndWhy) {
  const auto lookup = LocateRemoteAccess(Environment(site.root() + "/nowhere"), directory);
  EXPECT_EQ(lookup.variable, site.root() + "/nowhere");
  EXPECT_EQ(lookup.configPath, site.root() + "/nowhere/CONFIG.RA");
  EXPECT_EQ(lookup.openError, ENOENT);

  // A directory takes the file's name here. It is found under its small-letter spelling, and the
  // error then tells that it cannot be read as a file, not that it is absent.
  std::filesystem::create_directory(site.remoteAccessDirectory() + "/config.ra");
  const auto directoryInItsPlace =
      LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory);
  EXPECT_EQ(directoryInItsPlace.configPath, site.remoteAccessDirectory() + "/config.ra");
  EXPECT_EQ(directoryInItsPlace.openError, EISDIR);

  // Without RA the root directory is where it is looked for.
  const auto unset = LocateRemoteAccess(Environment(std::nullopt), directory);
  EXPECT_FALSE(unset.variable.has_value());
  // The only slash is the first character, so the file is sought directly in the root. The
  // spelling of its name is left open.
  EXPECT_EQ(unset.configPath.rfind('/'), 0u) << unset.configPath;
}

TEST_F(RemoteAccessLocationTest, ConfigRaShorterThanOneRecordIsFatal) {
  testing::WriteBytes(site.remoteAccessDirectory() + "/CONFIG.RA", std::vector<std::uint8_t>(6330));
  // Caught by hand, not with EXPECT_THROW, so that the error code can be checked as well as the
  // type.
  try {
    LocateRemoteAccess(Environment(site.remoteAccessDirectory()), directory);
    FAIL() << "a short CONFIG.RA was read";
  } catch (const FatalError& failure) {
    EXPECT_EQ(failure.code(), kErrorReadPastEnd);
  }
}

TEST_F(RemoteAccessLocationTest, UserFilesAreFoundThroughTheDriveMapAndInAnyCase) {
  const std::string users = site.root() + "/dos-c/ra/users";
  std::filesystem::create_directories(users);
  // An empty file is enough, since only its name is looked up.
  testing::WriteBytes(users + "/usersidx.bbs", {});
  const EnvironmentLookup drives = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "MERLAN_DRIVE_C") return site.root() + "/dos-c";
    return std::nullopt;
  };
  // The directory is matched to its small-letter spelling even when the file is missing, so
  // "USERS.BBS" keeps its capitals behind a path in small letters. A trailing backslash does not
  // double the separator, and a host path passes through unmapped.
  const struct {
    std::string directory;
    const char* name;
    std::string path;
  } cases[] = {
      {"C:\\RA\\USERS", "USERSIDX.BBS", users + "/usersidx.bbs"},
      {"C:\\RA\\USERS\\", "USERSIDX.BBS", users + "/usersidx.bbs"},
      // A file that is not there keeps the spelling asked for.
      {"C:\\RA\\USERS", "USERS.BBS", users + "/USERS.BBS"},
      {users, "USERSIDX.BBS", users + "/usersidx.bbs"},
      // An empty directory means the root, as for the converter it always did.
      {"", "USERS.BBS", "/USERS.BBS"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UserFilePath(c.directory, c.name, drives), c.path) << c.directory;
}

}  // namespace
}  // namespace merlan
