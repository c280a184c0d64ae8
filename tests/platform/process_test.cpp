/*
 * Checks the free-memory figure worked out from meminfo text and two limits, and what SystemHost
 * reports about the running program, its environment and memory. FreeMemoryFrom gets its text and
 * limits as arguments, so its cases do not depend on the machine; the SystemHost test uses the
 * real process.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace merlan {
namespace {

constexpr std::int64_t kKilobyte = 1024;
// Marks a limit as absent. Zero is a real limit, and leaves no memory at all.
constexpr std::int64_t kUnlimited = -1;

const char* const kMeminfo =
    "MemTotal:       16318412 kB\n"
    "MemFree:         1200000 kB\n"
    "MemAvailable:    8000000 kB\n"
    "Buffers:          400000 kB\n";

// The result is the smallest of MemAvailable and the limits that are set: with 1 << 30 and 1 << 20
// it is 1 << 20. Text without a MemAvailable line gives 0.
TEST(FreeMemoryFrom, TakesMemAvailableLoweredToTheLimits) {
  struct Case {
    const char* what;
    std::string meminfo;
    std::int64_t addressLimit;
    std::int64_t dataLimit;
    std::int64_t expected;
  };
  const std::int64_t available = 8000000 * kKilobyte;
  const Case cases[] = {
      {"no limits", kMeminfo, kUnlimited, kUnlimited, available},
      {"address space limit", kMeminfo, 1 << 30, kUnlimited, 1 << 30},
      {"data limit", kMeminfo, kUnlimited, 500000, 500000},
      {"the lower of both", kMeminfo, 1 << 30, 1 << 20, 1 << 20},
      {"limits above what is there", kMeminfo, available * 4, available * 2, available},
      {"limit used up", kMeminfo, 0, kUnlimited, 0},
      {"MemFree is not MemAvailable", "MemTotal: 100 kB\nMemFree: 50 kB\n", kUnlimited, kUnlimited,
       0},
      {"first line", "MemAvailable: 3 kB\n", kUnlimited, kUnlimited, 3 * kKilobyte},
      {"no final line end", "MemFree: 1 kB\nMemAvailable:\t42 kB", kUnlimited, kUnlimited,
       42 * kKilobyte},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FreeMemoryFrom(c.meminfo, c.addressLimit, c.dataLimit), c.expected) << c.what;
  }
}

TEST(SystemHost, ReportsThisProgramAndItsEnvironment) {
  const SystemHost host("not-the-path");
  const std::filesystem::path program = host.ProgramPath();
  EXPECT_TRUE(program.is_absolute()) << program;
  // The argument given above must not be used as the path; the name expected is that of the test
  // executable.
  EXPECT_EQ(program.filename(), "platform_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(program));

  setenv("MERLAN_TEST_VARIABLE", "C:\\RA", 1);
  EXPECT_EQ(host.Environment("MERLAN_TEST_VARIABLE"), "C:\\RA");
  setenv("MERLAN_TEST_VARIABLE", "", 1);
  EXPECT_EQ(host.Environment("MERLAN_TEST_VARIABLE"), "");  // set, though empty
  unsetenv("MERLAN_TEST_VARIABLE");
  EXPECT_EQ(host.Environment("MERLAN_TEST_VARIABLE"), std::nullopt);

  EXPECT_GT(host.FreeMemory(), 0);
}

}  // namespace
}  // namespace merlan
