#pragma once

#include <cstdint>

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
  // Which of the signals this holding held back itself, one bit each: those held before
  // it stay held after it.
  std::uint8_t heldHere_ = 0;
};

}  // namespace merlan
