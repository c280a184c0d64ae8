#pragma once

#include <optional>
#include <span>
#include <string>

#include "common/name_crc.h"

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
  // The rule of new users' index entries where the base does not tell, when asked for.
  std::optional<UpcaseRule> rule;
};

// The options, or the one-line reason they cannot be taken.
struct ParsedRunOptions {
  RunOptions options;
  bool help = false;
  bool version = false;
  std::string error;  // empty when the arguments were understood
};

// Reads "-n" or "--dry-run", "-q" or "--quiet", "--report FILE" (or "--report=FILE"),
// "--rule=a-z" or "--rule=accented", "--undo", which goes with nothing else, and
// "-h"/"--help" and "--version". Anything else is refused: a mistyped "--dry-run" must not
// turn into a run on the live base. So is a report named like one of the files the
// converter reads or writes, which the report would replace.
ParsedRunOptions ParseRunOptions(std::span<const std::string> arguments);

}  // namespace merlan
