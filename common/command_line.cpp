/*
 * Prints a program's version line from the decoded constant block and the build date.
 */
#include "common/command_line.h"

#include "common/build_info.h"

namespace merlan {

void WriteVersion(std::string_view program, std::ostream& out) {
  out << program << " " << DecodeBuildInfo(BuildInfo()).version << " (build date "
      << BuildDateText() << ")\n";
}

}  // namespace merlan
