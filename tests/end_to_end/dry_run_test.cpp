// The converter's dry run, on the real binary: the same screen and counters as the run
// that follows it, the listing of its changes, and not a byte changed in the tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "tests/support/held_run_lock.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_terminal.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using testing::ProgramResult;
using testing::SiteFixture;

using testing::Lines;

class DryRun : public ::testing::Test {
 protected:
  DryRun() {
    std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
    environment["RA"] = site.remoteAccessDirectory();
    site.settings.BasicSecurity = 5;
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    // Every kind of change; a user changed twice, and a new user found again.
    const std::int32_t future = DateTextToNumber("12-31-2027");
    testing::WriteEveryKindOfChange(
        site, {{"Ann Lee", 1001, 30, future, 5, {}}, {"EVE NORTH", 1004, 20, future, 2, {}}});
  }

  // Run from a working directory of its own, so that capturing the output touches
  // nothing in the site's tree.
  ProgramResult Run(const std::vector<std::string>& arguments) {
    return testing::RunProgram(site.programPath(), workingDirectory.path().string(), environment,
                               "2026-12-22 10:30:00", arguments);
  }

  SiteFixture site;
  testing::TempDir workingDirectory;
  std::map<std::string, std::string> environment;
};

const std::vector<std::string> kSummary = {
    "2 New users were added to database.",
    "3 Users were updated.",
    "2 Users were moved to Basic Security.",
    "2 Users were deleted.",
};

TEST_F(DryRun, ChangesNotAByteAndCountsAsTheRealRunThatFollows) {
  const std::vector<std::string> listing = {
      "Dry run: nothing was written. A real run would change these users:",
      "Position  Name                                 Security       Change",
      "       1  Ann Lee                                 20 \u2192 30     refreshed, deleted; "
      "password changes",
      "       2  Bob Stone                               20 \u2192 25     reset; password changes",
      "       3  Carl Moss                               40 \u2192 5      moved to basic security",
      "       4  Dora Vale                               40 \u2192 5      moved to basic "
      "security, deleted",
      // Her second record refreshes her to what she holds already: counted, not listed.
      "       6  Eve North                                - \u2192 20     created; password "
      "changes",
      "       7  Finn Gray                                - \u2192 20     created; password "
      "changes",
  };
  for (const char* option : {"--dry-run", "-n"}) {
    SCOPED_TRACE(option);
    const auto before = testing::TreeSnapshot(site.root());
    const ProgramResult dry = Run({option});
    EXPECT_EQ(dry.exitCode, 0) << dry.errors;
    EXPECT_EQ(dry.errors, "");
    EXPECT_EQ(testing::TreeSnapshot(site.root()), before);
    EXPECT_FALSE(std::filesystem::exists(site.logPath()));

    // The screen as a real run leaves it, then the listing.
    const std::vector<std::string> lines = Lines(dry.output);
    ASSERT_GE(lines.size(), 4 + listing.size());
    const auto listed = lines.end() - static_cast<std::ptrdiff_t>(listing.size());
    EXPECT_EQ(std::vector<std::string>(listed - 4, listed), kSummary);
    EXPECT_EQ(std::vector<std::string>(listed, lines.end()), listing);
    // Off a terminal the bytes are the point: not one control sequence is written.
    EXPECT_EQ(dry.output.find('\x1b'), std::string::npos);
  }

  const ProgramResult real = Run({});
  EXPECT_EQ(real.exitCode, 0) << real.errors;
  const std::vector<std::string> lines = Lines(real.output);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), kSummary);
  const auto users = testing::ReadBytes(site.userFile("USERS.BBS"));
  ASSERT_EQ(users.size(), 7 * 1016u);
  // The levels the listing promised, at the positions it named.
  const std::pair<std::size_t, std::uint16_t> levels[] = {{1, 30}, {2, 25}, {3, 5},
                                                          {4, 5},  {6, 20}, {7, 20}};
  for (const auto& [position, level] : levels) {
    const std::size_t at = (position - 1) * 1016 + 450;
    EXPECT_EQ(users[at] | users[at + 1] << 8, level) << position;
  }
}

