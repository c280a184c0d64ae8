#include "platform/fatal_error.h"

#include <new>

#include "platform/error_text.h"

namespace merlan {

std::string FatalError::Report() const {
  return "Runtime error " + std::to_string(code_) + ": " + what();
}

void ThrowFileError(int errorNumber, const std::string& operation, const std::string& path) {
  throw FatalError(errorNumber, operation + " " + path + ": " + SystemErrorText(errorNumber));
}

int RunReportingFatal(const std::function<int()>& body, std::ostream& errors,
                      const std::function<void()>& finishScreen) {
  try {
    const int code = body();
    finishScreen();
    return code;
  } catch (const FatalError& failure) {
    finishScreen();
    errors << failure.Report() << '\n';
    return failure.code();
  } catch (const std::bad_alloc&) {
    finishScreen();
    errors << "Runtime error " << kErrorHeapOverflow << ": out of memory\n";
    return kErrorHeapOverflow;
  }
}

}  // namespace merlan
