#include "converter/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace merlan {
namespace {

TEST(RunOptions, ArgumentsAreReadOrRefused) {
  const struct {
    std::vector<std::string> arguments;
    bool dryRun;
    const char* error;
    bool quiet = false;
  } cases[] = {
      {{}, false, ""},
      {{"-n"}, true, ""},
      {{"--dry-run"}, true, ""},
      {{"-n", "--dry-run"}, true, ""},
      {{"--dry"}, false, "unknown argument '--dry'; see merlan --help"},
      {{"-N"}, false, "unknown argument '-N'; see merlan --help"},
      {{"-n", ""}, false, "unknown argument ''; see merlan --help"},
      {{"USERS.KRA"}, false, "unknown argument 'USERS.KRA'; see merlan --help"},
      {{"-q"}, false, "", true},
      {{"--quiet"}, false, "", true},
      {{"--quiet", "-n"}, true, "", true},
      {{"-qn"}, false, "unknown argument '-qn'; see merlan --help"},
      {{"--quite"}, false, "unknown argument '--quite'; see merlan --help"},
  };
  for (const auto& c : cases) {
    const ParsedRunOptions parsed = ParseRunOptions(c.arguments);
    EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.arguments);
    if (parsed.error.empty()) {
      EXPECT_EQ(parsed.options.dryRun, c.dryRun) << ::testing::PrintToString(c.arguments);
      EXPECT_EQ(parsed.options.quiet, c.quiet) << ::testing::PrintToString(c.arguments);
    }
  }
}

}  // namespace
}  // namespace merlan
