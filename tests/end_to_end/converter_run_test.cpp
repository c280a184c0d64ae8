/*
 * Runs the converter as a separate program on a site built for each test, then checks its exit
 * code, its screen, its error text and the files it leaves. The fixture puts the program inside
 * the site and points RA at the site's directory. A test writes the site's files, arranges the
 * case it is about and starts the program, through Run() or, where it needs a set date, arguments
 * or a launcher, through RunProgram(). Snapshots are taken after the arranging and before the run,
 * so a difference afterwards comes from the converter. Screen and log texts are compared
 * literally, so a change of wording there must be made here too.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/build_info.h"
#include "common/date_text.h"
#include "common/member_database_writer.h"
#include "common/network_constants.h"
#include "tests/support/held_run_lock.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_text.h"
#include "tests/support/site_fixture.h"

namespace merlan {
namespace {

using testing::RunProgram;
using testing::SiteFixture;

// Takes a string, not a char, because the box and bar characters are several bytes each in UTF-8.
// A count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

using testing::Lines;

// A run as another user, who may not reach the build tree, is given a copy of the converter.
std::string ConverterBinary() {
  // getenv gives null when the variable is unset, and the path built into the test is used then. A
  // variable that is set but empty still counts as set.
  const char* copy = std::getenv("MERLAN_CONVERTER_COPY");
  return copy != nullptr ? copy : MERLAN_BINARY;
}

// Each test gets a new fixture, hence its own site and environment. The copy in the constructor
// relies on that: copy_file throws if the target is already there.
class ConverterStartUp : public ::testing::Test {
 protected:
  ConverterStartUp() {
    // The converter reads MERLAN.CFG beside its own file, as a DOS install has it.
    std::filesystem::copy_file(ConverterBinary(), site.programPath());
    environment["RA"] = site.remoteAccessDirectory();
  }

  testing::ProgramResult Run() { return RunProgram(site.programPath(), site.root(), environment); }

  SiteFixture site;
  std::map<std::string, std::string> environment;
};

TEST_F(ConverterStartUp, PrintsTheScreenAsPlainText) {
  site.WriteAll();
  // Taken after WriteAll, so that the comparison at the end shows only what the run did.
  const auto before = site.Snapshot();
  const auto result = Run();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);

  const std::string product = "MERLAN - Converts KORA's users to Remote Access - 1.00";
  const std::string compiled = "Last Compiled: 22-12-2026";
  const std::string banner = "Member database converter for the KORA network";
  // Builds one row of the box with `text` starting at the 1-based screen column `column`. The
  // borders stand in columns 5 and 75, leaving 69 columns between. The 54-character product line
  // at column 13 gets 7 spaces before it and, with end = 67, 8 after: 7 + 54 + 8 = 69. The text
  // must be ASCII, since size() counts bytes, and must end before column 75, or the negative
  // padding turns into a huge size_t.
  const auto boxed = [](int column, const std::string& text) {
    std::string row = "    │" + std::string(static_cast<std::size_t>(column - 6), ' ') + text;
    const int end = column + static_cast<int>(text.size());
    return row + std::string(static_cast<std::size_t>(75 - end), ' ') + "│";
  };
  // The banner is centred by its length: 46 characters give column 5 + (70 - 46) / 2 = 17, so 11
  // spaces stand before it and 12 after.
  const std::vector<std::string> expected = {
      "    ┌" + Repeat("─", 69) + "┐",
      boxed(13, product),
      boxed(27, compiled),
      boxed(5 + (70 - static_cast<int>(banner.size())) / 2, banner),
      "    └" + Repeat("─", 69) + "┘",
      "",
      std::string(36, ' ') + "Site #7" + Repeat("█", 37),
  };
  auto lines = Lines(result.output);
  // Seven rows of heading and thirteen of progress and counters. This has to stop the test on a
  // mismatch, because row 8 is indexed next.
  ASSERT_EQ(lines.size(), 20u) << result.output;
  ASSERT_EQ(lines[8].rfind("Memory space available: ", 0), 0u);
  // The amount of memory is not predictable, so only its label is checked; fixed text then takes
  // the row's place and the whole screen can be compared at once.
  lines[8] = "Memory space available: ...";
  const std::string margin(14, ' ');
  const std::vector<std::string> rest = {
      "Memory space required: 16 Bytes",
      "Memory space available: ...",
      "",
      "",
      margin + "Reading BBS database:",
      margin + Repeat("█", 50),
      margin + "Convering KORA into BBS users database:",
      margin + Repeat("░", 50),
      "",
      "0 New users were added to database.",
      "0 Users were updated.",
      "0 Users were moved to Basic Security.",
      "0 Users were deleted.",
  };
  std::vector<std::string> all = expected;
  all.insert(all.end(), rest.begin(), rest.end());
  EXPECT_EQ(lines, all);
  auto after = site.Snapshot();
  // The erase does two jobs: its result of 1 proves that the run wrote a log, and the log is then
  // out of the way of the comparison with the earlier snapshot.
  EXPECT_EQ(after.erase(site.logPath()), 1u);
  // A run that changes nothing makes no journal.
  EXPECT_EQ(after.erase(site.userFile("MERLAN.JNL")), 0u);
  EXPECT_EQ(after, before);
}

// Memory follows what the member database holds, never the count its header claims: a
// claim of 2,147,483,647 members is merged within a 256 MiB address space.
TEST_F(ConverterStartUp, AHeaderClaimingBillionsOfMembersNeedsNoMoreMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
  site.WriteAll(2);
  std::vector<std::uint8_t> bytes;
  // The file is put together by hand so that the header's count can disagree with the two member
  // records that follow it.
  AppendKoraHeader(bytes, kKindTag, BuildDateText(), "2147483647");
  const std::int32_t future = DateTextToNumber("12-31-2027");
  const std::vector<KoraMember> members = {{"Ann Smith", 1001, 20, future, 1, {}},
                                           {"Bob Jones", 1002, 20, future, 1, {}}};
  for (const KoraMember& member : members)
    AppendKoraMember(bytes, member);
  site.WriteMembers(bytes);
  // ulimit -v counts in KiB: 262144 KiB is 256 MiB. The word "limited" fills $0, so that the words
  // after it become "$@", and exec replaces the shell while keeping the limit.
  const auto result =
      RunProgram(site.programPath(), site.root(), environment, "2026-12-22 10:30:00", {},
                 "sh -c 'ulimit -v 262144 && exec \"$@\"' limited");
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_NE(result.output.find("2 New users were added to database."), std::string::npos)
      << result.output;
  // Two users from WriteAll(2) and the two new members, at 1016 bytes a record.
  EXPECT_EQ(std::filesystem::file_size(site.userFile("USERS.BBS")), 4u * 1016u);
}

TEST_F(ConverterStartUp, ExitCodesOfTheStartUpPaths) {
  site.WriteAll();
  // Each case spoils one thing in a site that is otherwise complete. `lastLine` must match a whole
  // row, and more rows may follow it only where `detailed` is set.
  const struct {
    const char* name;
    std::function<void()> arrange;
    int exitCode;
    const char* lastLine;
    bool detailed = false;  // the refusal says below it what was wrong
  } cases[] = {
      {"no settings file", [&] { std::filesystem::remove(site.settingsPath()); }, 1,
       "ERROR: Can not find MERLAN.CFG", true},
      {"site zero",
       [&] {
         site.settings.SiteNumber = 0;
         site.WriteSettings();
       },
       1, "ERROR: Site number 0 is not between 1 and 80, run MERLANCFG"},
      {"bad addend", [&] { environment["MERLAN_SITE_ADDEND"] = "key"; }, 1,
       "ERROR: MERLAN_SITE_ADDEND is not a signed 32-bit decimal number"},
      {"no RA", [&] { environment.erase("RA"); }, 1,
       "ERROR: SET RA is not defined in your AUTOEXEC.BAT", true},
      {"no user file", [&] { std::filesystem::remove(site.userFile("USERSXI.BBS")); }, 1,
       "ERROR: While trying opening one of Remote Access files, or MERLAN database file", true},
      {"database cut short",
       [&] {
         auto bytes = KoraDatabase(std::vector<KoraMember>{{"Ann Smith", 1, 5, 0, 1, {}}});
         bytes.resize(bytes.size() - 4);
         site.WriteMembers(bytes);
       },
       1, "Incorrect MERLAN database file", true},
  };
  // The site number case changes the settings held in memory, so they are kept here and put back
  // before each case; otherwise its 0 would carry over into the cases after it.
  const SettingsRecord settings = site.settings;
  for (const auto& c : cases) {
    site.settings = settings;
    site.WriteAll();
    // Assigned afresh rather than added to, which drops the bad addend of one case and brings back
    // the RA that another erases.
    environment = {{"RA", site.remoteAccessDirectory()}};
    c.arrange();
    const auto before = site.Snapshot();
    const auto result = Run();
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
    // The refusal's own line; the details below it are the refusal tests' affair.
    const auto lines = Lines(result.output);
    ASSERT_FALSE(lines.empty()) << c.name;
    const auto refusal = std::find(lines.begin(), lines.end(), c.lastLine);
    // Must stop the test when the row is not found, because the next check steps one past
    // `refusal`.
    ASSERT_NE(refusal, lines.end()) << c.name << "\n" << result.output;
    EXPECT_EQ(refusal + 1 != lines.end(), c.detailed) << c.name;
    EXPECT_EQ(result.errors, "") << c.name;
    // A refused run leaves the site as it was, so it writes no log either.
    EXPECT_EQ(site.Snapshot(), before) << c.name;
  }
}

TEST_F(ConverterStartUp, FatalErrorReportsOneLineAndExitsWithItsNumber) {
  site.WriteAll();
  // 64 zero bytes, half the length of a settings file, so the length alone is enough for the
  // refusal.
  testing::WriteBytes(site.settingsPath(), std::vector<std::uint8_t>(64));
  const auto result = Run();
  EXPECT_EQ(result.exitCode, 100);
  const auto lines = Lines(result.errors);
  // The runtime error, then what the file should be.
  ASSERT_EQ(lines.size(), 2u) << result.errors;
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(lines[0].rfind("Runtime error 100: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("MERLAN.CFG"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1],
            "MERLAN.CFG is 64 bytes; the settings are 128 bytes: make the settings with "
            "merlancfg");
  // The screen up to the failure is still printed.
  EXPECT_NE(result.output.find("Last Compiled: 22-12-2026"), std::string::npos);
}

TEST_F(ConverterStartUp, UnreadableUserFileIsRefused) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind the superuser; as root the suite runs this "
                    "case as nobody in PermissionTestsAsNobody";
  }
  site.WriteAll();
  // permissions() replaces the whole mode by default, leaving the owner read access and nobody
  // write access. What the run lacks here is therefore the right to write the file.
  std::filesystem::permissions(site.userFile("USERS.BBS"), std::filesystem::perms::owner_read);
  const auto result = Run();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("ERROR: While trying opening"), std::string::npos);
}

TEST_F(ConverterStartUp, OverlappingRunIsRefusedUntilTheFirstEnds) {
  site.WriteAll();
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, 72022221, 2, {}}});
  // This process stands for the run already going: it holds the run's lock file.
  testing::HeldRunLock holder(site.userFile("MERLAN.LCK"));
  // Taken once the lock is held, so the lock file itself belongs to the expected state.
  const auto before = site.Snapshot();
  ASSERT_TRUE(holder.held());
  const auto refused = Run();
  EXPECT_EQ(refused.exitCode, 1) << refused.errors;
  // The refusal names the lock file that another run holds.
  const auto lines = Lines(refused.output);
  // The path in the detail text depends on where the site lies, so the number of rows can vary.
  // That is why the end of the screen is compared, by the length of `expected`.
  std::vector<std::string> expected = {"ERROR: Another MERLAN is already running"};
  for (const std::string& row : testing::DetailRows("  MERLAN.LCK: " + site.userFile("MERLAN.LCK") +
                                                    ": held by another run; wait for it to end"))
    expected.push_back(row);
  ASSERT_GE(lines.size(), expected.size()) << refused.output;
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                     lines.end()),
            expected);
  EXPECT_EQ(refused.errors, "");
  EXPECT_EQ(site.Snapshot(), before);

  // Nothing but the lock changes between the two runs, so the success of the second shows that the
  // lock alone caused the refusal.
  holder.Release();
  const auto second = Run();
  EXPECT_EQ(second.exitCode, 0) << second.errors;
  EXPECT_NE(second.output.find("1 New users were added to database."), std::string::npos);
  // The new member's record comes after the two users already in the file.
  EXPECT_EQ(testing::ReadBytes(site.userFile("USERS.BBS")).size(), 3 * 1016u);
}

TEST_F(ConverterStartUp, HelpAndVersionAnswerWithoutARun) {
  site.WriteAll();
  // A member waits to be merged, so that a run started by mistake would show in the snapshot.
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, 72022221, 2, {}}});
  const auto before = site.Snapshot();
  const struct {
    std::vector<std::string> arguments;
    const char* firstLine;
  } cases[] = {
      {{"--help"}, "Usage: merlan [OPTION]..."},
      {{"-h"}, "Usage: merlan [OPTION]..."},
      {{"--version"}, "merlan 1.00 (build date 12-22-2026)"},
  };
  for (const auto& c : cases) {
    const auto result = RunProgram(site.programPath(), site.root(), environment,
                                   "2026-12-22 10:30:00", c.arguments);
    EXPECT_EQ(result.exitCode, 0);
    // front() on an empty list is undefined, so an empty output has to end the test here.
    ASSERT_FALSE(result.output.empty()) << result.errors;
    EXPECT_EQ(Lines(result.output).front(), c.firstLine);
    EXPECT_EQ(site.Snapshot(), before);
  }
}

TEST_F(ConverterStartUp, MergesMembersAndLogsEachRun) {
  // Starts with no users, so the file sizes below count just the members added.
  site.WriteAll(0);
  const std::int32_t future = DateTextToNumber("12-22-2027");
  const std::int32_t past = DateTextToNumber("01-01-2020");
  // Old Timer's date lies before the run's, and as he is not a user yet he is neither added nor
  // counted: three members give two new users.
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 20, future, 2, {}},
                                            {"Bob Stone", 1002, 20, future, 1, {}},
                                            {"Old Timer", 1003, 20, past, 1, {}}});
  const auto first =
      RunProgram(site.programPath(), site.root(), environment, "2026-12-22 09:05:00");
  EXPECT_EQ(first.exitCode, 0) << first.errors;
  EXPECT_NE(first.output.find("2 New users were added to database.\n0 Users were updated.\n"
                              "0 Users were moved to Basic Security.\n0 Users were deleted.\n"),
            std::string::npos)
      << first.output;
  // The four user files keep one record per user in step: 1016, 8, 200 and 400 bytes each.
  EXPECT_EQ(testing::ReadBytes(site.userFile("USERS.BBS")).size(), 2 * 1016u);
  EXPECT_EQ(testing::ReadBytes(site.userFile("USERSIDX.BBS")).size(), 2 * 8u);
  EXPECT_EQ(testing::ReadBytes(site.userFile("USERSXI.BBS")).size(), 2 * 200u);
  EXPECT_EQ(testing::ReadBytes(site.userFile("LASTREAD.BBS")).size(), 2 * 400u);

  // Ann's two records account for the one update, from 20 to 30, and the one deletion; Bob's date
  // has passed, which moves him to Basic Security.
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 30, future, 2, {}},
                                            {"Bob Stone", 1002, 20, past, 1, {}},
                                            {"Ann Lee", 1001, 30, future, 5, {}}});
  const auto second =
      RunProgram(site.programPath(), site.root(), environment, "2027-01-01 00:00:00");
  EXPECT_EQ(second.exitCode, 0) << second.errors;
  EXPECT_NE(second.output.find("0 New users were added to database.\n1 Users were updated.\n"
                               "1 Users were moved to Basic Security.\n1 Users were deleted.\n"),
            std::string::npos)
      << second.output;

  const std::string log = testing::ReadText(site.logPath());
  // Both runs are expected, since the second adds to the log of the first. The line characters are
  // single bytes here, not UTF-8 as on the screen, lines end in CR LF, and the last counter of a
  // run has a different corner byte from those above it.
  const std::string expected =
      "\xC0\xC4\xC4> MERLAN started at Tuesday, December 22th 2026, 09:05\r\n"
      "      \xC3\xC4\xC4> 2 New users were added to database.\r\n"
      "      \xC3\xC4\xC4> 0 Users were updated.\r\n"
      "      \xC3\xC4\xC4> 0 Users were moved to Basic Security.\r\n"
      "      \xC0\xC4\xC4> 0 Users were deleted.\r\n"
      "\r\n"
      "\xC0\xC4\xC4> MERLAN started at Fridey, January 1th 2027, 00:00\r\n"
      "      \xC3\xC4\xC4> 0 New users were added to database.\r\n"
      "      \xC3\xC4\xC4> 1 Users were updated.\r\n"
      "      \xC3\xC4\xC4> 1 Users were moved to Basic Security.\r\n"
      "      \xC0\xC4\xC4> 1 Users were deleted.\r\n"
      "\r\n";
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace merlan
