/*
 * Checks how ReadCommandLine sorts arguments into options, operands or a single error, how the
 * result is asked about, and what ReportUsageError prints. Read flattens a result into strings, so
 * each command line in the table stands beside its whole expected outcome.
 */
#include "common/option_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace merlan {
namespace {

// The values appear in the expected strings: "0=" is quiet, "1=" dry-run, "2=" report and "3="
// rule.
enum { kQuiet, kDryRun, kReport, kRule };
// The last member set to true marks an option that needs a value. Rule has '\0' for its letter and
// is given below by its long name only.
constexpr OptionDefinition kOptions[] = {{kQuiet, 'q', "quiet"},
                                         {kDryRun, 'n', "dry-run"},
                                         {kReport, 'r', "report", true},
                                         {kRule, '\0', "rule", true}};

// Options as "id=value" in the order given, then the operands, or the refusal alone.
std::vector<std::string> Read(const std::vector<std::string>& arguments) {
  const GivenArguments given = ReadCommandLine(arguments, kOptions);
  // An error hides whatever was read before it, so "-qx" yields the error alone although "-q" is
  // known.
  if (!given.error.empty()) return {"error: " + given.error};
  std::vector<std::string> read;
  for (const GivenOption& option : given.options)
    read.push_back(std::to_string(option.id) + "=" + option.value);
  for (const std::string& operand : given.operands)
    read.push_back(operand);
  return read;
}

TEST(OptionReader, ReadsTheCommandLineAsTheGnuToolsDo) {
  // An option that needs a value takes the rest of its cluster, or else the next argument even if
  // that starts with a dash: "-qra.jsonl" is q and then r with "a.jsonl", and "--report -q" gives
  // report the value "-q". "--report=" is an empty value, not a missing one. A lone "-" is an
  // operand, and "--" makes operands of everything behind it. An unknown letter is named without
  // its cluster.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> read;
  } cases[] = {
      {{}, {}},
      {{"-q"}, {"0="}},
      {{"--quiet", "--dry-run"}, {"0=", "1="}},
      {{"-qn"}, {"0=", "1="}},
      {{"-nq", "dir"}, {"1=", "0=", "dir"}},
      {{"--report=a.jsonl"}, {"2=a.jsonl"}},
      {{"--report", "a.jsonl"}, {"2=a.jsonl"}},
      {{"--report", "-q"}, {"2=-q"}},
      {{"-ra.jsonl"}, {"2=a.jsonl"}},
      {{"-qr", "a.jsonl"}, {"0=", "2=a.jsonl"}},
      {{"-qra.jsonl", "x"}, {"0=", "2=a.jsonl", "x"}},
      {{"--report="}, {"2="}},
      {{"--rule=a-z", "--rule", "accented"}, {"3=a-z", "3=accented"}},
      {{"-", "x"}, {"-", "x"}},
      {{"--", "-q", "--quiet"}, {"-q", "--quiet"}},
      {{"a", "-q", "b"}, {"0=", "a", "b"}},
      {{"-x"}, {"error: unknown option '-x'"}},
      {{"-qx"}, {"error: unknown option '-x'"}},
      {{"--quite"}, {"error: unknown option '--quite'"}},
      {{"--quiet=yes"}, {"error: option '--quiet' takes no value"}},
      {{"--report"}, {"error: option '--report' needs a value"}},
      {{"-qr"}, {"error: option '-r' needs a value"}},
      {{"---"}, {"error: unknown option '---'"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Read(c.arguments), c.read) << ::testing::PrintToString(c.arguments);
}

TEST(OptionReader, TheLastValueCountsAndEachOptionIsAskedAbout) {
  const std::vector<std::string> arguments = {"--report=a", "-q", "--report", "b"};
  const GivenArguments given = ReadCommandLine(arguments, kOptions);
  EXPECT_TRUE(given.Has(kQuiet));
  EXPECT_FALSE(given.Has(kDryRun));
  EXPECT_EQ(given.Value(kReport), "b");
  // An option not given has no value at all, which differs from the empty value of "--report=".
  EXPECT_EQ(given.Value(kRule), std::nullopt);
}

TEST(OptionReader, AUsageErrorIsOneLineAndWhereHelpIs) {
  std::ostringstream errors;
  EXPECT_EQ(ReportUsageError("merlanls", "unknown option '--all'", errors), 2);
  EXPECT_EQ(errors.str(), "merlanls: unknown option '--all'\nTry 'merlanls --help'.\n");
}

}  // namespace
}  // namespace merlan
