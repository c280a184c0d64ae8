/*
 * Runs a copy of the built converter in its own site directory and checks which settings file it
 * reads and where the paths in those settings lead. The fixture keeps three places apart: the
 * program's directory, the current directory of the run and a directory named only through
 * MERLAN_CFG. A test arranges files and environment, calls Run(), then judges the exit code, the
 * transcript and the files left behind. The site number in the transcript tells which settings
 * file was used.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_text.h"
#include "tests/support/site_fixture.h"

namespace merlan {
namespace {

using testing::RunProgram;
using testing::SiteFixture;

// A line as the 80-column screen's transcript shows it: a longer one goes on in the next row.
std::string Wrapped(const std::string& line) {
  std::string rows;
  // Each row gets its own line feed, the last one too, so the result can be compared with the very
  // end of a transcript.
  for (const std::string& row : testing::DetailRows(line))
    rows += row + "\n";
  return rows;
}

// Skips line feeds at the end, so "a\nb\n" gives "b": end is 2, the line feed before it is at 1,
// and one character is taken from 2. Empty text, or text of line feeds alone, gives an empty
// string.
std::string LastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class SettingsLocation : public ::testing::Test {
 protected:
  SettingsLocation() {
    std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
    // Both directories must exist before a test starts: WriteSettingsAt() renames into them, which
    // creates no directory, and Run() starts the program in the second.
    std::filesystem::create_directories(site.root() + "/etc");
    std::filesystem::create_directories(workDirectory());
    site.WriteAll(0);
    site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, kFuture, 2, {}}});
    environment["RA"] = site.remoteAccessDirectory();
  }

  std::string workDirectory() const { return site.root() + "/work"; }
  std::string namedSettings() const { return site.root() + "/etc/merlan.cfg"; }

  // The settings with another site number, written to `path`.
  void WriteSettingsAt(const std::string& path, int siteNumber) {
    site.settings.SiteNumber = static_cast<std::int16_t>(siteNumber);
    site.WriteSettings();
    // The settings are first written beside the program and then moved, so with another `path`
    // none remain beside it. A file already at `path` is replaced.
    if (path != site.settingsPath()) std::filesystem::rename(site.settingsPath(), path);
  }

  testing::ProgramResult Run() {
    return RunProgram(site.programPath(), workDirectory(), environment);
  }

  static inline const std::int32_t kFuture = DateTextToNumber("12-22-2027");
  SiteFixture site;
  std::map<std::string, std::string> environment;
};

// A MERLAN_CFG that is not empty decides alone: when its file is missing the run is refused, with
// no falling back to the settings beside the program.
TEST_F(SettingsLocation, MerlanCfgNamesTheSettingsFileOfTheConverter) {
  const struct {
    const char* about;
    std::function<void()> arrange;
    int exitCode;
    std::string lastLine;
    std::string detail = {};  // the line below a refusal that says what was wrong
  } cases[] = {
      {"named file, none beside the program",
       [&] {
         std::filesystem::remove(site.settingsPath());
         WriteSettingsAt(namedSettings(), 9);
         environment["MERLAN_CFG"] = namedSettings();
       },
       0, "0 Users were deleted."},
      {"named file wins over the one beside the program",
       [&] {
         // The order matters: each call writes beside the program first, so the named file has to
         // be moved away before the second file is put there. Site 0 in that one would show if it
         // were read.
         WriteSettingsAt(namedSettings(), 9);
         WriteSettingsAt(site.settingsPath(), 0);
         environment["MERLAN_CFG"] = namedSettings();
       },
       0, "0 Users were deleted."},
      {"named file missing, though one is beside the program",
       [&] {
         WriteSettingsAt(site.settingsPath(), 9);
         std::filesystem::remove(namedSettings());
         environment["MERLAN_CFG"] = namedSettings();
       },
       1, "ERROR: Can not find MERLAN.CFG",
       "  MERLAN.CFG: " + namedSettings() + ", named by MERLAN_CFG: No such file or directory"},
      {"named relative to the current directory",
       [&] {
         WriteSettingsAt(workDirectory() + "/settings.cfg", 9);
         environment["MERLAN_CFG"] = "settings.cfg";
       },
       0, "0 Users were deleted."},
      {"empty: the one beside the program",
       [&] {
         std::filesystem::remove(namedSettings());
         WriteSettingsAt(site.settingsPath(), 9);
         environment["MERLAN_CFG"] = "";
       },
       0, "0 Users were deleted."},
  };
  // The cases share one site and one environment, so files and MERLAN_CFG carry over from case to
  // case; each arrangement has to undo what would disturb it.
  for (const auto& c : cases) {
    // Fresh user files let each successful case add its one member as new again.
    site.WriteUserFiles(0);
    c.arrange();
    const auto result = Run();
    EXPECT_EQ(result.exitCode, c.exitCode) << c.about << ": " << result.output << result.errors;
    if (c.detail.empty()) {
      EXPECT_EQ(LastLine(result.output), c.lastLine) << c.about;
    } else {
      // The refusal is followed by its detail, which may take several rows, so the last line alone
      // would not do here.
      EXPECT_TRUE(result.output.ends_with(c.lastLine + "\n" + Wrapped(c.detail)))
          << c.about << ": " << result.output;
    }
    if (c.exitCode == 0) {
      EXPECT_NE(result.output.find("Site #9"), std::string::npos) << c.about;
      EXPECT_NE(result.output.find("1 New users were added to database."), std::string::npos)
          << c.about;
    }
  }
}

TEST_F(SettingsLocation, RelativeUserFilesAreInsideRaAndEmptyPathsInTheCurrentDirectory) {
  // As the demo has it: CONFIG.RA names "users", MERLAN.CFG names no directory at all.
  site.WriteConfigRa("users");
  site.settings.KoraDatabasePath.Assign("");
  site.settings.LogPath.Assign("");
  // Writes out the settings as they stand, so the paths have to be emptied before this call.
  WriteSettingsAt(namedSettings(), 7);
  environment["MERLAN_CFG"] = namedSettings();
  // With no directory in the settings, the member database is looked for under this name in the
  // current directory.
  std::filesystem::rename(site.memberDatabasePath(), workDirectory() + "/USERS.KRA");

  const auto result = Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_NE(result.output.find("1 New users were added to database."), std::string::npos)
      << result.output;
  // One user makes one record of 1016 bytes here and one index entry of 8 bytes below.
  EXPECT_EQ(testing::ReadBytes(site.userFile("USERS.BBS")).size(), 1016u);
  EXPECT_EQ(testing::ReadBytes(site.userFile("USERSIDX.BBS")).size(), 8u);
  EXPECT_TRUE(std::filesystem::exists(workDirectory() + "/MERLAN.LOG"));
  EXPECT_FALSE(std::filesystem::exists(site.logPath()));
  // "users" must be taken from the RA directory; taken from the current directory, it would have
  // appeared here.
  EXPECT_FALSE(std::filesystem::exists(workDirectory() + "/users"));
}

}  // namespace
}  // namespace merlan
