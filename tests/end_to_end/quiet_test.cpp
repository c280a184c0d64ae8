// merlan --quiet as cron runs it: off a terminal only what needs reading, each line after
// the date and time; on a terminal the screen as always.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_terminal.h"

namespace merlan {
namespace {

using testing::RunProgram;
using testing::SiteFixture;

// A site whose user base is empty and whose member database holds two members, so that a plain run
// adds both. The clock stands at 04:15:30, and the stamps expected below stop at the minute.
class QuietRun : public ::testing::Test {
 protected:
  QuietRun() {
    std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
    environment["RA"] = site.remoteAccessDirectory();
    site.WriteAll(0);
    const std::int32_t future = DateTextToNumber("12-22-2027");
    // Written after WriteAll, which puts a member database of its own in the same place. Neither
    // name is in the empty base, so both actions, 2 and 1, end in a new user.
    site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, future, 2, {}},
                                              {"Bob Stone", 1002, 20, future, 1, {}}});
  }

  testing::ProgramResult Run(const std::vector<std::string>& arguments) {
    return RunProgram(site.programPath(), site.root(), environment, "2026-12-24 04:15:30",
                      arguments);
  }

  SiteFixture site;
  std::map<std::string, std::string> environment;
};

TEST_F(QuietRun, ACompletedRunPrintsItsSummaryAndStillLogsIt) {
  for (const char* option : {"--quiet", "-q"}) {
    // The pass before has added both members. Without an empty base they would not count as new in
    // the second pass, and without removing the log its old entry could satisfy the searches
    // below.
    site.WriteUserFiles(0);
    std::filesystem::remove(site.logPath());
    const auto result = Run({option});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output,
              "2026-12-24 04:15 2 New users were added to database.\n"
              "2026-12-24 04:15 0 Users were updated.\n"
              "2026-12-24 04:15 0 Users were moved to Basic Security.\n"
              "2026-12-24 04:15 0 Users were deleted.\n")
        << option;
    EXPECT_EQ(result.errors, "");
    // A user record is 1016 bytes, so two new users in an empty base make 2032.
    EXPECT_EQ(testing::ReadBytes(site.userFile("USERS.BBS")).size(), 2 * 1016u);
    const std::string log = testing::ReadText(site.logPath());
    EXPECT_NE(log.find("MERLAN started at Thursday, December 24th 2026, 04:15\r\n"),
              std::string::npos)
        << log;
    // The log is matched as raw bytes with CR LF line ends, while the printed summary ends its
    // lines in LF alone.
    EXPECT_NE(log.find("\xC3\xC4\xC4> 2 New users were added to database.\r\n"), std::string::npos);
  }
}

TEST_F(QuietRun, ARefusalPrintsItsLineAndItsDetailsAndChangesNothing) {
  std::filesystem::remove(site.userFile("LASTREAD.BBS"));
  // Taken after the removal, so that the missing LASTREAD.BBS belongs to the state that has to
  // stay.
  const auto before = site.Snapshot();
  const auto result = Run({"-q"});
  EXPECT_EQ(result.exitCode, 1);
  // Off a terminal with -q a long line is not folded: message and detail each stay on one line
  // behind one stamp, whatever the length of the path.
  EXPECT_EQ(result.output,
            "2026-12-24 04:15 ERROR: While trying opening one of Remote Access files, or MERLAN "
            "database file\n"
            "2026-12-24 04:15   LASTREAD.BBS: " +
                site.userFile("LASTREAD.BBS") + ": No such file or directory\n");
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(site.Snapshot(), before);
}

TEST_F(QuietRun, AnErrorAfterTheMergeFollowsTheSummary) {
  // This directory is never made. The log fails to open after the merge, so the summary comes
  // first and the exit status is still 1.
  site.settings.LogPath.Assign(site.root() + "/nolog");
  site.WriteSettings();
  const auto result = Run({"--quiet"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(
      result.output,
      "2026-12-24 04:15 2 New users were added to database.\n"
      "2026-12-24 04:15 0 Users were updated.\n"
      "2026-12-24 04:15 0 Users were moved to Basic Security.\n"
      "2026-12-24 04:15 0 Users were deleted.\n"
      "2026-12-24 04:15 ERROR: LOG path does not exist\n"
      "2026-12-24 04:15   MERLAN.LOG: " +
          site.root() +
          "/nolog/MERLAN.LOG: No such file or directory\n"
          "2026-12-24 04:15   The merge was done; only its entry in MERLAN.LOG is missing.\n");
}

TEST_F(QuietRun, ALogOnAnUnmappedDriveNamesTheVariableThatMapsIt) {
  // The environment holds no MERLAN_DRIVE_L, so the drive letter is dropped and the backslashes
  // turn into slashes: the path tried is /MERLAN-TEST-LOG/MERLAN.LOG. The host must have no such
  // directory.
  site.settings.LogPath.Assign("L:\\MERLAN-TEST-LOG");
  site.WriteSettings();
  const auto result = Run({"--quiet"});
  EXPECT_EQ(result.exitCode, 1);
  const auto lines = testing::Lines(result.output);
  // The comparison steps back four lines from the end, which needs at least four to be there.
  ASSERT_GE(lines.size(), 4u) << result.output;
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 4, lines.end()),
      (std::vector<std::string>{
          "2026-12-24 04:15 ERROR: LOG path does not exist",
          "2026-12-24 04:15   MERLAN.LOG: /MERLAN-TEST-LOG/MERLAN.LOG: No such file or "
          "directory",
          "2026-12-24 04:15   L: is not mapped; set MERLAN_DRIVE_L to its directory",
          "2026-12-24 04:15   The merge was done; only its entry in MERLAN.LOG is missing."}));
}

