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
  // Where the machine-readable account of the run goes; empty for none.
  std::string reportPath;
  // Takes back the last run from its journal instead of running.
  bool undo = false;
};

// The options, or the one-line reason they cannot be taken. "--help" and "--version" are
// answered before this is asked.
struct ParsedRunOptions {
  RunOptions options;
  std::string error;  // empty when the arguments were understood
};

// Reads "-n" or "--dry-run", "-q" or "--quiet", "--report FILE" (or "--report=FILE") and
// "--undo", which goes with nothing else. Anything else is refused: a mistyped
// "--dry-run" must not turn into a run on the live base. So is a report named like one of
// the files the converter reads or writes, which the report would replace.
ParsedRunOptions ParseRunOptions(std::span<const std::string> arguments);

}  // namespace merlan
