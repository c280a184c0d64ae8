#pragma once

#include <functional>
#include <ostream>

#include "platform/clock.h"
#include "platform/process.h"

namespace merlan {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitRefused = 1;

// The converter's main sequence after the shared start-up; returns the exit code.
// Fatal file failures leave it as FatalError.
int RunConverter(const Host& host, const Clock& clock);

// The whole program: shared start-up, the run, and the report of a fatal failure on
// `errors`. `finishScreen` is called once on every path before anything is reported.
int ConverterMain(const Host& host, const Clock& clock, std::ostream& errors,
                  const std::function<void()>& finishScreen);

}  // namespace merlan
