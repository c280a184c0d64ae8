// Real converter runs killed by a signal at the k-th write, for k all over the run (strace
// delivers the signal as the call begins), and the ordinary run that follows: the four
// user files must end byte for byte as an uninterrupted run leaves them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/traced_converter.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using testing::HaveStrace;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::ShellQuote;
using testing::SiteFixture;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

const char* const kUserFiles[] = {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"};

// `count` numbers from 1 to `last`, spread evenly, the first and the last among them.
std::vector<int> Spread(int last, int count) {
  std::vector<int> numbers;
  for (int i = 0; i < count; ++i) {
    const int number = 1 + static_cast<int>(static_cast<long>(last - 1) * i / (count - 1));
    if (numbers.empty() || numbers.back() != number) numbers.push_back(number);
  }
  return numbers;
}

class KilledRunTest : public ::testing::Test {
 protected:
  KilledRunTest() {
    std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
    site.settings.BasicSecurity = 10;
  }

  // 300 users and a member list that refreshes, resets, moves down and deletes most of
  // them and adds 100 new ones, in the order of a network's list.
  void Arrange() {
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    testing::WriteMixedBase(site, "Known User", 300, 400, 4);
    // EleBBS's file as earlier runs left it: records for the first 120 users only.
    if (eleBbs) {
      std::vector<std::uint8_t> records(120 * 251);
      for (std::size_t i = 0; i < records.size(); ++i)
        records[i] = static_cast<std::uint8_t>(i * 11 + 3);
      testing::WriteBytes(site.userFile("USERSELE.BBS"), records);
    }
    std::filesystem::remove(site.logPath());
    std::filesystem::remove(site.userFile("MERLAN.JNL"));
  }

  ProgramResult Run(const std::string& tracer = "",
                    const std::vector<std::string>& arguments = {}) {
    return testing::RunTracedConverter(site, tracer, arguments);
  }
  static std::string KilledAt(const std::string& call, int when, const char* signal) {
    return testing::KilledAt(call, when, signal);
  }

  Files UserFiles() const {
    Files files;
    for (const char* name : kUserFiles)
      files[name] = ReadBytes(site.userFile(name));
    if (eleBbs) files["USERSELE.BBS"] = ReadBytes(site.userFile("USERSELE.BBS"));
    return files;
  }

  // How many times a clean run makes each call.
  std::map<std::string, int> CountCalls() {
    Arrange();
    const std::string trace = site.root() + "/calls.txt";
    EXPECT_EQ(Run("strace -f -qq -o " + ShellQuote(trace) + " -e trace=pwrite64,write,ftruncate")
                  .exitCode,
              0);
    std::map<std::string, int> counts;
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      for (const char* call : {"pwrite64", "write", "ftruncate"}) {
        if (line.find(std::string(call) + "(") != std::string::npos) {
          ++counts[call];
          break;
        }
      }
    }
    std::filesystem::remove(trace);
    return counts;
  }

  void RunReference() {
    Arrange();
    before = UserFiles();
    const ProgramResult result = Run();
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    ASSERT_NE(result.output.find("100 New users were added to database."), std::string::npos)
        << result.output;
    after = UserFiles();
    calls = CountCalls();
    // Few writes, as neighbours' changes and each file's new users go out together.
    ASSERT_GT(calls["pwrite64"], 20);
  }

  // Kills a run at each of `numbers`, then runs again; returns the kills made.
  int KillAndRecover(const std::string& call, const std::vector<int>& numbers, const char* signal) {
    int kills = 0;
    for (const int when : numbers) {
      Arrange();
      const ProgramResult killed = Run(KilledAt(call, when, signal));
      const std::string what = std::string(signal) + " at " + call + " " + std::to_string(when);
      EXPECT_NE(killed.exitCode, 0) << what;
      ++kills;
      const ProgramResult next = Run();
      EXPECT_EQ(next.exitCode, 0) << what << ": " << next.output << next.errors;
      EXPECT_TRUE(UserFiles() == after) << what << ": the base differs from an uninterrupted run's";
      // The rollback has its entry in the log, before the run's own.
      if (next.output.find("was rolled back.") != std::string::npos) {
        const std::string log = testing::ReadText(site.logPath());
        const std::size_t rolledBack =
            log.find("\xC0\xC4\xC4> MERLAN rolled back the interrupted run of ");
        EXPECT_EQ(rolledBack, 0u) << what << ": " << log;
        EXPECT_NE(log.find("\xC0\xC4\xC4> MERLAN started at ", rolledBack), std::string::npos)
            << what << ": " << log;
        ++rollbacksLogged;
      }
      if (::testing::Test::HasFailure()) break;
    }
    return kills;
  }

  SiteFixture site;
  bool eleBbs = false;
  int rollbacksLogged = 0;
  Files before, after;
  std::map<std::string, int> calls;
};

