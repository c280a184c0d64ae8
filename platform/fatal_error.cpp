/*
 * Turns failures into exceptions and, at the top of a program, into an exit code and a printed
 * report.
 */
#include "platform/fatal_error.h"

#include <new>

#include "platform/error_text.h"

namespace merlan {

std::string FatalError::Report() const {
  return "Runtime error " + std::to_string(code_) + ": " + what();
}

// The OS number becomes the exit code too: on Linux, ENOENT gives "Runtime error 2: cannot open x:
// No such file or directory".
void ThrowFileError(int errorNumber, const std::string& operation, const std::string& path) {
  throw FatalError(errorNumber, operation + " " + path + ": " + SystemErrorText(errorNumber));
}

FatalOutcome RunReportingFatal(const std::function<int()>& body, std::ostream& errors,
                               const std::function<void()>& finishScreen) {
  FatalOutcome outcome;
  try {
    outcome.code = body();
    finishScreen();
    return outcome;
  } catch (const FatalError& failure) {
    outcome = {failure.code(), failure.Report(), failure.advice()};
  } catch (const std::bad_alloc&) {
    outcome = {kErrorHeapOverflow,
               "Runtime error " + std::to_string(kErrorHeapOverflow) + ": out of memory", ""};
  }
  // The screen is finished first, so the report is written after it.
  finishScreen();
  errors << outcome.report << '\n';
  if (!outcome.advice.empty()) errors << outcome.advice << '\n';
  return outcome;
}

}  // namespace merlan
