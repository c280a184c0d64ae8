#include "platform/held_signals.h"

#include "platform/windows/console_control.h"

namespace merlan {

// Windows has the interrupt keys and the console's close in place of the signals.
HeldSignals::HeldSignals() {
  HoldInterrupts();
  heldHere_ = 1;
}

HeldSignals::~HeldSignals() {
  if (heldHere_ != 0) ReleaseInterrupts();
}

}  // namespace merlan
