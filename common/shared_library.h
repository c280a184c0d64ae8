#pragma once

#include <string>

#include "platform/clock.h"

namespace merlan {

// State that both programs share through the library, set by InitSharedLibrary.
struct SharedState {
  std::string SignatureText;  // scrambled kind tag for new settings files
};

SharedState& Shared();

// Seeds the random generator from the clock and sets the shared state.
void InitSharedLibrary(const Clock& clock);

}  // namespace merlan
