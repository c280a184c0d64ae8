#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace merlan {

// The two programs take no arguments, but a sysop who asks for help or the version gets
// it instead of a run: "--help" or "-h" prints the usage, "--version" the version and
// build date. Returns the exit code when such an argument was given; every other
// argument is ignored.
std::optional<int> AnswerInformationArguments(std::span<const std::string> arguments,
                                              std::string_view program, std::string_view usage,
                                              std::ostream& out);

// The answer to "--version", the same for every program: its name, version and build date.
void WriteVersion(std::string_view program, std::ostream& out);

}  // namespace merlan
