/*
 * Checks how a run's command line becomes options or one error text. Each test is a table of
 * argument lists that go through ParseRunOptions, and an empty error means the arguments were
 * accepted. The tables cover the general options, the choice of a rule, and undoing, which has to
 * stand alone.
 */
#include "converter/run_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace merlan {
namespace {

TEST(RunOptions, ArgumentsAreReadOrRefused) {
  // `--report` takes the next argument as its value even when it looks like an option, so
  // "--report -n" names a file "-n" and leaves the dry run off. When it is repeated the last value
  // wins. After "--" an "-n" is a plain argument and refused. A protected name is matched by its
  // last path part without regard to case, so "users.bbs.jsonl" passes.
  const struct {
    std::vector<std::string> arguments;
    bool dryRun;
    const char* reportPath;
    const char* error;
    // Defaulted so that rows not about quietness can leave it out.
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
      {{"--dry"}, false, "", "unknown option '--dry'"},
      {{"-N"}, false, "", "unknown option '-N'"},
      {{"-n", ""}, false, "", "unexpected argument ''"},
      {{"USERS.KRA"}, false, "", "unexpected argument 'USERS.KRA'"},
      {{"--", "-n"}, false, "", "unexpected argument '-n'"},
      {{"--reports=x"}, false, "", "unknown option '--reports'"},
      {{"--dry-run=yes"}, false, "", "option '--dry-run' takes no value"},
      {{"--report"}, false, "", "option '--report' needs a value"},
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
      {{"-qn"}, true, "", "", true},
      {{"-nqx"}, false, "", "unknown option '-x'"},
      {{"--quite"}, false, "", "unknown option '--quite'"},
  };
  for (const auto& c : cases) {
    const ParsedRunOptions parsed = ParseRunOptions(c.arguments);
    EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.arguments);
    // Options are compared only for accepted arguments, so their values in rows with an error have
    // no bearing.
    if (parsed.error.empty()) {
      EXPECT_EQ(parsed.options.dryRun, c.dryRun) << ::testing::PrintToString(c.arguments);
      EXPECT_EQ(parsed.options.quiet, c.quiet) << ::testing::PrintToString(c.arguments);
      EXPECT_EQ(parsed.options.reportPath, c.reportPath) << ::testing::PrintToString(c.arguments);
    }
  }
}

// A later rule replaces an earlier one, and the names are case-sensitive: "A-Z" is refused.
TEST(RunOptions, RuleNamesOneOfTheTwo) {
  const struct {
    std::vector<std::string> arguments;
    std::optional<UpcaseRule> rule;
    const char* error;
  } cases[] = {
      {{}, std::nullopt, ""},
      {{"--rule=a-z"}, UpcaseRule::kAToZ, ""},
      {{"--rule", "accented"}, UpcaseRule::kAccented, ""},
      {{"--rule=accented", "--rule=a-z"}, UpcaseRule::kAToZ, ""},
      {{"--rule=A-Z"}, std::nullopt, "--rule is a-z or accented, not 'A-Z'"},
      {{"--rule="}, std::nullopt, "--rule is a-z or accented, not ''"},
  };
  for (const auto& c : cases) {
    const ParsedRunOptions parsed = ParseRunOptions(c.arguments);
    EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.arguments);
    // Compared after an error too: a refused value must leave the rule unset.
    EXPECT_EQ(parsed.options.rule, c.rule) << ::testing::PrintToString(c.arguments);
  }
}

// The order does not matter, and a second `--undo` counts as another argument. "--Undo" fails
// earlier, as an unknown option.
TEST(RunOptions, UndoTakesNoOtherArgument) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--undo"}, ""},
      {{"--undo", "-n"}, "--undo takes no other argument"},
      {{"--dry-run", "--undo"}, "--undo takes no other argument"},
      {{"--undo", "--undo"}, "--undo takes no other argument"},
      {{"--undo", "--report", "u.jsonl"}, "--undo takes no other argument"},
      {{"--Undo"}, "unknown option '--Undo'"},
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
