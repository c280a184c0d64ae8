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
    EXPECT_EQ(result.output, std::string(program.name) + " 1.00 (build date 12-22-2026)\n");
    EXPECT_EQ(result.errors, "") << program.name;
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
    EXPECT_NE(result.output.find("  -h, --help     show this text\n"), std::string::npos)
        << program.name;
    EXPECT_NE(result.output.find("      --version  show the version and build date\n"),
              std::string::npos)
        << program.name;
  }
}

}  // namespace
}  // namespace merlan
