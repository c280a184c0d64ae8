#pragma once

#include <span>
#include <string>

namespace merlan {

// How the sysop asked for this run, from the command line.
struct RunOptions {
  // Everything up to the summary, with every change held in memory instead of written.
  bool dryRun = false;
  // Off a terminal, only what needs reading, each line with the date and time.
  bool quiet = false;
};

// The options, or the one-line reason they cannot be taken. "--help" and "--version" are
// answered before this is asked.
struct ParsedRunOptions {
  RunOptions options;
  std::string error;  // empty when the arguments were understood
};

// Reads "-n" or "--dry-run" and "-q" or "--quiet". Anything else is refused: a mistyped "--dry-run"
// must not turn into a run on the live base.
ParsedRunOptions ParseRunOptions(std::span<const std::string> arguments);

}  // namespace merlan
