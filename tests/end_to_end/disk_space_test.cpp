// The converter on small disks, on the real binary: the space the dry run says a run
// needs is what the run takes, a run refused for want of it keeps none of what it
// reserved, and one that fits completes.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using testing::DiskKind;
using testing::ProgramResult;
using testing::SmallDisk;

// Big enough for the site's user files and a run on them, with room to fill.
constexpr std::int64_t kDiskBytes[] = {std::int64_t{512} << 10, std::int64_t{16} << 20};

class DiskSpace : public ::testing::Test {
 protected:
  DiskSpace() {
    std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
    environment["RA"] = site.remoteAccessDirectory();
    site.settings.BasicSecurity = 5;
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    // Changes to journal and new users to append to all four files, several units of each.
    testing::WriteMixedBase(site, "Member", 37, 120, 3);
    // The lock file an earlier run left, so that a run makes no file but its journal.
    testing::WriteBytes(site.userFile("MERLAN.LCK"), {});
  }

  ProgramResult Run(const std::vector<std::string>& arguments, const std::string& launcher = "") {
    std::map<std::string, std::string> variables = environment;
    // LeakSanitizer cannot work under ptrace.
    if (!launcher.empty()) variables["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
    return testing::RunProgram(site.programPath(), workingDirectory.path().string(), variables,
                               "2026-12-22 10:30:00", arguments, launcher);
  }

  // The bytes a run needs on a disk of `kind`, as a dry run on a full one states them;
  // -1 where no such disk can be mounted.
  std::int64_t NeededOn(DiskKind kind, std::int64_t size, std::int64_t& unit) {
    SmallDisk disk(site.userFileDirectory(), kind, size);
    if (!disk.mounted()) return -1;
    unit = disk.Unit();
    disk.Fill(0);
    const ProgramResult refused = Run({"--dry-run"});
    const std::int64_t needed = NeededBytes(refused);
    EXPECT_GT(needed, 0) << refused.output << refused.errors;
    return needed;
  }

  static std::string Screen(const ProgramResult& run) {
    std::string screen;
    for (const std::string& line : testing::Lines(run.output))
      screen += line;
    return screen;
  }

  // The bytes a run needs as its refusal states them; -1 for a run not refused for space.
  static std::int64_t NeededBytes(const ProgramResult& run) {
    static const std::regex needs(
        "Not enough disk space in .*: the run needs ?([0-9]+) ?bytes, ?([0-9]+) ?are free");
    std::smatch match;
    const std::string screen = Screen(run);
    return std::regex_search(screen, match, needs) ? std::stoll(match[1]) : -1;
  }

  testing::SiteFixture site;
  testing::TempDir workingDirectory;
  std::map<std::string, std::string> environment;
};

TEST_F(DiskSpace, ARunRefusedForSpaceKeepsNoneAndOneThatFitsTakesWhatTheDryRunSaid) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can mount a small disk";
  for (const DiskKind kind : {DiskKind::kTmpfs, DiskKind::kExt4}) {
    SCOPED_TRACE(testing::NameOf(kind));
    const std::int64_t size = kDiskBytes[kind == DiskKind::kTmpfs ? 0 : 1];
    std::int64_t unit = 0;
    const std::int64_t needed = NeededOn(kind, size, unit);
    if (needed == -1) {
      std::cout << "[ skipped  ] no " << testing::NameOf(kind) << " can be mounted here\n";
      continue;
    }
    ASSERT_GT(needed, 0);
    // What the commit reserves comes in the file system's units.
    EXPECT_EQ(needed % unit, 0) << needed;
    for (const std::int64_t free :
         {needed - 2 * unit, needed - unit, needed, needed + unit, needed + 4 * unit}) {
      SCOPED_TRACE(std::to_string(free) + " bytes free, " + std::to_string(needed) + " needed");
      SmallDisk disk(site.userFileDirectory(), kind, size);
      ASSERT_TRUE(disk.mounted());
      disk.Fill(free);
      const std::int64_t before = disk.FreeBytes();
      ASSERT_EQ(before, free);
      const bool fits = free >= needed;
      const auto tree = testing::TreeSnapshot(site.root());

      const ProgramResult dry = Run({"--dry-run"});
      EXPECT_EQ(dry.exitCode, fits ? 0 : 1) << Screen(dry);
      EXPECT_EQ(NeededBytes(dry), fits ? -1 : needed) << Screen(dry);

      const ProgramResult real = Run({});
      EXPECT_EQ(real.exitCode, dry.exitCode) << Screen(real) << real.errors;
      EXPECT_EQ(real.errors, "");
      EXPECT_EQ(disk.FilesHoldingSpacePastTheirEnds(), std::vector<std::string>{});
      if (fits) {
        // The journal stays for --undo; with the files' growth it is what was stated.
        EXPECT_EQ(before - disk.FreeBytes(), needed);
      } else {
        EXPECT_EQ(NeededBytes(real), needed) << Screen(real);
        EXPECT_EQ(disk.FreeBytes(), before);
        EXPECT_EQ(testing::TreeSnapshot(site.root()), tree);
      }
    }
  }
}

TEST_F(DiskSpace, ARunKilledBetweenItsReservationsAndItsJournalLeavesNoneToTheNextRun) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can mount a small disk";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const std::int64_t size = kDiskBytes[0];
  std::int64_t unit = 0;
  const std::int64_t needed = NeededOn(DiskKind::kTmpfs, size, unit);
  if (needed == -1) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_GT(needed, 0);
  SmallDisk disk(site.userFileDirectory(), DiskKind::kTmpfs, size);
  ASSERT_TRUE(disk.mounted());
  disk.Fill(needed);
  const std::int64_t before = disk.FreeBytes();
  // Killed as it begins the journal's reservation, the fifth, after the four files'.
  const ProgramResult killed = Run(
      {},
      "strace -f -qq -o /dev/null -e trace=fallocate -e inject=fallocate:signal=SIGKILL:when=5");
  EXPECT_NE(killed.exitCode, 0);
  ASSERT_NE(disk.FilesHoldingSpacePastTheirEnds(), std::vector<std::string>{});
  EXPECT_LT(disk.FreeBytes(), before);
  // The next run finds the room the first one had, and takes what it needs of it.
  const ProgramResult next = Run({});
  EXPECT_EQ(next.exitCode, 0) << next.output << next.errors;
  EXPECT_EQ(disk.FilesHoldingSpacePastTheirEnds(), std::vector<std::string>{});
  EXPECT_EQ(before - disk.FreeBytes(), needed);
}

}  // namespace
}  // namespace merlan