TEST_F(KilledRunTest, SigkillAtAnyWriteIsTakenBackByTheNextRun) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ASSERT_NO_FATAL_FAILURE(RunReference());
  // Every write, and every sync of the commit.
  int kills = KillAndRecover("pwrite64", Spread(calls["pwrite64"], 110), "SIGKILL");
  kills += KillAndRecover("fdatasync", Spread(6, 6), "SIGKILL");
  // The screen's output comes after the journal is complete: the next run is a second
  // run over the merged base, which changes nothing.
  kills += KillAndRecover("write", Spread(calls["write"], 3), "SIGKILL");
  EXPECT_GE(kills, calls["pwrite64"] + 6);
  EXPECT_GT(rollbacksLogged, 0);
  std::cout << "[ kills    ] " << kills << " runs killed with SIGKILL, every base whole again\n";
}

// With EleBBS's USERSELE.BBS, which the run extends by a truncate, for the users that had no
// record and for its new ones: every kill leaves it as before or as after the run.
TEST_F(KilledRunTest, SigkillWithUserseleBesideIsTakenBackByTheNextRun) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  eleBbs = true;
  ASSERT_NO_FATAL_FAILURE(RunReference());
  ASSERT_EQ(after["USERSELE.BBS"].size(), 400u * 251);
  ASSERT_TRUE(std::equal(before["USERSELE.BBS"].begin(), before["USERSELE.BBS"].end(),
                         after["USERSELE.BBS"].begin()));
  int kills = KillAndRecover("pwrite64", Spread(calls["pwrite64"], 40), "SIGKILL");
  kills += KillAndRecover("ftruncate", Spread(calls["ftruncate"], calls["ftruncate"]), "SIGKILL");
  kills += KillAndRecover("fdatasync", Spread(7, 7), "SIGKILL");
  kills += KillAndRecover("fallocate", Spread(6, 6), "SIGKILL");
  EXPECT_GE(kills, 40 + calls["ftruncate"]);
}

// A run killed once USERSELE.BBS held its blank records, then an EleBBS log-off that
// writes a caller's record into one of them: taking the run back keeps that record, with
// the zeros before it, as EleBBS's own write past the file's end would have left them.
TEST_F(KilledRunTest, TheRollbackKeepsARecordTheBoardWroteIntoABlankOne) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  eleBbs = true;
  ASSERT_NO_FATAL_FAILURE(RunReference());
  constexpr std::size_t kSize = 251;
  constexpr std::size_t kCaller = 200;  // a user of the base without a record before the run
  for (int when = 1; when <= 8; ++when) {
    Arrange();
    EXPECT_NE(Run(KilledAt("fdatasync", when, "SIGKILL")).exitCode, 0);
    const std::vector<std::uint8_t> journal = ReadBytes(site.userFile("MERLAN.JNL"));
    const bool padded = ReadBytes(site.userFile("USERSELE.BBS")).size() > 120 * kSize;
    if (journal.size() < 512 || journal[168] != 0 || !padded) continue;
    const std::vector<std::uint8_t> record(kSize, 0x6B);
    {
      std::fstream file(site.userFile("USERSELE.BBS"),
                        std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(kCaller * kSize));
      file.write(reinterpret_cast<const char*>(record.data()),
                 static_cast<std::streamsize>(record.size()));
    }
    const ProgramResult next = Run();
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_NE(next.output.find("was rolled back"), std::string::npos) << next.output;
    std::vector<std::uint8_t> expected = after["USERSELE.BBS"];
    std::copy(record.begin(), record.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(kCaller * kSize));
    EXPECT_TRUE(ReadBytes(site.userFile("USERSELE.BBS")) == expected) << "killed at sync " << when;
    return;
  }
  FAIL() << "no sync left the run's blank records in place and the journal running";
}

TEST_F(KilledRunTest, SigtermAtAnyWriteIsTakenBackByTheNextRun) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ASSERT_NO_FATAL_FAILURE(RunReference());
  const int kills = KillAndRecover("pwrite64", Spread(calls["pwrite64"], 35), "SIGTERM");
  EXPECT_GE(kills, 20);
  std::cout << "[ kills    ] " << kills << " runs killed with SIGTERM, every base whole again\n";
}

