/*
 * Turns the command line into a ParsedRunOptions, or into a one-line reason for refusing it.
 * ReadCommandLine splits the arguments by the option table, and ParseRunOptions then checks what
 * was given, stopping at the first refusal. A caller must look at `error` first, since `options`
 * may be partly filled when it is set.
 */
#include "converter/run_options.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "common/option_reader.h"
#include "common/upcase_rules.h"

namespace merlan {
namespace {

// Every file of the converter and of the user base, whose names are matched without
// regard to letter case as the DOS paths are.
constexpr std::string_view kOwnFiles[] = {"MERLAN.CFG",   "CONFIG.RA",    "USERS.KRA",
                                          "USERS.BBS",    "USERSIDX.BBS", "USERSXI.BBS",
                                          "LASTREAD.BBS", "MERLAN.LOG",   "MERLAN.JNL"};

// Only the last part of the path counts, whatever its directory: "/tmp/users.bbs" becomes
// "USERS.BBS" and matches.
bool IsOwnFile(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  // The characters go in as unsigned char because toupper is undefined for negative values other
  // than EOF.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return std::find(std::begin(kOwnFiles), std::end(kOwnFiles), name) != std::end(kOwnFiles);
}

}  // namespace

ParsedRunOptions ParseRunOptions(std::span<const std::string> arguments) {
  enum Option { kDryRun, kQuiet, kReport, kRule, kUndo, kHelp, kVersion };
  // '\0' marks an option without a short letter, and a closing true one that takes a value.
  constexpr OptionDefinition kOptions[] = {
      {kDryRun, 'n', "dry-run"},   {kQuiet, 'q', "quiet"}, {kReport, '\0', "report", true},
      {kRule, '\0', "rule", true}, {kUndo, '\0', "undo"},  {kHelp, 'h', "help"},
      {kVersion, '\0', "version"},
  };
  ParsedRunOptions parsed;
  const GivenArguments given = ReadCommandLine(arguments, kOptions);
  if (!given.error.empty()) {
    parsed.error = given.error;
    return parsed;
  }
  // An empty refusal lets the loop go on and leaves `error` empty.
  for (const auto& [option, name] : {std::pair{kHelp, "help"}, std::pair{kVersion, "version"}}) {
    parsed.error = given.AloneRefusal(option, name);
    if (!parsed.error.empty()) return parsed;
  }
  parsed.help = given.Has(kHelp);
  parsed.version = given.Has(kVersion);
  if (parsed.help || parsed.version) return parsed;
  if (!given.operands.empty()) {
    parsed.error = "unexpected argument '" + given.operands.front() + "'";
    return parsed;
  }
  RunOptions& options = parsed.options;
  options.dryRun = given.Has(kDryRun);
  options.quiet = given.Has(kQuiet);
  options.undo = given.Has(kUndo);
  if (const auto rule = given.Value(kRule)) {
    options.rule = RuleNamed(*rule);
    if (!options.rule) {
      parsed.error = "--rule is a-z or accented, not '" + *rule + "'";
      return parsed;
    }
  }
  if (const auto path = given.Value(kReport)) {
    // An empty `reportPath` means no report, so an empty name would silently drop the one asked
    // for.
    if (path->empty()) {
      parsed.error = "--report needs a file name";
      return parsed;
    }
    if (IsOwnFile(*path)) {
      parsed.error =
          "--report " + *path + " would replace a file of the converter or the user base";
      return parsed;
    }
    options.reportPath = *path;
  }
  // The undo option itself counts as one, so "--undo -q" makes two and is refused.
  if (options.undo && given.options.size() > 1) parsed.error = "--undo takes no other argument";
  return parsed;
}

}  // namespace merlan
