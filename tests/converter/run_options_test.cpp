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
    const char* reportPath;
    const char* error;
    bool quiet = false;
  } cases[] = {
      {{}, false, "", ""},
      {{"-n"}, true, "", ""},
      {{"--dry-run"}, true, "", ""},
      {{"-n", "--dry-run"}, true, "", ""},
      {{"--report", "run.jsonl"}, false, "run.jsonl", ""},
      {{"--report=/var/log/merlan/run.jsonl", "-n"}, true, "/var/log/merlan/run.jsonl", ""},
      {{"--report", "-n"}, false, "-n", ""},
      {{"--report", "a", "--report", "b"}, false, "b", ""},
      {{"--report", "users.bbs.jsonl"}, false, "users.bbs.jsonl", ""},
      {{"--dry"}, false, "", "unknown argument '--dry'; see merlan --help"},
      {{"-N"}, false, "", "unknown argument '-N'; see merlan --help"},
      {{"-n", ""}, false, "", "unknown argument ''; see merlan --help"},
      {{"USERS.KRA"}, false, "", "unknown argument 'USERS.KRA'; see merlan --help"},
      {{"--reports=x"}, false, "", "unknown argument '--reports=x'; see merlan --help"},
      {{"--report"}, false, "", "--report needs a file name"},
      {{"--report="}, false, "", "--report needs a file name"},
      {{"--report", ""}, false, "", "--report needs a file name"},
      {{"--report", "/bbs/ra/users.bbs"},
       false,
       "",
       "--report /bbs/ra/users.bbs would replace a file of the converter or the user base"},
      {{"--report=MERLAN.LOG"},
       false,
       "",
       "--report MERLAN.LOG would replace a file of the converter or the user base"},
      {{"--report", "Merlan.Cfg"},
       false,
       "",
       "--report Merlan.Cfg would replace a file of the converter or the user base"},
      {{"-q"}, false, "", "", true},
      {{"--quiet"}, false, "", "", true},
      {{"--quiet", "-n", "--report", "q.jsonl"}, true, "q.jsonl", "", true},
      {{"-qn"}, false, "", "unknown argument '-qn'; see merlan --help"},
      {{"--quite"}, false, "", "unknown argument '--quite'; see merlan --help"},
  };
  for (const auto& c : cases) {
    const ParsedRunOptions parsed = ParseRunOptions(c.arguments);
    EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.arguments);
    if (parsed.error.empty()) {
      EXPECT_EQ(parsed.options.dryRun, c.dryRun) << ::testing::PrintToString(c.arguments);
      EXPECT_EQ(parsed.options.quiet, c.quiet) << ::testing::PrintToString(c.arguments);
      EXPECT_EQ(parsed.options.reportPath, c.reportPath) << ::testing::PrintToString(c.arguments);
    }
  }
}

TEST(RunOptions, UndoTakesNoOtherArgument) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--undo"}, ""},
      {{"--undo", "-n"}, "--undo takes no other argument; see merlan --help"},
      {{"--dry-run", "--undo"}, "--undo takes no other argument; see merlan --help"},
      {{"--undo", "--undo"}, "--undo takes no other argument; see merlan --help"},
      {{"--undo", "--report", "u.jsonl"}, "--undo takes no other argument; see merlan --help"},
      {{"--Undo"}, "unknown argument '--Undo'; see merlan --help"},
  };
  for (const auto& c : cases) {
    const ParsedRunOptions parsed = ParseRunOptions(c.arguments);
    EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.arguments);
    if (parsed.error.empty()) {
      EXPECT_TRUE(parsed.options.undo);
    }
  }
}

}  // namespace
}  // namespace merlan
