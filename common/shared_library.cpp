#include "common/shared_library.h"

#include <chrono>
#include <cstdint>

#include "common/network_constants.h"
#include "common/scrambler.h"
#include "platform/random.h"

namespace merlan {
namespace {

// The clock's fields alone would repeat within a minute, so the host's fine clocks are
// mixed in as well.
std::uint64_t SeedFrom(const Clock& clock) {
  const DateTime now = clock.Now();
  std::uint64_t seed = static_cast<std::uint64_t>(now.year);
  for (const int field : {now.month, now.day, now.hour, now.minute, now.second}) {
    seed = seed * 64 + static_cast<std::uint64_t>(field);
  }
  seed ^= static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch() /
                                     std::chrono::nanoseconds(1));
  seed ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch() /
                                     std::chrono::nanoseconds(1))
          << 17;
  return seed;
}

}  // namespace

SharedState& Shared() {
  static SharedState state;
  return state;
}

void InitSharedLibrary(const Clock& clock) {
  SeedRandom(SeedFrom(clock));
  SharedState& state = Shared();
  state.SignatureText = ScrambleText(kKindTag);
}

}  // namespace merlan