TEST_F(KilledRunTest, SigtermOrSighupInTheCommitTakesTheRunBackAtOnce) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ASSERT_NO_FATAL_FAILURE(RunReference());
  const std::string report = site.root() + "/report.jsonl";
  int stops = 0;
  // From the first write after the journal's own to the journal's complete mark.
  for (const int when : Spread(calls["pwrite64"] - 2, 12)) {
    for (const char* signal : {"SIGTERM", "SIGHUP"}) {
      if (when < 3) continue;
      Arrange();
      const std::string what = std::string(signal) + " at pwrite64 " + std::to_string(when);
      const ProgramResult stopped = Run(KilledAt("pwrite64", when, signal), {"--report", report});
      ++stops;
      EXPECT_NE(stopped.exitCode, 0) << what;
      EXPECT_NE(
          stopped.output.find("The run was rolled back: stopped by " + std::string(signal) + "."),
          std::string::npos)
          << what << ": " << stopped.output;
      EXPECT_TRUE(UserFiles() == before) << what << ": the base is not as it was";
      // The report that the run was writing is gone with it.
      for (const auto& entry : std::filesystem::directory_iterator(site.root())) {
        EXPECT_EQ(entry.path().filename().string().find("report"), std::string::npos)
            << what << ": " << entry.path();
      }
      const ProgramResult next = Run();
      EXPECT_EQ(next.exitCode, 0) << what << ": " << next.output << next.errors;
      EXPECT_EQ(next.output.find("was rolled back"), std::string::npos) << what;
      EXPECT_TRUE(UserFiles() == after) << what;
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::cout << "[ stops    ] " << stops
            << " runs stopped in their commit, each taken back at once\n";
}

// A stop before the commit changes nothing and says so, with -q too, below the bars.
TEST_F(KilledRunTest, SigtermOrSighupBeforeTheCommitSaysNothingWasChanged) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  for (const char* signal : {"SIGTERM", "SIGHUP"}) {
    for (const bool quiet : {false, true}) {
      const std::string what = std::string(signal) + (quiet ? " with -q" : "");
      Arrange();
      const Files before = UserFiles();
      // The plan reads the user records, 128 at a time, with pread64.
      const ProgramResult stopped =
          Run(KilledAt("pread64", 3, signal),
              quiet ? std::vector<std::string>{"-q"} : std::vector<std::string>{});
      EXPECT_NE(stopped.exitCode, 0) << what;
      const std::string line =
          "Stopped by " + std::string(signal) + " before any change; nothing was changed.";
      const auto lines = testing::Lines(stopped.output);
      ASSERT_FALSE(lines.empty()) << what;
      EXPECT_TRUE(lines.back().ends_with(line)) << what << ": " << stopped.output;
      if (quiet) {
        EXPECT_EQ(lines.size(), 1u) << what << ": " << stopped.output;
      }
      EXPECT_TRUE(UserFiles() == before) << what;
      EXPECT_FALSE(std::filesystem::exists(site.userFile("MERLAN.JNL"))) << what;
      // The next run is an ordinary one.
      EXPECT_EQ(Run().exitCode, 0) << what;
    }
  }
}

// The space for the run's growth is reserved before its journal is there: a kill right
// after a reservation, or after the journal's creation, must leave nothing that the next
// run refuses.
TEST_F(KilledRunTest, SigkillAtAReservationOrTheJournalsCreationIsTakenBackByTheNextRun) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ASSERT_NO_FATAL_FAILURE(RunReference());
  int kills = KillAndRecover("fallocate", Spread(5, 5), "SIGKILL");
  kills += KillAndRecover("rename", {1}, "SIGKILL");
  EXPECT_GE(kills, 6);
}

TEST_F(KilledRunTest, KillDuringTheRollbackIsTakenBackAgain) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ASSERT_NO_FATAL_FAILURE(RunReference());
  // Killed among the rewrites, which come first, and among the appends that follow them.
  struct Second {
    const char* call;
    int when;
  };
  const struct {
    int first;
    std::vector<Second> seconds;
  } cases[] = {
      {4, {{"pwrite64", 1}, {"pwrite64", 40}}},
      {calls["pwrite64"] - 2,
       {{"ftruncate", 1}, {"ftruncate", 2}, {"pwrite64", 1}, {"pwrite64", 40}}},
  };
  for (const auto& [first, seconds] : cases) {
    // The rollback's restores, cuts and mark come first in the run that follows, so a
    // kill there leaves the run to be rolled back again.
    for (const auto& second : seconds) {
      Arrange();
      const std::string what = "killed at write " + std::to_string(first) + ", then at " +
                               second.call + " " + std::to_string(second.when);
      EXPECT_NE(Run(KilledAt("pwrite64", first, "SIGKILL")).exitCode, 0) << what;
      EXPECT_NE(Run(KilledAt(second.call, second.when, "SIGKILL")).exitCode, 0) << what;
      const ProgramResult next = Run();
      EXPECT_EQ(next.exitCode, 0) << what << ": " << next.output << next.errors;
      const bool notice =
          next.output.find("The interrupted run of 22-12-2026 10:30 was rolled back.") !=
          std::string::npos;
      EXPECT_TRUE(notice) << what;
      EXPECT_TRUE(UserFiles() == after) << what;
    }
  }
}

}  // namespace
}  // namespace merlan
