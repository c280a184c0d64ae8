#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace merlan::fuzzing {

// A broken invariant is a finding: say which and stop the way libFuzzer notices.
inline void Require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace merlan::fuzzing
