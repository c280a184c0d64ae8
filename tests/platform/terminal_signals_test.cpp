/*
 * Raises real signals and reads back the process's signal handlers to check how they are
 * installed, reported and restored. The fixture test follows a signal from raise through the
 * request flag and the wake pipe until both are clear again. The other tests set handlers by hand
 * around Install and Uninstall. Handlers belong to the whole process, so these tests put back what
 * they replaced.
 */
#include "platform/terminal_signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

namespace merlan {
namespace {

namespace signals = terminal_signals;

using Handler = void (*)(int);

// A null new action makes sigaction only report, so looking does not change the handler.
Handler HandlerOf(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

// The zero timeout makes poll return at once, so an empty pipe gives false instead of blocking.
bool WakeFdReadable() {
  pollfd fd{signals::WakeFd(), POLLIN, 0};
  return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

void Ignore(int) {}

// The handlers in place for the test's length, over the wake pipe.
class TerminalSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(signals::OpenWakePipe());
    signals::Install();
  }
  // Handlers go before the pipe they write to, the reverse of SetUp.
  void TearDown() override {
    signals::Uninstall();
    signals::CloseWakePipe();
  }
};

TEST_F(TerminalSignals, EachWakeSignalWakesTheWaitAndIsTakenOnce) {
  const struct {
    int signal;
    bool (*take)();
  } cases[] = {
      {SIGWINCH, signals::TakeResizeRequest},
      {SIGCONT, signals::TakeContinueRequest},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(signals::WakeRequested()) << c.signal;
    EXPECT_FALSE(WakeFdReadable()) << c.signal;
    raise(c.signal);
    EXPECT_TRUE(signals::WakeRequested()) << c.signal;
    EXPECT_TRUE(WakeFdReadable()) << c.signal;
    EXPECT_FALSE(signals::TakeSuspendRequest()) << c.signal;
    EXPECT_TRUE(c.take()) << c.signal;
    EXPECT_FALSE(c.take()) << c.signal;
    EXPECT_FALSE(signals::WakeRequested()) << c.signal;
    signals::DrainWakePipe();
    // The next case starts by expecting an unreadable pipe, so this one must leave it drained.
    EXPECT_FALSE(WakeFdReadable()) << c.signal;
  }
}

TEST(TerminalSignalsHandlers, WhatWasThereBeforeComesBackAndIgnoredSignalsStayIgnored) {
  // A handler of the test's own tells a true restore from a reset to SIG_DFL.
  const Handler termBefore = std::signal(SIGTERM, Ignore);
  const Handler hangUpBefore = std::signal(SIGHUP, SIG_IGN);
  const Handler stopBefore = std::signal(SIGTSTP, SIG_IGN);

  signals::Install();
  EXPECT_NE(HandlerOf(SIGTERM), Ignore);
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
  EXPECT_FALSE(signals::CanSuspend());
  signals::Uninstall();
  EXPECT_EQ(HandlerOf(SIGTERM), Ignore);
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);

  std::signal(SIGTSTP, SIG_DFL);
  signals::Install();
  EXPECT_TRUE(signals::CanSuspend());
  signals::Uninstall();
  EXPECT_EQ(HandlerOf(SIGTSTP), SIG_DFL);

  std::signal(SIGTERM, termBefore);
  std::signal(SIGHUP, hangUpBefore);
  std::signal(SIGTSTP, stopBefore);
}

TEST(TerminalSignalsHandlers, TheBreakCheckFollowsTheInterruptSignal) {
  const Handler before = std::signal(SIGINT, SIG_IGN);
  signals::Install();
  EXPECT_FALSE(signals::BreakCheckOn());
  // Switched on while the session runs: the interrupt gets the handler that restores.
  std::signal(SIGINT, SIG_DFL);
  // This call itself puts the handler in: SIGINT was SIG_DFL just before it, and the next two
  // checks find neither SIG_DFL nor SIG_IGN.
  EXPECT_TRUE(signals::BreakCheckOn());
  EXPECT_NE(HandlerOf(SIGINT), SIG_DFL);
  EXPECT_NE(HandlerOf(SIGINT), SIG_IGN);
  signals::Uninstall();
  std::signal(SIGINT, before);
}

}  // namespace
}  // namespace merlan
