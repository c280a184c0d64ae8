#include "platform/fatal_error.h"

#include <cstring>

namespace merlan {

std::string FatalError::Report() const {
  return "Runtime error " + std::to_string(code_) + ": " + what();
}

void ThrowFileError(int errorNumber, const std::string& operation, const std::string& path) {
  throw FatalError(errorNumber, operation + " " + path + ": " + std::strerror(errorNumber));
}

}  // namespace merlan
