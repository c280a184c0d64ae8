#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/fatal_error.h"

namespace merlan::testing {

// The fatal error that `action` ends with; a failure of the test when it ends without one.
inline FatalError FatalErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& error) {
    return error;
  }
  ADD_FAILURE() << "no fatal error";
  return FatalError(0, "");
}

}  // namespace merlan::testing
