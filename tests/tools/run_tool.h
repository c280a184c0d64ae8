#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace merlan::testing {

// Runs a tool binary with arguments in `directory`, its output captured outside that
// directory so that a test can check what the tool left there.
inline ProgramResult RunTool(const std::string& binary, const std::vector<std::string>& arguments,
                             const std::string& directory) {
  const TempDir captured;
  std::string command = "cd " + ShellQuote(directory) + " && " + ShellQuote(binary);
  for (const std::string& argument : arguments) {
    command += ' ';
    command += ShellQuote(argument);
  }
  return RunCaptured(command, captured.path().string());
}

}  // namespace merlan::testing
