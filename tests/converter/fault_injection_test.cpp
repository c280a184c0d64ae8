// Whole converter runs with one file operation made to fail, for every operation in turn.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "common/little_endian.h"
#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "converter/converter_run.h"
#include "converter/run_journal.h"
#include "converter/run_log.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_owner.h"
#include "platform/system_calls.h"
#include "tests/support/fault_injector.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/site_fixture.h"
#ifndef _WIN32
#include "tests/support/small_disk.h"
#endif
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using testing::FakeHost;
using testing::Injector;
using testing::injector;
using testing::Mode;
using testing::NameOf;
using testing::OpenFile;
using testing::Operation;
using testing::ReadBytes;
using testing::SiteFixture;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

Bytes Record(const Bytes& file, std::size_t position, std::size_t size) {
  return {file.begin() + static_cast<std::ptrdiff_t>(position * size),
          file.begin() + static_cast<std::ptrdiff_t>((position + 1) * size)};
}

const char* kUserFiles[] = {kUsersFileName, kIndexFileName, kUserXiFileName, kLastReadFileName};
const std::size_t kRecordSizes[] = {kUserRecordSize, kIndexRecordSize, kUserXiRecordSize,
                                    kLastReadRecordSize};

class FaultInjectionTest : public ::testing::Test {
 protected:
  FaultInjectionTest() {
    host.programPath = site.programPath();
    host.environment["RA"] = site.remoteAccessDirectory();
    site.settings.BasicSecurity = kBasic;
  }
  ~FaultInjectionTest() override { Sys() = HostSystemCalls(); }

  // Known users refreshed, reset, lapsed and deleted, one skipped, two new members and a
  // lapsed one that is never created; the log already holds an entry.
  void Arrange() {
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    std::vector<KoraMember> members = {
        {"Ann Lee", 1001, 30, DateTextToNumber("12-31-2027"), 5, {}}};
    members.insert(members.end(), moreMembers.begin(), moreMembers.end());
    testing::WriteEveryKindOfChange(site, members);
    std::string log;
    for (const std::string& line : RunLogEntry({2026, 12, 21, 1, 8, 0, 0}, RunCounters{}))
      log += line + "\r\n";
    WriteBytes(site.logPath(), Bytes(log.begin(), log.end()));
    // Each run starts on a base that no earlier run has journalled.
    std::filesystem::remove(site.userFile(kJournalFileName));
    std::filesystem::remove(site.userFile(kJournalTemporaryName));
    // And each makes its lock file, as the first run on a base does.
    std::filesystem::remove(site.userFile("MERLAN.LCK"));
    if (arrangedHook) arrangedHook();
  }

  int Run(std::string& errors) {
    ResetConsole();
    std::ostringstream stream;
    std::ostringstream output;
    int code = 0;
    {
      const testing::SystemCallsGuard guard;
      code = ConverterMain(host, clock, {}, output, stream, [] {});
    }
    errors = stream.str();
    return code;
  }

  std::map<std::string, Bytes> UserFiles() const {
    std::map<std::string, Bytes> files;
    for (const char* name : kUserFiles)
      files[name] = ReadBytes(site.userFile(name));
    return files;
  }

  // A clean run: what it leaves and its operations.
  void RunReference() {
    Arrange();
    before = UserFiles();
    oldLog = ReadBytes(site.logPath());
    injector = Injector{};
    std::string errors;
    ASSERT_EQ(Run(errors), kExitCompleted) << errors;
    referenceOperations = injector.operations;
    referenceWrites = injector.writes;
    after = UserFiles();
    newLog = ReadBytes(site.logPath());
    injector = Injector{};
    // The reference run does all that the faults can interrupt.
    ASSERT_GT(after[kUsersFileName].size(), before[kUsersFileName].size());
    ASSERT_GT(newLog.size(), oldLog.size());
  }

  bool HitTheLog() const { return EndsWith(injector.hitFile.path, "/MERLAN.LOG"); }

