#include "platform/held_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace merlan {
namespace {

bool Blocked(int signal) {
  sigset_t mask;
  sigemptyset(&mask);
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// Inside, all four wait; after, each is as it was before, one held by the caller included.
TEST(HeldSignals, HoldsTheFourAndLeavesEachAsItFoundIt) {
  sigset_t hangUp;
  sigemptyset(&hangUp);
  sigaddset(&hangUp, SIGHUP);
  sigprocmask(SIG_BLOCK, &hangUp, nullptr);
  ASSERT_FALSE(Blocked(SIGTERM));
  {
    const HeldSignals held;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      EXPECT_TRUE(Blocked(signal)) << signal;
    {
      const HeldSignals inner;
      EXPECT_TRUE(Blocked(SIGTERM));
    }
    EXPECT_TRUE(Blocked(SIGTERM));  // the outer holding still holds it
  }
  EXPECT_FALSE(Blocked(SIGINT));
  EXPECT_FALSE(Blocked(SIGTERM));
  EXPECT_FALSE(Blocked(SIGQUIT));
  EXPECT_TRUE(Blocked(SIGHUP));
  sigprocmask(SIG_UNBLOCK, &hangUp, nullptr);
}

}  // namespace
}  // namespace merlan