TEST_F(DryRun, WithNothingToChangeSaysSo) {
  site.WriteMembers(std::vector<KoraMember>{});
  const auto before = testing::TreeSnapshot(site.root());
  const ProgramResult dry = Run({"--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.errors;
  EXPECT_EQ(Lines(dry.output).back(),
            "Dry run: nothing was written. A real run would change no user.");
  EXPECT_EQ(testing::TreeSnapshot(site.root()), before);
}

TEST_F(DryRun, ARefusedDryRunEndsAsTheRealRunWouldAndListsNothing) {
  // USERS.BBS one user longer than its index.
  auto index = testing::ReadBytes(site.userFile("USERSIDX.BBS"));
  index.resize(index.size() - 8);
  testing::WriteBytes(site.userFile("USERSIDX.BBS"), index);
  // The lock file an earlier run left, which the real run would make otherwise.
  testing::WriteBytes(site.userFile("MERLAN.LCK"), {});
  const auto before = testing::TreeSnapshot(site.root());
  const ProgramResult dry = Run({"--dry-run"});
  const ProgramResult real = Run({});
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_EQ(dry.output, real.output);
  const auto lines = Lines(dry.output);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ERROR: USERS.BBS and USERSIDX.BBS do not hold the same number of users"),
            lines.end())
      << dry.output;
  // Its mending command is the last detail line.
  EXPECT_TRUE((lines.end() - 2)->starts_with("  merlanls --repair rebuilds USERSIDX.BBS"))
      << dry.output;
  EXPECT_EQ(testing::TreeSnapshot(site.root()), before);
}

TEST_F(DryRun, ArgumentsItDoesNotKnowAreRefusedBeforeAnything) {
  const auto before = testing::TreeSnapshot(site.root());
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"-x"}, "merlan: unknown option '-x'\nTry 'merlan --help'.\n"},
      {{"--dryrun"}, "merlan: unknown option '--dryrun'\nTry 'merlan --help'.\n"},
      {{"-n", "extra"}, "merlan: unexpected argument 'extra'\nTry 'merlan --help'.\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.error;
    EXPECT_EQ(result.errors, c.error);
    EXPECT_EQ(result.output, "") << c.error;
    EXPECT_EQ(testing::TreeSnapshot(site.root()), before) << c.error;
  }
}

// On a terminal the screen stays standing and the listing follows below it.
TEST_F(DryRun, OnATerminalTheListingFollowsTheScreen) {
  if (!testing::TmuxTerminal::Available()) GTEST_SKIP() << "tmux is not installed";
  const std::string command =
      "cd " + testing::ShellQuote(workingDirectory.path().string()) +
      " && env -i PATH=" + testing::ShellQuote(std::getenv("PATH") ? std::getenv("PATH") : "/bin") +
      " ASAN_OPTIONS=verify_asan_link_order=0 RA=" +
      testing::ShellQuote(site.remoteAccessDirectory()) + " faketime '2026-12-22 10:30:00' " +
      testing::ShellQuote(site.programPath()) + " --dry-run";
  const auto before = testing::TreeSnapshot(site.root());
  const testing::TempDir terminalDirectory;
  const auto screen = testing::ScreenLeftBy(terminalDirectory.path().string(), command, 80, 60);
  ASSERT_TRUE(screen);
  EXPECT_EQ(testing::TreeSnapshot(site.root()), before);
  const auto summary =
      std::search(screen->begin(), screen->end(), kSummary.begin(), kSummary.end());
  ASSERT_NE(summary, screen->end()) << testing::Joined(*screen);
  const auto listing = std::find(
      summary, screen->end(), "Dry run: nothing was written. A real run would change these users:");
  ASSERT_NE(listing, screen->end()) << testing::Joined(*screen);
  EXPECT_TRUE(std::any_of(listing, screen->end(), [](const std::string& line) {
    return line.find("Carl Moss") != std::string::npos;
  })) << testing::Joined(*screen);
  EXPECT_NE(std::find(listing, screen->end(), "[exit 0]"), screen->end())
      << testing::Joined(*screen);
}