  int ExpectedExit() const {
    const int error = injector.error;
    const OpenIntent intent = injector.hitFile.intent;
    const bool appendingToLog = Asks(intent, OpenIntent::kAppend);
    // The log is written after the commit: a failure there fails the run, changing nothing.
    if (HitTheLog() && (appendingToLog || injector.hitOperation == Operation::kPwrite)) {
      return kExitRefused;
    }
    if (injector.mode == Mode::kShortWrite) return injector.continued ? error : kErrorShortWrite;
    switch (injector.hitOperation) {
      case Operation::kStat:
      case Operation::kStatvfs:
        // Who owns the base and how much room is left are asked for where they help.
        return kExitCompleted;
      case Operation::kAccess:
        return kExitRefused;
      case Operation::kFchown:
        // Giving a new file to the owner of the base is a courtesy of a run as root.
        return kExitCompleted;
      case Operation::kStartWriteBack:
        // Starting the write-back early only shortens the sync after it.
        return kExitCompleted;
      case Operation::kFallocate:
        // A full disk is refused up front; a file system that reserves nothing is not.
        return error == ENOSPC ? kExitRefused : kExitCompleted;
      default:
        break;
    }
    // Without its journal a run changes nothing, so every failure there is fatal.
    const bool journal = EndsWith(injector.hitFile.path, kJournalFileName) ||
                         EndsWith(injector.hitFile.path, kJournalTemporaryName);
    // The journal of the run before that would not open is refused, changing nothing.
    if (journal && injector.hitOperation == Operation::kOpen &&
        !Asks(intent, OpenIntent::kCreate)) {
      return kExitRefused;
    }
    if (journal && injector.hitOperation != Operation::kClose) return error;
    // The directory is opened to make the journal's name durable.
    if (injector.hitOperation == Operation::kOpen && Asks(intent, OpenIntent::kDirectory))
      return error;
    switch (injector.hitOperation) {
      case Operation::kFstat:
        // Only the size taken at opening is part of the handled open.
        if (!injector.hitFile.opening) return error;
        [[fallthrough]];
      case Operation::kOpen:
        // The log is looked for read-only; when that fails it is created if missing. EleBBS's
        // user file is only looked for, to choose a rule that the base may not need.
        if (!Asks(intent, OpenIntent::kWrite) &&
            (EndsWith(injector.hitFile.path, "MERLAN.LOG") ||
             EndsWith(injector.hitFile.path, "USERSELE.BBS"))) {
          return kExitCompleted;
        }
        return kExitRefused;
      case Operation::kClose:
        return appendingToLog ? kExitRefused : kExitCompleted;
      default:
        return error;
    }
  }

  // What every interrupted run must leave: the four files in step, each USERS.BBS record
  // old or as the clean run leaves it, the index true to the names, whole log entries.
  void ExpectSurvived(const std::string& what, int code, const std::string& errors) {
    EXPECT_EQ(code, ExpectedExit()) << what << ": " << errors;
    if (code == kExitCompleted || code == kExitRefused) {
      EXPECT_EQ(errors, "") << what;
    } else {
      const std::string report = "Runtime error " + std::to_string(code) + ": ";
      EXPECT_EQ(errors.rfind(report, 0), 0u) << what << ": " << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << what << ": " << errors;
    }

    const std::map<std::string, Bytes> files = UserFiles();
    const Bytes& users = files.at(kUsersFileName);
    ASSERT_EQ(users.size() % kUserRecordSize, 0u) << what;
    const std::size_t count = users.size() / kUserRecordSize;
    const std::size_t oldCount = before.at(kUsersFileName).size() / kUserRecordSize;
    ASSERT_GE(count, oldCount) << what;
    for (std::size_t i = 0; i < std::size(kUserFiles); ++i) {
      ASSERT_EQ(files.at(kUserFiles[i]).size(), count * kRecordSizes[i])
          << what << ": " << kUserFiles[i];
    }
    for (std::size_t position = 0; position < count; ++position) {
      const Bytes record = Record(users, position, kUserRecordSize);
      if (position < oldCount) {
        const bool old = record == Record(before.at(kUsersFileName), position, kUserRecordSize);
        const bool merged = record == Record(after.at(kUsersFileName), position, kUserRecordSize);
        EXPECT_TRUE(old || merged)
            << what << ": USERS.BBS record " << position << " is neither old nor merged";
      }
      for (std::size_t i = 0; i < std::size(kUserFiles); ++i) {
        // Appended records are exactly those of the clean run; the others are untouched.
        if (position >= oldCount || i > 0) {
          const Bytes& expected =
              position < oldCount ? before.at(kUserFiles[i]) : after.at(kUserFiles[i]);
          EXPECT_EQ(Record(files.at(kUserFiles[i]), position, kRecordSizes[i]),
                    Record(expected, position, kRecordSizes[i]))
              << what << ": " << kUserFiles[i] << " record " << position;
        }
      }
      RaUserRecord user;
      std::copy(record.begin(), record.end(), user.bytes.begin());
      EXPECT_EQ(LoadU32(&files.at(kIndexFileName)[position * kIndexRecordSize]),
                NameCrc(user.Name().view()))
          << what << ": index record " << position;
    }

    const Bytes log = ReadBytes(site.logPath());
    EXPECT_TRUE(log == oldLog || log == newLog)
        << what << ": the log is neither as it was nor one whole entry longer";
    if (code == kExitCompleted) {
      EXPECT_EQ(files, after) << what;
      EXPECT_EQ(log, newLog) << what;
    }
    if (code == kExitRefused && HitTheLog()) {
      // The merge is committed all the same.
      EXPECT_EQ(files, after) << what;
    } else if (code == kExitRefused) {
      EXPECT_EQ(files, before) << what;
      EXPECT_EQ(log, oldLog) << what;
    }
  }