TEST_F(QuietRun, AFatalErrorIsStampedOnStandardError) {
  // Half of the 128 bytes that the settings take; the read runs past the end before any member is
  // looked at.
  testing::WriteBytes(site.settingsPath(), std::vector<std::uint8_t>(64));
  const auto result = Run({"-q"});
  EXPECT_EQ(result.exitCode, 100);
  EXPECT_EQ(result.output, "");
  // Both lines carry the stamp, the runtime error and the advice below it, and standard output
  // stays empty.
  EXPECT_EQ(result.errors, "2026-12-24 04:15 Runtime error 100: read past the end of " +
                               site.settingsPath() +
                               "\n2026-12-24 04:15 MERLAN.CFG is 64 bytes; the settings are 128 "
                               "bytes: make the settings with merlancfg\n");
}

TEST_F(QuietRun, ADryRunListsWhatItWouldChangeStampedAfterTheSummary) {
  const auto before = site.Snapshot();
  const auto result = Run({"-q", "-n"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(site.Snapshot(), before);
  // The last line of the summary marks where the listing of the dry run begins.
  const std::string summary = "2026-12-24 04:15 0 Users were deleted.\n";
  const std::size_t end = result.output.find(summary);
  ASSERT_NE(end, std::string::npos) << result.output;
  const std::string listing = result.output.substr(end + summary.size());
  ASSERT_FALSE(listing.empty());
  std::size_t lines = 0;
  // The stamp with its blank is 10 + 1 + 5 + 1 = 17 characters. Each step goes to the character
  // after the next newline, so the newline that ends the listing brings `at` to its size and stops
  // the loop.
  for (std::size_t at = 0; at < listing.size(); at = listing.find('\n', at) + 1, ++lines)
    EXPECT_EQ(listing.compare(at, 17, "2026-12-24 04:15 "), 0) << listing;
  EXPECT_GE(lines, 3u) << listing;
}

// On a terminal the option changes nothing: the screen is drawn in place, and no line is
// stamped.
TEST_F(QuietRun, OnATerminalTheScreenIsDrawnAsAlways) {
  if (!testing::TmuxTerminal::Available()) GTEST_SKIP() << "tmux is not installed";
  // The environment is emptied as for cron, but PATH is kept because the shell finds faketime
  // through it.
  const std::string command =
      "cd " + testing::ShellQuote(site.root()) +
      " && env -i PATH=" + testing::ShellQuote(std::getenv("PATH") ? std::getenv("PATH") : "/bin") +
      // A sanitized converter must not mind faketime's library loaded before it.
      " ASAN_OPTIONS=verify_asan_link_order=0 RA=" +
      testing::ShellQuote(site.remoteAccessDirectory()) + " faketime '2026-12-24 04:15:30' " +
      testing::ShellQuote(site.programPath()) + " -q";
  const testing::TempDir terminalDirectory;
  // The screen comes back as rows of an 80 by 30 terminal, so whole lines can be looked up as
  // elements of it.
  const auto screen = testing::ScreenLeftBy(terminalDirectory.path().string(), command, 80, 30);
  ASSERT_TRUE(screen);
  const std::string text = testing::Joined(*screen);
  EXPECT_NE(text.find("Site #7"), std::string::npos) << text;
  EXPECT_NE(text.find("Convering"), std::string::npos) << text;
  EXPECT_NE(std::find(screen->begin(), screen->end(), "2 New users were added to database."),
            screen->end())
      << text;
  // The command runs inside the terminal, so its exit status is read from a row of the screen and
  // not from a ProgramResult.
  EXPECT_NE(std::find(screen->begin(), screen->end(), "[exit 0]"), screen->end()) << text;
  EXPECT_EQ(text.find("2026-12-24 04:15 "), std::string::npos) << text;
}

}  // namespace
}  // namespace merlan
