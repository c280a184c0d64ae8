/*
 * Checks that RunLock lets one run at a time hold a lock file, and that RunLockHeld reports such a
 * run without creating the file. A rival run is a forked child that answers through its exit
 * status, because a failed expectation in the child would not reach the parent's test result. The
 * remaining tests cover which files may serve as the lock and what is left on disk afterwards.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::TempDir;

class RunLockTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir / "MERLAN.LCK";
};

TEST_F(RunLockTest, OneRunAtATimeHoldsTheLockFile) {
  RunLock first;
  const RunLock::Result taken = first.Take(path);
  EXPECT_EQ(taken.outcome, RunLock::Outcome::kTaken);
  EXPECT_TRUE(taken.created);
  EXPECT_TRUE(first.held());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // A second run, in another process as cron starts it.
  const pid_t child = fork();
  if (child == 0) {
    RunLock second;
    // _exit ends the child here, without running the destructors of its copies of `first` and
    // `dir`.
    _exit(second.Take(path).outcome == RunLock::Outcome::kHeld ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first.Release();
  EXPECT_FALSE(first.held());
  RunLock next;
  const RunLock::Result again = next.Take(path);
  EXPECT_EQ(again.outcome, RunLock::Outcome::kTaken);
  // Release leaves the file on disk, so the next Take finds it and reports that it created
  // nothing.
  EXPECT_FALSE(again.created);
}

TEST_F(RunLockTest, OnlyARunHoldingTheFileIsSeenAndALookMakesNone) {
  EXPECT_FALSE(RunLockHeld(path));
  RunLock look;
  // With false, a missing file is not created: the outcome is still kTaken, yet nothing is held,
  // so kTaken alone does not prove that there is a lock.
  const RunLock::Result taken = look.Take(path, false);
  EXPECT_EQ(taken.outcome, RunLock::Outcome::kTaken);
  EXPECT_FALSE(look.held());
  EXPECT_FALSE(std::filesystem::exists(path));

  RunLock run;
  ASSERT_EQ(run.Take(path).outcome, RunLock::Outcome::kTaken);
  // Another process looks, as merlanls does while a run goes on.
  const pid_t child = fork();
  if (child == 0) _exit(RunLockHeld(path) ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  run.Release();
  EXPECT_FALSE(RunLockHeld(path));
}

TEST_F(RunLockTest, AnExistingFileIsUsedAsItIsAndNeedOnlyBeReadable) {
  testing::WriteBytes(path, {'k', 'e', 'e', 'p'});
  // Without write permission, an ordinary user's Take succeeds only if it does not insist on
  // opening the file for writing.
  chmod(path.c_str(), 0444);
  RunLock lock;
  EXPECT_EQ(lock.Take(path).outcome, RunLock::Outcome::kTaken);
  EXPECT_EQ(testing::ReadBytes(path), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(RunLockTest, WhatCannotBeTheLockFileIsRefusedAndLeftAlone) {
  const std::string target = dir / "elsewhere";
  const struct {
    const char* what;
    std::function<void()> make;
    RunLock::Outcome outcome;
    int error;
  } cases[] = {
      {"a symbolic link", [&] { std::filesystem::create_symlink(target, path); },
       RunLock::Outcome::kCannotOpen, ELOOP},
      {"a directory", [&] { std::filesystem::create_directory(path); },
       RunLock::Outcome::kNotARegularFile, 0},
      {"a pipe", [&] { mkfifo(path.c_str(), 0600); }, RunLock::Outcome::kNotARegularFile, 0},
      {"a missing directory", [&] { std::filesystem::remove(dir / "none"); },
       RunLock::Outcome::kCannotOpen, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case made; for a symbolic link this removes the link itself.
    std::filesystem::remove_all(path);
    c.make();
    RunLock lock;
    const std::string where =
        std::string(c.what) == "a missing directory" ? dir / "none/MERLAN.LCK" : path;
    const RunLock::Result result = lock.Take(where);
    EXPECT_EQ(result.outcome, c.outcome);
    // The error is 0 for a directory or a pipe because no system call failed there: the file was
    // opened or examined and then turned down for its type.
    EXPECT_EQ(result.error, c.error);
    EXPECT_FALSE(lock.held());
    // The link points at a name that does not exist, so following it while creating the lock file
    // would make `elsewhere` appear.
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

}  // namespace
}  // namespace merlan
