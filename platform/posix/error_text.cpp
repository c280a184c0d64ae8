/*
 * Turns an OS error number into the C library's message for it.
 */
#include <cstring>

#include "platform/error_text.h"

namespace merlan {

std::string SystemErrorText(int errorNumber) {
  return std::strerror(errorNumber);
}

}  // namespace merlan
