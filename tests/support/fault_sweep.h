#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "tests/support/fault_injector.h"

namespace merlan::testing {

// What was done to a run, for the failure messages.
inline std::string FaultDone(Mode mode, int target, int error) {
  std::string what = std::string(mode == Mode::kFail ? "failing " : "cutting short ") +
                     NameOf(injector.hitOperation) + " number " + std::to_string(target);
  if (!injector.hitFile.path.empty()) what += " (" + injector.hitFile.path + ")";
  return what + " with " + std::strerror(error);
}

// Runs `run` again and again, with operation number k made to fail with `error` (or write
// number k cut short), for k = 1, 2, ... until a run meets no fault; `judge` checks each
// outcome, told what was done to it, or nothing for the clean run that ends the sweep.
// Returns the number of faults injected.
template <typename Run, typename Judge>
int Sweep(Mode mode, int error, const Run& run, const Judge& judge) {
  int faults = 0;
  for (int k = 1;; ++k) {
    injector = Injector{};
    injector.mode = mode;
    injector.target = k;
    injector.error = error;
    const auto outcome = run();
    if (!injector.injected) {
      judge(outcome, std::optional<std::string>());
      break;
    }
    ++faults;
    judge(outcome, std::optional<std::string>(FaultDone(mode, k, error)));
    if (::testing::Test::HasFatalFailure()) break;
  }
  return faults;
}

}  // namespace merlan::testing
