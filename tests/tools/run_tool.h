#pragma once

#include <cstdio>
#include <cstdlib>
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
  const std::string out = captured / "output";
  const std::string err = captured / "errors";
  std::string command = "cd " + ShellQuote(directory) + " && " + ShellQuote(binary);
  for (const std::string& argument : arguments)
    command += " " + ShellQuote(argument);
  command += " >" + ShellQuote(out) + " 2>" + ShellQuote(err) + " </dev/null";
  const int status = std::system(command.c_str());
  ProgramResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = ReadText(out);
  result.errors = ReadText(err);
  return result;
}

}  // namespace merlan::testing