  // The next run, without a fault, takes back whatever the interrupted one left and
  // merges as a clean run does.
  void ExpectWholeAfterTheNextRun(const std::string& what) {
    injector = Injector{};
    std::string errors;
    EXPECT_EQ(Run(errors), kExitCompleted) << what << ", the next run: " << errors;
    EXPECT_EQ(UserFiles(), after) << what << ", the next run";
  }

  // Runs again and again with the k-th operation failing, for every k, until a run meets
  // no fault; returns the number of faults injected. `check` looks at what each run that
  // met its fault left, before the next run.
  int Sweep(Mode mode, int error, const std::function<void(const std::string&)>& check = {}) {
    struct Outcome {
      int code;
      std::string errors;
    };
    return testing::Sweep(
        mode, error,
        [&] {
          Arrange();
          Outcome outcome{0, {}};
          outcome.code = Run(outcome.errors);
          return outcome;
        },
        [&](const Outcome& outcome, const std::optional<std::string>& fault) {
          if (!fault) {
            EXPECT_EQ(outcome.code, kExitCompleted) << outcome.errors;
            EXPECT_EQ(UserFiles(), after);
            return;
          }
          ExpectSurvived(*fault, outcome.code, outcome.errors);
          if (::testing::Test::HasFatalFailure()) return;
          if (check) check(*fault);
          ExpectWholeAfterTheNextRun(*fault);
        });
  }

  static constexpr std::uint16_t kBasic = 10;
  SiteFixture site;
  FakeHost host;
  FixedClock clock{{2026, 12, 22, 2, 10, 30, 0}};
  std::map<std::string, Bytes> before, after;
  Bytes oldLog, newLog;
  int referenceOperations = 0;
  int referenceWrites = 0;
  // New members behind those of every kind of change.
  std::vector<KoraMember> moreMembers;
  // Called once each run is arranged.
  std::function<void()> arrangedHook;
};

TEST_F(FaultInjectionTest, EveryFailedOperationLeavesTheUserBaseWholeAndInStep) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  for (const int error : {ENOSPC, EIO}) {
    const int faults = Sweep(Mode::kFail, error);
    // Every operation of the clean run was made to fail once.
    EXPECT_EQ(faults, referenceOperations) << std::strerror(error);
    std::cout << "[ faults   ] " << faults << " operations failed with " << std::strerror(error)
              << ", every run survived\n";
  }
}

// Only Linux mounts a small disk for a test.
#ifndef _WIN32
TEST_F(FaultInjectionTest, EveryFailedRunOnASmallDiskGivesBackWhatItReserved) {
  if (!RunningAsRoot()) GTEST_SKIP() << "only the superuser can mount a small disk";
  const testing::SmallDisk disk(site.userFileDirectory(), testing::DiskKind::kTmpfs, 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  // Enough new users that each file grows by pages of its own.
  for (int i = 0; i < 12; ++i)
    moreMembers.push_back(
        {"New Member " + std::to_string(i), 2000 + i, 20, DateTextToNumber("12-31-2027"), 1, {}});
  ASSERT_NO_FATAL_FAILURE(RunReference());
  for (const int error : {ENOSPC, EIO}) {
    std::int64_t freeBefore = 0;
    const auto check = [&](const std::string& what) {
      EXPECT_EQ(disk.FilesHoldingSpacePastTheirEnds(), std::vector<std::string>{}) << what;
      // A run that left the base as it was and no journal behind leaves the space as well.
      const std::vector<std::string> names = testing::NamesIn(site.userFileDirectory());
      const bool journal = std::find(names.begin(), names.end(), kJournalFileName) != names.end();
      if (UserFiles() == before && !journal) {
        EXPECT_EQ(disk.FreeBytes(), freeBefore) << what;
      }
    };
    const auto arranged = [&] { freeBefore = disk.FreeBytes(); };
    arrangedHook = arranged;
    Sweep(Mode::kFail, error, check);
    arrangedHook = nullptr;
  }
}
#endif

TEST_F(FaultInjectionTest, EveryWriteCutShortLeavesNoPartRecordOrEntry) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  for (const int error : {ENOSPC, EIO}) {
    const int faults = Sweep(Mode::kShortWrite, error);
    // Every write of the clean run was cut short once.
    EXPECT_EQ(faults, referenceWrites) << std::strerror(error);
    std::cout << "[ faults   ] " << faults << " writes cut short, then " << std::strerror(error)
              << ", every run survived\n";
  }
}

}  // namespace
}  // namespace merlan