// On an 80-column terminal no row of the listing is wider than the terminal: the name
// column takes the longest name listed and a long change goes on under itself.
TEST_F(DryRun, OnATerminalTheListingFitsItsWidth) {
  if (!testing::TmuxTerminal::Available()) GTEST_SKIP() << "tmux is not installed";
  const std::string longName = "Bartholomew Fitzgerald-Montgomery";
  // A caller on node 3 is left for the next run, on a line of its own below the listing.
  const std::string caller = "Cornelius Vanderbilt-Worthington";
  testing::WriteUserBase(site, {{"Ann Lee", 20}, {longName, 40}, {caller, 20}});
  site.WriteMembers(
      std::vector<KoraMember>{{"Ann Lee", 1001, 30, DateTextToNumber("12-31-2027"), 2, {}},
                              {longName, 1005, 40, DateTextToNumber("01-01-2020"), 5, {}},
                              {caller, 1006, 30, DateTextToNumber("12-31-2027"), 2, {}}});
  // USERON.BBS: a 214-byte record a node, the caller's name first as a length and text.
  std::vector<std::uint8_t> userOn(3 * 214, 0);
  userOn[2 * 214] = static_cast<std::uint8_t>(caller.size());
  std::copy(caller.begin(), caller.end(), userOn.begin() + 2 * 214 + 1);
  testing::WriteBytes(site.userFile("USERON.BBS"), userOn);
  const std::string command =
      "cd " + testing::ShellQuote(workingDirectory.path().string()) +
      " && env -i PATH=" + testing::ShellQuote(std::getenv("PATH") ? std::getenv("PATH") : "/bin") +
      " ASAN_OPTIONS=verify_asan_link_order=0 RA=" +
      testing::ShellQuote(site.remoteAccessDirectory()) + " faketime '2026-12-22 10:30:00' " +
      testing::ShellQuote(site.programPath()) + " --dry-run";
  const testing::TempDir terminalDirectory;
  const auto screen = testing::ScreenLeftBy(terminalDirectory.path().string(), command, 80, 40);
  ASSERT_TRUE(screen);
  const auto heading =
      std::find(screen->begin(), screen->end(),
                "Dry run: nothing was written. A real run would change these users:");
  ASSERT_NE(heading, screen->end()) << testing::Joined(*screen);
  const std::vector<std::string> expected = {
      "Position  Name                               Security       Change",
      "       1  Ann Lee                               20 \u2192 30     refreshed; password",
      "                                                            changes",
      "       2  " + longName + "     40 \u2192 5      moved to basic",
      "                                                            security, deleted",
      "Left for the next run, on line: user 3, " + caller,
      "    (USERON.BBS, node 3)",
      "[exit 0]",
  };
  ASSERT_GE(screen->end() - heading, static_cast<std::ptrdiff_t>(expected.size() + 1))
      << testing::Joined(*screen);
  EXPECT_EQ(std::vector<std::string>(heading + 1,
                                     heading + 1 + static_cast<std::ptrdiff_t>(expected.size())),
            expected)
      << testing::Joined(*screen);
  // A row that filled the last column would leave the cursor waiting there.
  for (auto row = heading; row != screen->end(); ++row) {
    const auto characters = std::count_if(row->begin(), row->end(), [](char byte) {
      return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    });
    EXPECT_LE(characters, 79) << *row;
  }
}

TEST_F(DryRun, TakesTheLockOfARealRun) {
  // This process stands for a real run going on: it holds the run's lock file.
  testing::HeldRunLock holder(site.userFile("MERLAN.LCK"));
  ASSERT_TRUE(holder.held());
  const ProgramResult refused = Run({"--dry-run"});
  holder.Release();
  EXPECT_EQ(refused.exitCode, 1);
  const auto lines = Lines(refused.output);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: Another MERLAN is already running"),
            lines.end())
      << refused.output;
}

}  // namespace
}  // namespace merlan

namespace merlan {
namespace {

TEST_F(DryRun, RefusesWhatTheRealRunWouldOnAFullOrReadOnlyDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can mount a small disk";
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "read-only");
    testing::SmallDisk disk(site.userFileDirectory(), testing::DiskKind::kTmpfs,
                            std::int64_t{64} << 10);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    if (full) {
      // The lock file an earlier run left, which the real run would make otherwise.
      testing::WriteBytes(site.userFile("MERLAN.LCK"), {});
      disk.Fill(0);
    } else {
      ASSERT_TRUE(disk.MakeReadOnly());
    }
    const auto before = testing::TreeSnapshot(site.root());
    const std::string refusal =
        full ? "ERROR: Not enough disk space in " + site.userFileDirectory() + ": the run needs"
             : "ERROR: While trying opening one of Remote Access files";
    for (const bool dry : {true, false}) {
      const ProgramResult run =
          Run(dry ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{});
      EXPECT_EQ(run.exitCode, 1) << dry << run.errors;
      EXPECT_EQ(run.errors, "");
      std::string screen;
      for (const std::string& line : Lines(run.output))
        screen += line;
      EXPECT_NE(screen.find(refusal), std::string::npos) << dry << ": " << run.output;
      if (full) {
        EXPECT_NE(screen.find(" are free"), std::string::npos) << run.output;
      }
      EXPECT_EQ(screen.find("Dry run: nothing was written"), std::string::npos);
      EXPECT_EQ(testing::TreeSnapshot(site.root()), before) << dry;
    }
  }
}

}  // namespace
}  // namespace merlan
