/*
 * Cuts a path just behind its last separator: "C:\RA\X.EXE" gives "C:\RA\".
 */
#include "converter/program_directory.h"

namespace merlan {

std::string ProgramDirectory(std::string_view path) {
  const std::size_t last = path.find_last_of("\\/");
  if (last == std::string_view::npos) return {};
  return std::string(path.substr(0, last + 1));
}

}  // namespace merlan
