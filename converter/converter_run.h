#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "platform/clock.h"
#include "platform/process.h"

namespace merlan {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitRefused = 1;

// What the Windows enhanced-mode check answers (low byte major version, high byte
// minor): on Unix there is no Windows underneath.
inline constexpr std::uint16_t kWindowsVersion = 0;

// The converter's main sequence after the shared start-up; returns the exit code.
// Fatal file failures leave it as FatalError. Only tests give another `windowsVersion`.
int RunConverter(const Host& host, const Clock& clock,
                 std::uint16_t windowsVersion = kWindowsVersion);

// The whole program: shared start-up, the run, and the report of a fatal failure on
// `errors`. `finishScreen` is called once on every path before anything is reported.
int ConverterMain(const Host& host, const Clock& clock, std::ostream& errors,
                  const std::function<void()>& finishScreen,
                  std::uint16_t windowsVersion = kWindowsVersion);

}  // namespace merlan
