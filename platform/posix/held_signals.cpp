/*
 * Blocks four signals in the constructor and unblocks in the destructor just those that were not
 * blocked before.
 */
#include "platform/held_signals.h"

#include <signal.h>

#include <array>

namespace merlan {
namespace {

constexpr std::array<int, 4> kHeld = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t SetOf(std::uint8_t bits) {
  sigset_t set;
  sigemptyset(&set);
  for (std::size_t i = 0; i < kHeld.size(); ++i) {
    if ((bits & (1u << i)) != 0) sigaddset(&set, kHeld[i]);
  }
  return set;
}

}  // namespace

HeldSignals::HeldSignals() {
  const sigset_t held = SetOf(0xF);
  sigset_t previous;
  sigemptyset(&previous);
  sigprocmask(SIG_BLOCK, &held, &previous);
  for (std::size_t i = 0; i < kHeld.size(); ++i) {
    // If SIGINT alone was blocked before, bit 0 stays clear and heldHere_ becomes 0xE, so the
    // destructor leaves SIGINT blocked.
    if (sigismember(&previous, kHeld[i]) != 1) heldHere_ |= static_cast<std::uint8_t>(1u << i);
  }
}

HeldSignals::~HeldSignals() {
  const sigset_t released = SetOf(heldHere_);
  sigprocmask(SIG_UNBLOCK, &released, nullptr);
}

}  // namespace merlan
