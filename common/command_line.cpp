#include "common/command_line.h"

#include "common/build_info.h"

namespace merlan {

std::optional<int> AnswerInformationArguments(std::span<const std::string> arguments,
                                              std::string_view program, std::string_view usage,
                                              std::ostream& out) {
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      out << usage;
      return 0;
    }
    if (argument == "--version") {
      WriteVersion(program, out);
      return 0;
    }
  }
  return std::nullopt;
}

void WriteVersion(std::string_view program, std::ostream& out) {
  out << program << " " << DecodeBuildInfo(BuildInfo()).version << " (build date "
      << BuildDateText() << ")\n";
}

}  // namespace merlan
