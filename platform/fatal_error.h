#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace merlan {

inline constexpr int kErrorReadPastEnd = 100;
inline constexpr int kErrorShortWrite = 101;
inline constexpr int kErrorHeapOverflow = 203;

// A failure nobody handles: main turns it into the one-line report and exits with code.
class FatalError : public std::runtime_error {
 public:
  FatalError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  // `advice`: a line that goes below the report, saying what the file should be.
  FatalError(int code, const std::string& what, std::string advice)
      : std::runtime_error(what), code_(code), advice_(std::move(advice)) {}
  int code() const { return code_; }
  // "Runtime error N: what"
  std::string Report() const;
  const std::string& advice() const { return advice_; }

 private:
  int code_;
  std::string advice_;
};

// How a program's body ended: its exit code, and the one-line report of a fatal failure
// (empty when there was none).
struct FatalOutcome {
  int code = 0;
  std::string report;
  std::string advice;  // the line below the report, when the failure gives one
};

// Runs a program's body and turns a fatal failure into its one-line report on `errors`
// (and the failure's advice on the line below) and its exit code; `finishScreen` is called once on
// every path before anything is reported.
FatalOutcome RunReportingFatal(const std::function<int()>& body, std::ostream& errors,
                               const std::function<void()>& finishScreen);

// Throws the fatal error for a failed file operation with the OS error number.
[[noreturn]] void ThrowFileError(int errorNumber, const std::string& operation,
                                 const std::string& path);

}  // namespace merlan
