/*
 * Blocks four signals for a scope and restores the saved mask, so an inner hold does not release
 * an outer.
 */
#include "platform/held_signals.h"

#include <initializer_list>

namespace merlan {

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

HeldSignals::~HeldSignals() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace merlan
