/*
 * Checks how HostPath turns a DOS path into a host path with the help of MERLAN_DRIVE_ variables.
 * EnvironmentOf stands in for the process environment and records each name asked for, so the test
 * can check the lookups as well as the resulting paths.
 */
#include "common/drive_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::TempDir;

// An environment holding just the given variables, noting each name looked up.
EnvironmentLookup EnvironmentOf(std::map<std::string, std::string> variables,
                                std::vector<std::string>& asked) {
  // The variables move into the lookup, but the list is held by reference and must outlive the
  // lookup and its copies.
  return [variables = std::move(variables),
          &asked](const std::string& name) -> std::optional<std::string> {
    // Noted before the search, so that an unset variable such as MERLAN_DRIVE_D is listed too.
    asked.push_back(name);
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(DriveMap, MerlanDriveVariablesMapTheDrivesInEitherCase) {
  const TempDir drive;
  std::filesystem::create_directories(drive / "ra");
  const std::string root = drive.path().string();
  std::vector<std::string> asked;
  const EnvironmentLookup environment = EnvironmentOf({{"MERLAN_DRIVE_C", root}}, asked);
  // The directory on disk is "ra", so "RA" has to be matched without regard to case. The small
  // drive letter still asks for MERLAN_DRIVE_C.
  EXPECT_EQ(HostPath("c:\\RA", environment), root + "/ra");
  EXPECT_EQ(HostPath("C:\\RA", DrivesOf(environment)), root + "/ra");
  // With no variable for D the drive is dropped and the path starts at the host's root.
  EXPECT_EQ(HostPath("D:\\RA", environment), "/RA");
  EXPECT_EQ(asked,
            (std::vector<std::string>{"MERLAN_DRIVE_C", "MERLAN_DRIVE_C", "MERLAN_DRIVE_D"}));
  // A path without a drive asks for none.
  asked.clear();
  EXPECT_EQ(HostPath("\\RA", environment), "/RA");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(HostPath("C:\\RA", EnvironmentLookup()), "/RA");
}

}  // namespace
}  // namespace merlan
