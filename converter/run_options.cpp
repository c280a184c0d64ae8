#include "converter/run_options.h"

namespace merlan {

ParsedRunOptions ParseRunOptions(std::span<const std::string> arguments) {
  ParsedRunOptions parsed;
  for (const std::string& argument : arguments) {
    if (argument == "-n" || argument == "--dry-run") {
      parsed.options.dryRun = true;
    } else if (argument == "-q" || argument == "--quiet") {
      parsed.options.quiet = true;
    } else {
      parsed.error = "unknown argument '" + argument + "'; see merlan --help";
      return parsed;
    }
  }
  return parsed;
}

}  // namespace merlan
