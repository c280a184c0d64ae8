#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "common/command_line.h"

namespace merlan {

// The tools' common command line: --help or -h prints the usage, --version the version
// and build date, "--" ends the options, any other option or a wrong number of operands
// is a usage error.
inline std::optional<std::vector<std::string>> ToolOperandsOf(
    std::span<const std::string> arguments, std::size_t count, const char* program,
    const char* usage, std::ostream& out, std::ostream& errors, int& exitCode) {
  std::vector<std::string> operands;
  bool optionsEnd = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnd && (argument == "--help" || argument == "-h")) {
      out << usage;
      exitCode = 0;
      return std::nullopt;
    }
    if (!optionsEnd && argument == "--version") {
      WriteVersion(program, out);
      exitCode = 0;
      return std::nullopt;
    }
    if (!optionsEnd && argument == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
      errors << program << ": unknown option " << argument << "\n" << usage;
      exitCode = 2;
      return std::nullopt;
    } else {
      operands.push_back(argument);
    }
  }
  if (operands.size() != count) {
    errors << usage;
    exitCode = 2;
    return std::nullopt;
  }
  return operands;
}

}  // namespace merlan
