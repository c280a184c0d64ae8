#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace merlan {

// The exit code of a command line that is not understood.
inline constexpr int kExitUsage = 2;

// One option a program takes: "-x" and/or "--name", with a value or without.
struct OptionDefinition {
  int id;
  char shortName;             // '\0' for none
  std::string_view longName;  // empty for none
  bool takesValue = false;
};

struct GivenOption {
  int id;
  std::string value;  // empty for an option without a value
};

// The options in the order given and the operands, or the one line saying what is wrong.
struct GivenArguments {
  std::vector<GivenOption> options;
  std::vector<std::string> operands;
  std::string error;  // empty when the command line was understood

  bool Has(int id) const;
  // The value of the last such option given.
  std::optional<std::string> Value(int id) const;
  // "--NAME takes no other argument" when option `id` is given beside any other option
  // or operand, as --help and --version are meant to be; empty otherwise.
  std::string AloneRefusal(int id, std::string_view longName) const;
};

// Reads a command line the way the GNU tools do: "--name", "--name=VALUE" and "--name
// VALUE"; short options combined ("-nq"), a short option's value joined ("-rFILE") or
// next; "--" ends the options, and "-" alone is an operand.
GivenArguments ReadCommandLine(std::span<const std::string> arguments,
                               std::span<const OptionDefinition> options);

// Writes "PROGRAM: MESSAGE" and "Try 'PROGRAM --help'." and returns kExitUsage.
int ReportUsageError(std::string_view program, std::string_view message, std::ostream& errors);

}  // namespace merlan
