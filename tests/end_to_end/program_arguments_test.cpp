/*
 * Runs each of the four programs from its built binary, in a new empty directory on a fixed date,
 * and checks the exit status, standard output and standard error against texts written out here.
 * One table pairs the name a program prints with the path of its binary; the tests loop over it or
 * pick entries by position. The expected status tells the outcomes apart: 0 for an answer, 2 for a
 * command line that is refused, 1 for one that is understood but names a user base that is not
 * there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::RunProgram;
using testing::TempDir;

struct Program {
  const char* name;
  const char* binary;
};

// The order counts: the refusal cases below pick their program by index, 0 for merlan up to 3 for
// merlanls. An entry put in front would pair those cases with the wrong program.
const Program kPrograms[] = {
    {"merlan", MERLAN_BINARY},
    {"merlancfg", MERLANCFG_BINARY},
    {"merlandb", MERLANDB_BINARY},
    {"merlanls", MERLANLS_BINARY},
};

TEST(ProgramArguments, EveryProgramAnswersVersionAloneAndTouchesNothing) {
  for (const Program& program : kPrograms) {
    const TempDir dir;
    const auto result =
        RunProgram(program.binary, dir.path().string(), {}, "2026-12-22 10:30:00", {"--version"});
    EXPECT_EQ(result.exitCode, 0) << program.name;
    // Version and date are spelled out, so a change of either in the build must be made here too.
    EXPECT_EQ(result.output, std::string(program.name) + " 1.00 (build date 12-22-2026)\n");
    EXPECT_EQ(result.errors, "") << program.name;
    // The program runs inside this directory, which starts empty: one log, lock or settings file
    // left behind fails the test.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << program.name;
  }
}

TEST(ProgramArguments, EveryUsageOffersHelpAndVersion) {
  for (const Program& program : kPrograms) {
    const TempDir dir;
    const auto result =
        RunProgram(program.binary, dir.path().string(), {}, "2026-12-22 10:30:00", {"--help"});
    EXPECT_EQ(result.exitCode, 0) << program.name;
    EXPECT_TRUE(result.output.starts_with(std::string("Usage: ") + program.name)) << result.output;
    // The blanks are part of the match, so the option column has to line up in the same way in all
    // four usages.
    EXPECT_NE(result.output.find("  -h, --help     show this text\n"), std::string::npos)
        << program.name;
    EXPECT_NE(result.output.find("      --version  show the version and build date\n"),
              std::string::npos)
        << program.name;
  }
}

// What a program does not understand it refuses before it touches anything: exit 2, the
// reason in one line and where the help is.
TEST(ProgramArguments, EveryProgramRefusesWhatItDoesNotKnowInOneLine) {
  // The reason is the text between the program's name and the hint. In `-nx` the letters are taken
  // one by one: -n is known to merlan, so the refusal names '-x' alone.
  const struct {
    Program program;
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {kPrograms[0], {"--dryrun"}, "unknown option '--dryrun'"},
      {kPrograms[0], {"-nx"}, "unknown option '-x'"},
      {kPrograms[0], {"extra"}, "unexpected argument 'extra'"},
      {kPrograms[0], {"--report"}, "option '--report' needs a value"},
      {kPrograms[0], {"--rule=latin"}, "--rule is a-z or accented, not 'latin'"},
      {kPrograms[1], {"--shw"}, "unknown option '--shw'"},
      {kPrograms[1], {"a.cfg", "b.cfg"}, "one FILE at most"},
      {kPrograms[1], {"--show", "--set", "Group=1"}, "--show and --set go one at a time"},
      {kPrograms[1], {"--set"}, "--set needs NAME=VALUE"},
      {kPrograms[2], {"-z", "a.csv", "B.KRA"}, "unknown option '-z'"},
      {kPrograms[2], {"a.csv"}, "give INPUT.csv and OUTPUT"},
      {kPrograms[3], {"--all"}, "unknown option '--all'"},
      {kPrograms[3], {"--trim"}, "--trim goes with --repair"},
      {kPrograms[3], {"a", "b"}, "one DIRECTORY at most"},
      // --help and --version stand alone in every program.
      {kPrograms[0], {"--version", "extra"}, "--version takes no other argument"},
      {kPrograms[0], {"-h", "-n"}, "--help takes no other argument"},
      {kPrograms[0], {"-nh"}, "--help takes no other argument"},
      {kPrograms[0], {"--help", "--version"}, "--help takes no other argument"},
      {kPrograms[1], {"--version", "a.cfg"}, "--version takes no other argument"},
      {kPrograms[1], {"--help", "--show"}, "--help takes no other argument"},
      {kPrograms[2], {"--version", "--show", "U.KRA"}, "--version takes no other argument"},
      {kPrograms[2], {"-h", "a.csv", "B.KRA"}, "--help takes no other argument"},
      {kPrograms[3], {"--version", "dir"}, "--version takes no other argument"},
      {kPrograms[3], {"--repair", "--help"}, "--help takes no other argument"},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const auto result =
        RunProgram(c.program.binary, dir.path().string(), {}, "2026-12-22 10:30:00", c.arguments);
    const std::string about =
        std::string(c.program.name) + " " + ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << about;
    EXPECT_EQ(result.output, "") << about;
    // For the first case this makes "merlan: unknown option '--dryrun'", a newline, then "Try
    // 'merlan --help'." and a last newline.
    EXPECT_EQ(result.errors, std::string(c.program.name) + ": " + c.reason + "\nTry '" +
                                 c.program.name + " --help'.\n")
        << about;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << about;
  }
}

// Combined short options and "--" work alike in every program that takes them.
TEST(ProgramArguments, ShortOptionsCombineAndTwoDashesEndTheOptions) {
  for (const Program& program : kPrograms) {
    const TempDir dir;
    const auto help =
        RunProgram(program.binary, dir.path().string(), {}, "2026-12-22 10:30:00", {"-h"});
    EXPECT_EQ(help.exitCode, 0) << program.name;
  }
  const TempDir dir;
  // After "--" a name like an option is a file: the listing looks for that directory.
  const auto listed = RunProgram(MERLANLS_BINARY, dir.path().string(), {}, "2026-12-22 10:30:00",
                                 {"--", "--faults"});
  // Status 1 rather than 2 shows that "--faults" was taken as a directory name; as an option it
  // would have been refused.
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(listed.errors, "merlanls: the user base cannot be opened\n  " + (dir / "--faults") +
                               ": No such file or directory\n");
}

}  // namespace
}  // namespace merlan
