/*
 * Interprets OS error numbers; a non-directory on the way counts as a missing file.
 */
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

namespace merlan {

std::string SystemErrorText(int errorNumber) {
  return std::strerror(errorNumber);
}

bool IsNoSuchFile(int errorNumber) {
  return errorNumber == ENOENT || errorNumber == ENOTDIR;
}

}  // namespace merlan
