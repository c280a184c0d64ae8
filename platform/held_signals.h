#pragma once

#include <signal.h>

namespace merlan {

// Holds back, while it lives, the signals that end a program from the keyboard or the
// session (interrupt, terminate, hang-up, quit), so that what was begun is finished or
// undone first; one that came meanwhile is taken when it ends.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace merlan
