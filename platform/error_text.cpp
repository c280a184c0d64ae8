/*
 * Sorts OS error numbers into missing files and lack of room, counting quota errors where the
 * platform defines them.
 */
#include "platform/error_text.h"

#include <cerrno>

namespace merlan {

bool IsNoSuchFile(int errorNumber) {
  return errorNumber == ENOENT || errorNumber == ENOTDIR;
}

bool IsNoSpace(int errorNumber) {
#ifdef EDQUOT
  if (errorNumber == EDQUOT) return true;
#endif
  return errorNumber == ENOSPC;
}

}  // namespace merlan
