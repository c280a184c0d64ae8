// The converter beside a board that is up: simulated nodes of both kinds log callers on
// and sign new ones up while real runs merge, and what every node did survives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/date_text.h"
#include "common/member_database_writer.h"
#include "common/name_crc.h"
#include "common/upcase_rules.h"
#include "common/user_base_records.h"
#include "tests/support/elebbs_user_base.h"
#include "tests/support/node_simulator.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using testing::Lines;
using testing::NodeKind;
using testing::NodeOperation;
using testing::NodePlan;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::SimulatedNode;
using namespace std::chrono_literals;

constexpr const char* kLeftLine = " Users were on line and are left for the next run.";

class LiveNodes : public ::testing::Test {
 protected:
  LiveNodes() {
    std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
    environment["RA"] = site.remoteAccessDirectory();
    site.settings.BasicSecurity = 10;
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
  }

  void WriteBase(int users) {
    std::vector<testing::TestUser> base;
    for (int i = 0; i < users; ++i)
      base.push_back({"User " + std::to_string(i), 20});
    testing::WriteUserBase(site, base);
  }

  ProgramResult Run(const std::vector<std::string>& arguments = {}) {
    return testing::RunProgram(site.programPath(), workingDirectory.path().string(), environment,
                               "2026-12-22 10:30:00", arguments);
  }

  std::vector<std::uint8_t> File(const char* name) const { return ReadBytes(site.userFile(name)); }

  RaUserRecord UserAt(std::int32_t position) const {
    const auto users = File(kUsersFileName);
    RaUserRecord user;
    std::copy_n(users.begin() + static_cast<std::ptrdiff_t>(position) * kUserRecordSize,
                kUserRecordSize, user.bytes.begin());
    return user;
  }

  // The four files hold the same number of users, and every index entry is its user's.
  void ExpectInStep() const {
    const auto users = File(kUsersFileName);
    const auto index = File(kIndexFileName);
    const std::size_t count = users.size() / kUserRecordSize;
    ASSERT_EQ(users.size() % kUserRecordSize, 0u);
    ASSERT_EQ(index.size(), count * kIndexRecordSize);
    ASSERT_EQ(File(kUserXiFileName).size(), count * kUserXiRecordSize);
    ASSERT_EQ(File(kLastReadFileName).size(), count * kLastReadRecordSize);
    for (std::size_t position = 0; position < count; ++position) {
      RaUserRecord user;
      std::copy_n(users.begin() + static_cast<std::ptrdiff_t>(position * kUserRecordSize),
                  kUserRecordSize, user.bytes.begin());
      const auto entry = RaIndexRecord::Decode(std::span<const std::uint8_t, kIndexRecordSize>(
          &index[position * kIndexRecordSize], kIndexRecordSize));
      ASSERT_EQ(entry.NameCrc, NameCrc(user.Name().view())) << "user " << position + 1;
    }
  }

  // USERON.BBS beside the user files, naming these callers on nodes 1, 2, ...
  void WriteUserOn(const std::vector<std::string>& callers) const {
    std::vector<std::uint8_t> bytes(callers.size() * 214, 0);
    for (std::size_t node = 0; node < callers.size(); ++node) {
      bytes[node * 214] = static_cast<std::uint8_t>(callers[node].size());
      std::copy(callers[node].begin(), callers[node].end(), bytes.begin() + node * 214 + 1);
    }
    testing::WriteBytes(site.userFile("USERON.BBS"), bytes);
  }

  // The report's last line.
  nlohmann::json ReportEnd(const std::string& path) const {
    std::istringstream lines(testing::ReadText(path));
    std::string line, last;
    while (std::getline(lines, line))
      if (!line.empty()) last = line;
    return nlohmann::json::parse(last);
  }

  testing::SiteFixture site;
  testing::TempDir workingDirectory;
  std::map<std::string, std::string> environment;
};

const std::int32_t kFuture = DateTextToNumber("12-31-2027");

// Each of the users refreshed to a new security level.
std::vector<KoraMember> RefreshAll(int users, std::uint16_t level) {
  std::vector<KoraMember> members;
  for (int i = 0; i < users; ++i)
    members.push_back({"User " + std::to_string(i), 5000 + i, level, kFuture, 2, {}});
  return members;
}

TEST_F(LiveNodes, ACallerOnLineIsLeftForTheNextRunUnchangedAndCounted) {
  WriteBase(6);
  site.WriteMembers(RefreshAll(6, 40));
  WriteUserOn({"", "user 3"});
  const auto before = UserAt(3);
  const std::string reportPath = workingDirectory.path().string() + "/report.jsonl";
  const ProgramResult dry = Run({"--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.output << dry.errors;
  EXPECT_NE(dry.output.find("1" + std::string(kLeftLine)), std::string::npos) << dry.output;
  // The node is named, so that a record a node left behind when it went down is found.
  EXPECT_NE(dry.output.find("Left for the next run, on line: user 4, User 3 (USERON.BBS, node 2)"),
            std::string::npos)
      << dry.output;

  const ProgramResult real = Run({"--report", reportPath});
  EXPECT_EQ(real.exitCode, 0) << real.output << real.errors;
  const std::vector<std::string> lines = Lines(real.output);
  const auto updated = std::find(lines.begin(), lines.end(), "5 Users were updated.");
  ASSERT_NE(updated, lines.end()) << real.output;
  EXPECT_EQ(*(updated + 3), "1" + std::string(kLeftLine));
  EXPECT_EQ(*(updated + 4), "USERON.BBS: node 2 has User 3 on line.");
  EXPECT_EQ(UserAt(3).bytes, before.bytes);
  for (const std::int32_t position : {0, 1, 2, 4, 5})
    EXPECT_EQ(UserAt(position).Security(), 40) << position;
  const nlohmann::json end = ReportEnd(reportPath);
  EXPECT_EQ(end["counters"]["updated"], 5);
  ASSERT_EQ(end["on_line"].size(), 1u);
  EXPECT_EQ(end["on_line"][0]["position"], 4);
  EXPECT_EQ(end["on_line"][0]["name"], "User 3");
  EXPECT_EQ(end["on_line"][0]["node"], 2);

  // Once the caller has left, the next run merges that user; nobody is left.
  WriteUserOn({"", ""});
  const ProgramResult next = Run();
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(next.output.find(kLeftLine), std::string::npos) << next.output;
  EXPECT_EQ(UserAt(3).Security(), 40);
}

TEST_F(LiveNodes, AUserWhoseRecordANodeHoldsLockedIsLeftAndTheOthersMerged) {
  WriteBase(8);
  site.WriteMembers(RefreshAll(8, 40));
  const auto before = UserAt(5);
  {
    testing::RegionHolder holder(site.userFile(kUsersFileName),
                                 {5 * static_cast<std::int64_t>(kUserRecordSize),
                                  static_cast<std::int64_t>(kUserRecordSize)});
    const ProgramResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("7 Users were updated."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1" + std::string(kLeftLine)), std::string::npos) << run.output;
  }
  EXPECT_EQ(UserAt(5).bytes, before.bytes);
  for (const std::int32_t position : {0, 1, 2, 3, 4, 6, 7})
    EXPECT_EQ(UserAt(position).Security(), 40) << position;
  ASSERT_NO_FATAL_FAILURE(ExpectInStep());
  // Undo takes back the seven it wrote, and counts the one it left as none of them.
  const ProgramResult undo = Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.output;
  EXPECT_NE(undo.output.find("7 Users were restored."), std::string::npos) << undo.output;
  EXPECT_EQ(UserAt(5).bytes, before.bytes);
  EXPECT_EQ(UserAt(0).Security(), 20);
  const ProgramResult next = Run();
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_NE(next.output.find("8 Users were updated."), std::string::npos) << next.output;
  EXPECT_EQ(UserAt(5).Security(), 40);
}

bool HaveStrace() {
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

// strace with these options before the run; LeakSanitizer cannot work under ptrace.
std::string Traced(const std::string& options) {
  return "env ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 strace -f -qq " + options;
}

// What a board writes into a user's record while a run is between its plan and its
// commit.
struct BoardChange {
  const char* what;
  std::function<void(RaUserRecord&)> change;
};

constexpr std::size_t kCallsOffset = 456;  // the board's call count

// The board's changes between the plan and the commit: each user's members are merged
// again on the record as it is then, a rule that depends on a field the board changed is
// decided on that field, a field both change gets the member's value, and a change that
// the journal made before the first write does not hold waits for the next run.
TEST_F(LiveNodes, ARecordTheBoardChangesBetweenThePlanAndTheCommitIsMergedAgain) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::vector<BoardChange> changes = {
      {"a log-on: the call count", [](RaUserRecord& user) { ++user.bytes[kCallsOffset]; }},
      {"the member's level set by the sysop", [](RaUserRecord& user) { user.SetSecurity(40); }},
      {"the same field as the member, another value",
       [](RaUserRecord& user) { user.SetSecurity(30); }},
      {"a level lowered under a member whose level stays",
       [](RaUserRecord& user) { user.SetSecurity(5); }},
      {"a rename", [](RaUserRecord& user) { user.SetName("Someone Else"); }},
      {"a log-on of a user whom two members name",
       [](RaUserRecord& user) { ++user.bytes[kCallsOffset]; }},
  };
  WriteBase(static_cast<int>(changes.size()));
  std::vector<KoraMember> members = RefreshAll(static_cast<int>(changes.size()), 40);
  members[3].securityLevel = 20;  // as the user has it: only the expiry date changes
  members.push_back({"User 5", 5005, 40, kFuture, 5, {}});  // then deleted
  site.WriteMembers(members);
  std::vector<RaUserRecord> before, board;
  for (std::size_t position = 0; position < changes.size(); ++position) {
    before.push_back(UserAt(static_cast<std::int32_t>(position)));
    board.push_back(before.back());
    changes[position].change(board.back());
  }

  // The board writes once the journal is in place, while strace holds the run there.
  const std::string journal = site.userFile("MERLAN.JNL");
  const pid_t node = fork();
  if (node == 0) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(journal) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    // A rename goes to the index as well.
    const int fd = open(site.userFile(kUsersFileName).c_str(), O_WRONLY);
    const int index = open(site.userFile(kIndexFileName).c_str(), O_WRONLY);
    for (std::size_t position = 0; position < board.size(); ++position) {
      const auto at = static_cast<off_t>(position * kUserRecordSize);
      if (pwrite(fd, board[position].bytes.data(), kUserRecordSize, at) != kUserRecordSize)
        _exit(1);
      const std::uint32_t crc = NameCrc(board[position].Name().view());
      const auto entry = RaIndexRecord{crc, crc}.Encode();
      const auto entryAt = static_cast<off_t>(position * kIndexRecordSize);
      if (pwrite(index, entry.data(), entry.size(), entryAt) != kIndexRecordSize) _exit(1);
    }
    _exit(close(fd) == 0 && close(index) == 0 ? 0 : 1);
  }
  const ProgramResult run = testing::RunProgram(
      site.programPath(), workingDirectory.path().string(), environment, "2026-12-22 10:30:00", {},
      Traced("-o /dev/null -e trace=rename,renameat,renameat2 "
             "-e inject=rename,renameat,renameat2:delay_exit=700000:when=1"));
  int status = 0;
  waitpid(node, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  ASSERT_NO_FATAL_FAILURE(ExpectInStep());

  // The call count stays, and the members' changes go on.
  EXPECT_EQ(UserAt(0).bytes[kCallsOffset], board[0].bytes[kCallsOffset]);
  EXPECT_EQ(UserAt(0).Security(), 40);
  EXPECT_NE(UserAt(0).PasswordCrc(), before[0].PasswordCrc());
  // The level is the member's already: the refresh gives no new password.
  EXPECT_EQ(UserAt(1).Security(), 40);
  EXPECT_EQ(UserAt(1).PasswordCrc(), before[1].PasswordCrc());
  EXPECT_EQ(UserAt(1).SubscriptionDate().view(), UserAt(0).SubscriptionDate().view());
  // A field both change gets the member's value.
  EXPECT_EQ(UserAt(2).Security(), 40);
  EXPECT_NE(UserAt(2).PasswordCrc(), before[2].PasswordCrc());
  // The lowered level now wants a new password, which the plan did not journal; and the
  // renamed user is no longer the member's: both are left as the board wrote them.
  EXPECT_EQ(UserAt(3).bytes, board[3].bytes);
  EXPECT_EQ(UserAt(4).bytes, board[4].bytes);
  // Both members, in their order, on the record with the board's call count.
  EXPECT_EQ(UserAt(5).bytes[kCallsOffset], board[5].bytes[kCallsOffset]);
  EXPECT_EQ(UserAt(5).Security(), 40);
  EXPECT_NE(UserAt(5).Attribute() & kDeletedMark, 0);
  const std::vector<std::string> lines = Lines(run.output);
  for (const char* line : {"4 Users were updated.", "1 Users were deleted.",
                           "2 Users were on line and are left for the next run."}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << run.output;
  }

  // Undo puts back exactly what the run wrote: the board's own bytes stay.
  const ProgramResult undo = Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.output;
  for (const std::int32_t position : {0, 3, 4, 5})
    EXPECT_EQ(UserAt(position).bytes, board[static_cast<std::size_t>(position)].bytes) << position;

  // The next run merges the user left behind on its lowered level.
  const ProgramResult next = Run();
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(UserAt(3).Security(), 20);
  EXPECT_NE(UserAt(3).PasswordCrc(), before[3].PasswordCrc());
}

// A node that keeps the ends of the user files locked past the back-off: the known users
// are merged, the new ones left; the run is complete all the same, and the next run
// appends them.
TEST_F(LiveNodes, NewUsersWaitForTheNextRunWhileTheEndsOfTheFilesStayLocked) {
  WriteBase(4);
  std::vector<KoraMember> members = RefreshAll(4, 40);
  members.push_back({"New One", 7001, 20, kFuture, 2, {}});
  members.push_back({"New Two", 7002, 20, kFuture, 2, {}});
  site.WriteMembers(members);
  const std::size_t length = File(kUsersFileName).size();
  {
    testing::RegionHolder holder(
        site.userFile(kUsersFileName),
        {static_cast<std::int64_t>(length), static_cast<std::int64_t>(16 * kUserRecordSize)});
    const ProgramResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    const std::vector<std::string> lines = Lines(run.output);
    for (const char* line : {"0 New users were added to database.", "4 Users were updated.",
                             "New users are left for the next run: the ends of the user files "
                             "stayed locked."}) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << run.output;
    }
  }
  EXPECT_EQ(File(kUsersFileName).size(), length);
  ASSERT_NO_FATAL_FAILURE(ExpectInStep());
  for (const std::int32_t position : {0, 1, 2, 3})
    EXPECT_EQ(UserAt(position).Security(), 40) << position;

  // The run was complete: the next one takes nothing back, and appends the two.
  const ProgramResult next = Run();
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(next.output.find("rolled back"), std::string::npos) << next.output;
  EXPECT_NE(next.output.find("2 New users were added to database."), std::string::npos)
      << next.output;
  ASSERT_NO_FATAL_FAILURE(ExpectInStep());
  EXPECT_EQ(UserAt(4).Name().view(), "New One");
  EXPECT_EQ(UserAt(5).Name().view(), "New Two");
  // Its undo removes them, and the first run's undo point is gone with it.
  const ProgramResult undo = Run({"--undo"});
  EXPECT_NE(undo.output.find("2 Users were removed."), std::string::npos) << undo.output;
  EXPECT_EQ(File(kUsersFileName).size(), length);
}

// The longest that a run held a region lock of the user files, in nanoseconds, from the
// `strace -ttt -T -e trace=fcntl` of it: from the end of the call that took a lock to the
// start of the one that released it.
std::int64_t LongestLockHeld(const std::string& trace) {
  static const std::regex call(
      R"(^(\d+) +(\d+)\.(\d+) fcntl\((\d+), F_OFD_SETLK, \{l_type=(F_WRLCK|F_UNLCK), )"
      R"(l_whence=SEEK_SET, l_start=(\d+), l_len=(\d+)\}\) = (-?\d+).*<(\d+)\.(\d+)>$)");
  std::map<std::string, std::int64_t> lockedAt;
  std::int64_t longest = 0;
  std::ifstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch field;
    if (!std::regex_match(line, field, call) || field[8] != "0") continue;
    const auto nanoseconds = [&](int seconds, int fraction) {
      return std::stoll(field[seconds]) * 1000000000 + std::stoll(field[fraction]) * 1000;
    };
    const std::string region =
        field[1].str() + " " + field[4].str() + " " + field[6].str() + " " + field[7].str();
    const std::int64_t at = nanoseconds(2, 3);
    if (field[5] == "F_WRLCK") {
      lockedAt[region] = at + nanoseconds(9, 10);
    } else if (const auto locked = lockedAt.find(region); locked != lockedAt.end()) {
      longest = std::max(longest, at - locked->second);
      lockedAt.erase(locked);
    }
  }
  return longest;
}

// Members that refresh, reset and delete users of the base and add new ones, another mix
// each round, so that every run has changes to make.
std::vector<KoraMember> RoundMembers(int users, int round) {
  std::vector<KoraMember> members;
  for (int i = round % 3; i < users; i += 3) {
    const std::uint8_t action = i % 7 == 0 ? 5 : (i % 5 == 0 ? 4 : 2);
    members.push_back({"User " + std::to_string(i),
                       5000 + i,
                       static_cast<std::uint16_t>(20 + (round + i) % 9),
                       kFuture,
                       action,
                       {}});
  }
  for (int k = 0; k < 40; ++k)
    members.push_back(
        {"New " + std::to_string(round) + "-" + std::to_string(k), 90000 + k, 20, kFuture, 2, {}});
  return members;
}

TEST_F(LiveNodes, NodesOfBothKindsBesideRealRunsLoseNothing) {
  constexpr int kUsers = 3000;
  constexpr int kRounds = 16;
  constexpr int kNodes = 4;
  WriteBase(kUsers);
  std::int64_t operations = 0, logOns = 0, signUps = 0, kept = 0, leftCounted = 0;
  std::int64_t longestWait = 0, longestHeld = 0;
  // The run's lock holds are measured from outside, by strace, where there is one.
  const bool traced = HaveStrace();
  const std::string trace = workingDirectory.path().string() + "/locks.trace";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A board runs either under dosemu2 or as EleBBS; the rounds take turns.
    const NodeKind kind = round % 2 == 0 ? NodeKind::kDosemu : NodeKind::kEleBbs;
    const int users = static_cast<int>(File(kUsersFileName).size() / kUserRecordSize);
    site.WriteMembers(RoundMembers(kUsers, round));
    WriteUserOn(std::vector<std::string>(kNodes, ""));
    const std::vector<std::uint8_t> usersBefore = File(kUsersFileName);
    std::vector<std::unique_ptr<SimulatedNode>> nodes;
    for (int node = 1; node <= kNodes; ++node) {
      NodePlan plan;
      plan.kind = kind;
      plan.node = node;
      plan.seed = static_cast<std::uint64_t>(round * 100 + node);
      plan.operations = 400;
      // EleBBS signs a caller up file by file at each file's end, without a lock: one that
      // falls into the run's own appends cannot be kept apart from them, so its nodes here
      // only log callers on while the run goes.
      plan.signUpPercent = kind == NodeKind::kDosemu ? 5 : 0;
      plan.userStride = kNodes;
      plan.userOffset = node - 1;
      plan.knownUsers = users;
      plan.onLine = 1000us;
      plan.between = 300us;
      plan.lockHeld = 100us;
      plan.patience = 20000ms;
      plan.userFileDirectory = site.userFileDirectory();
      plan.userOnPath = site.userFile("USERON.BBS");
      nodes.push_back(std::make_unique<SimulatedNode>(plan));
    }
    const std::string reportPath =
        workingDirectory.path().string() + "/report" + std::to_string(round) + ".jsonl";
    const auto started = std::chrono::steady_clock::now();
    const ProgramResult run = testing::RunProgram(
        site.programPath(), workingDirectory.path().string(), environment, "2026-12-22 10:30:00",
        {"--report", reportPath},
        traced ? Traced("--seccomp-bpf -ttt -T -e trace=fcntl -o ") + testing::ShellQuote(trace)
               : "");
    const auto runTime = std::chrono::steady_clock::now() - started;
    const std::int64_t held = traced ? LongestLockHeld(trace) : 0;
    longestHeld = std::max(longestHeld, held);
    std::vector<NodeOperation> all;
    for (auto& node : nodes) {
      node->Stop();
      const std::vector<NodeOperation> done = node->Wait();
      EXPECT_EQ(node->exitStatus(), 0);
      all.insert(all.end(), done.begin(), done.end());
    }
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(run.output.find("Another MERLAN is already running"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(ExpectInStep());
    const std::vector<std::string> lost =
        testing::LostOperations(all, usersBefore, site.userFileDirectory());
    EXPECT_TRUE(lost.empty()) << lost.front();
    for (const NodeOperation& operation : all) {
      ++operations;
      if (!operation.completed) continue;
      if (operation.kind == testing::NodeOperationKind::kLogOn) ++logOns;
      if (operation.kind == testing::NodeOperationKind::kSignUp) ++signUps;
      if (operation.kind == testing::NodeOperationKind::kLogOn ||
          operation.kind == testing::NodeOperationKind::kSignUp) {
        ++kept;
      }
      longestWait = std::max(longestWait, operation.longestWait);
      // No node is held up for the run as a whole, as the lock on USERS.BBS held them.
      EXPECT_LT(std::chrono::nanoseconds(operation.waited), runTime);
      // Nor for longer than one of the run's lock holds: a node that tries again at
      // doubling pauses finds a lock held for H free after at most 2 H, or H and its
      // longest pause (20 ms); and 25 ms for the scheduling of its sleeps.
      if (traced) {
        EXPECT_LE(operation.longestWait, 2 * held + 45000000) << "held " << held;
      }
    }
    // The users left are counted, named, and as they were before the run in what a run
    // changes.
    const nlohmann::json end = ReportEnd(reportPath);
    const std::size_t left = end.contains("on_line") ? end["on_line"].size() : 0;
    leftCounted += static_cast<std::int64_t>(left);
    if (left > 0) {
      EXPECT_NE(run.output.find(std::to_string(left) + kLeftLine), std::string::npos);
      for (const auto& user : end["on_line"]) {
        const std::int32_t position = user["position"].get<std::int32_t>() - 1;
        RaUserRecord was;
        std::copy_n(usersBefore.begin() + static_cast<std::ptrdiff_t>(position) * kUserRecordSize,
                    kUserRecordSize, was.bytes.begin());
        EXPECT_EQ(UserAt(position).Security(), was.Security()) << user.dump();
        EXPECT_EQ(UserAt(position).PasswordCrc(), was.PasswordCrc()) << user.dump();
      }
    } else {
      EXPECT_EQ(run.output.find(kLeftLine), std::string::npos);
    }
    EXPECT_GE(static_cast<int>(File(kUsersFileName).size() / kUserRecordSize), users);
  }
  std::cout << "[ live     ] " << kRounds << " runs, " << operations << " node operations, "
            << logOns << " log-ons and " << signUps << " sign-ups, " << kept << " of them kept, "
            << leftCounted << " users left for the next run, longest wait " << longestWait / 1000000
            << " ms, longest lock hold of a run " << longestHeld / 1000000 << " ms\n";
}

// EleBBS nodes of a board that keeps USERSELE.BBS, beside runs on a base whose file earlier
// runs left short: each caller's record is read at log-on and written back at log-off at
// its position while the runs give the users without one blank records and add their own;
// after each run the file holds one record per user and every call's record is its user's,
// and EleBBS's next sign-up lands at its caller's position.
TEST_F(LiveNodes, EleBbsNodesKeepTheirUsersExtensionRecordsBesideRuns) {
  constexpr int kUsers = 600;
  constexpr int kRounds = 4;
  constexpr int kNodes = 4;
  constexpr std::size_t kSize = 251;
  constexpr std::size_t kKept = 200;  // users with a record before the first run
  WriteBase(kUsers);
  std::vector<std::uint8_t> records(kKept * kSize);
  for (std::size_t i = 0; i < records.size(); ++i)
    records[i] = static_cast<std::uint8_t>(i * 13 + 5);
  testing::WriteBytes(site.userFile(kEleBbsUserFileName), records);
  std::set<std::int32_t> called;
  int pastTheEnd = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int users = static_cast<int>(File(kUsersFileName).size() / kUserRecordSize);
    site.WriteMembers(RoundMembers(kUsers, round));
    WriteUserOn(std::vector<std::string>(kNodes, ""));
    const std::vector<std::uint8_t> usersBefore = File(kUsersFileName);
    std::vector<std::unique_ptr<SimulatedNode>> nodes;
    for (int node = 1; node <= kNodes; ++node) {
      NodePlan plan;
      plan.kind = NodeKind::kEleBbs;
      plan.node = node;
      plan.seed = static_cast<std::uint64_t>(round * 100 + node + 7);
      plan.operations = 200;
      plan.signUpPercent = 0;
      plan.userStride = kNodes;
      plan.userOffset = node - 1;
      plan.knownUsers = users;
      plan.onLine = 500us;
      plan.between = 200us;
      plan.userFileDirectory = site.userFileDirectory();
      plan.userOnPath = site.userFile("USERON.BBS");
      plan.extensionSize = kSize;
      nodes.push_back(std::make_unique<SimulatedNode>(plan));
    }
    const ProgramResult run = Run();
    std::vector<NodeOperation> all;
    for (auto& node : nodes) {
      node->Stop();
      const std::vector<NodeOperation> done = node->Wait();
      EXPECT_EQ(node->exitStatus(), 0);
      all.insert(all.end(), done.begin(), done.end());
    }
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    ASSERT_NO_FATAL_FAILURE(ExpectInStep());
    const std::vector<std::string> lost =
        testing::LostOperations(all, usersBefore, site.userFileDirectory(), kSize);
    EXPECT_TRUE(lost.empty()) << lost.front();
    for (const NodeOperation& operation : all) {
      if (!operation.completed) continue;
      called.insert(operation.position);
      // In the first round, calls of users whose records the run's blank ones made.
      if (round == 0 && operation.position >= static_cast<std::int32_t>(kKept)) ++pastTheEnd;
    }
  }
  EXPECT_GT(pastTheEnd, 0) << "no caller's record lay past the end of the short file";
  std::cout << "[ live     ] " << called.size() << " users called, " << pastTheEnd
            << " calls past the short file's end in the first round\n";
  const std::vector<std::uint8_t> extension = File(kEleBbsUserFileName);
  for (std::size_t position = 0; position < kKept; ++position) {
    if (called.count(static_cast<std::int32_t>(position)) != 0) continue;
    EXPECT_TRUE(std::equal(records.begin() + static_cast<std::ptrdiff_t>(position * kSize),
                           records.begin() + static_cast<std::ptrdiff_t>((position + 1) * kSize),
                           extension.begin() + static_cast<std::ptrdiff_t>(position * kSize)))
        << "user " << position;
  }
  const testing::EleBbsBase board{site.userFileDirectory(), kSize};
  const std::vector<std::uint8_t> caller(kSize, 0x77);
  const std::int64_t position = testing::EleBbsSignUp(board, "Late Caller", caller);
  std::vector<std::uint8_t> read(kSize);
  testing::EleBbsReadExtension(board, position, read);
  EXPECT_EQ(read, caller);
}

// A board of one kind that logs callers on and signs new ones up throughout each of a
// series of runs.
struct BoardKind {
  const char* name;
  NodeKind kind;
  testing::DosemuLocking locking;
  bool wholeRecord;
  // Whether the commit keeps everything beside it; otherwise the trial measures the residue.
  bool keepsAll;
};

// What a trial of one board counted over its runs.
struct TrialFigures {
  std::int64_t logOns = 0;
  std::int64_t logOnsOfRewritten = 0;  // of users whom the run rewrote
  std::int64_t updatesLost = 0;        // calls made and not counted in the user's record
  std::int64_t runChanges = 0;         // users refreshed and new users added
  std::int64_t runChangesLost = 0;
  std::int64_t signUps = 0;
  std::int64_t signUpsBroken = 0;
  std::int64_t runsRefused = 0;
  std::int64_t appendsLeft = 0;  // runs that left their new users for the next one
  bool nextRunCompletes = false;
};

// A count of the trial from the environment, for the full size by hand.
int TrialSize(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

class BoardTrial : public LiveNodes, public ::testing::WithParamInterface<BoardKind> {
 protected:
  // The members of a run: a third of the users refreshed to a level of the round, and new
  // ones.
  static std::vector<KoraMember> TrialMembers(int users, int round, int added) {
    std::vector<KoraMember> members;
    for (int i = round % 3; i < users; i += 3)
      members.push_back(
          {"User " + std::to_string(i), 5000 + i, TrialLevel(i, round), kFuture, 2, {}});
    for (int k = 0; k < added; ++k) {
      members.push_back({"Trial " + std::to_string(round) + "-" + std::to_string(k),
                         90000 + k,
                         20,
                         kFuture,
                         2,
                         {}});
    }
    return members;
  }
  static std::uint16_t TrialLevel(int user, int round) {
    return static_cast<std::uint16_t>(21 + (round + user) % 9);
  }

  TrialFigures Trial(const BoardKind& board, int users, int runs, int nodeCount) {
    constexpr int kAdded = 20;
    TrialFigures figures;
    WriteBase(users);
    for (int round = 0; round < runs; ++round) {
      const int known = static_cast<int>(File(kUsersFileName).size() / kUserRecordSize);
      site.WriteMembers(TrialMembers(users, round, kAdded));
      WriteUserOn(std::vector<std::string>(static_cast<std::size_t>(nodeCount), ""));
      const std::vector<std::uint8_t> usersBefore = File(kUsersFileName);
      std::vector<std::unique_ptr<SimulatedNode>> nodes;
      for (int node = 1; node <= nodeCount; ++node) {
        NodePlan plan;
        plan.kind = board.kind;
        plan.locking = board.locking;
        plan.writesWholeRecord = board.wholeRecord;
        plan.node = node;
        plan.seed = static_cast<std::uint64_t>(round * 100 + node + 31);
        plan.operations = 1000000;
        // One node signs callers up, so that only the run can fall between its appends: two
        // nodes of a board that takes no lock across a sign-up break each other's.
        plan.signUpPercent = node == 1 ? 20 : 0;
        plan.userStride = nodeCount;
        plan.userOffset = node - 1;
        plan.knownUsers = known;
        plan.onLine = 500us;
        plan.between = 200us;
        plan.lockHeld = 100us;
        plan.patience = 20000ms;
        plan.userFileDirectory = site.userFileDirectory();
        plan.userOnPath = site.userFile("USERON.BBS");
        nodes.push_back(std::make_unique<SimulatedNode>(plan));
      }
      // The nodes are under way before the run starts and go on until it has ended.
      std::this_thread::sleep_for(5ms);
      const std::string reportPath =
          workingDirectory.path().string() + "/trial" + std::to_string(round) + ".jsonl";
      const ProgramResult run = Run({"--report", reportPath});
      std::this_thread::sleep_for(5ms);
      std::vector<NodeOperation> all;
      for (auto& node : nodes) {
        node->Stop();
        const std::vector<NodeOperation> done = node->Wait();
        EXPECT_EQ(node->exitStatus(), 0);
        all.insert(all.end(), done.begin(), done.end());
      }
      if (run.exitCode != 0) {
        ++figures.runsRefused;
        continue;
      }
      std::set<std::int32_t> left;
      const nlohmann::json end = ReportEnd(reportPath);
      if (end.contains("on_line")) {
        for (const auto& user : end["on_line"])
          left.insert(user["position"].get<std::int32_t>() - 1);
      }
      const auto now = File(kUsersFileName);
      std::map<std::int32_t, std::uint32_t> calls;
      for (const NodeOperation& operation : all) {
        if (!operation.completed) continue;
        if (operation.kind == testing::NodeOperationKind::kLogOn) {
          ++figures.logOns;
          ++calls[operation.position];
          if (operation.position % 3 == round % 3 && operation.position < users)
            ++figures.logOnsOfRewritten;
        }
        if (operation.kind == testing::NodeOperationKind::kSignUp) ++figures.signUps;
      }
      for (const auto& [position, count] : calls) {
        const std::size_t at = static_cast<std::size_t>(position) * kUserRecordSize;
        if (at + kUserRecordSize > now.size()) {
          figures.updatesLost += count;
          continue;
        }
        const std::int64_t counted = static_cast<std::int64_t>(testing::CallCount(&now[at])) -
                                     testing::CallCount(&usersBefore[at]);
        figures.updatesLost += std::max<std::int64_t>(0, count - counted);
      }
      for (const std::string& line :
           testing::LostOperations(all, usersBefore, site.userFileDirectory())) {
        if (line.rfind("sign-up", 0) == 0) ++figures.signUpsBroken;
      }
      std::set<std::string> names;
      std::vector<std::uint16_t> levels;
      for (std::size_t at = 0; at + kUserRecordSize <= now.size(); at += kUserRecordSize) {
        RaUserRecord user;
        std::copy_n(now.begin() + static_cast<std::ptrdiff_t>(at), kUserRecordSize,
                    user.bytes.begin());
        names.insert(user.Name().str());
        levels.push_back(user.Security());
      }
      for (int i = round % 3; i < users; i += 3) {
        if (left.count(i) != 0) continue;
        ++figures.runChanges;
        if (levels[static_cast<std::size_t>(i)] != TrialLevel(i, round)) ++figures.runChangesLost;
      }
      // New users that waited out the back-off for the ends are the next run's, as designed.
      if (run.output.find("New users are left for the next run") != std::string::npos) {
        ++figures.appendsLeft;
        continue;
      }
      for (int k = 0; k < kAdded; ++k) {
        ++figures.runChanges;
        if (names.count("Trial " + std::to_string(round) + "-" + std::to_string(k)) == 0)
          ++figures.runChangesLost;
      }
    }
    const ProgramResult next = Run();
    figures.nextRunCompletes = next.exitCode == 0;
    return figures;
  }
};

// Boards of each kind beside a series of runs, signing callers up throughout: beside a board
// that takes region locks or flock, nothing is lost, no sign-up breaks and the next run
// completes; beside one whose read-modify-write of a whole record holds nothing across the
// two calls, or that takes no lock, what is lost is counted. The sizes are small here; the
// environment gives larger ones (MERLAN_BOARD_TRIAL_USERS, _RUNS, _NODES).
TEST_P(BoardTrial, KeepsWhatTheBoardAndTheRunWrote) {
  const BoardKind& board = GetParam();
  const int users = TrialSize("MERLAN_BOARD_TRIAL_USERS", 600);
  const int runs = TrialSize("MERLAN_BOARD_TRIAL_RUNS", 8);
  const int nodeCount = TrialSize("MERLAN_BOARD_TRIAL_NODES", 3);
  const TrialFigures figures = Trial(board, users, runs, nodeCount);
  std::cout << "[ trial    ] " << board.name << ": " << runs << " runs on " << users
            << " users; updates lost " << figures.updatesLost << " of " << figures.logOns << " ("
            << figures.logOnsOfRewritten << " of users the run rewrote); run's changes lost "
            << figures.runChangesLost << " of " << figures.runChanges << "; sign-ups broken "
            << figures.signUpsBroken << " of " << figures.signUps << "; runs refused "
            << figures.runsRefused << "; new users left by " << figures.appendsLeft
            << " runs; next run " << (figures.nextRunCompletes ? "completes" : "refuses") << "\n";
  EXPECT_GT(figures.signUps, 0);
  if (!board.keepsAll) return;
  EXPECT_EQ(figures.updatesLost, 0);
  EXPECT_EQ(figures.runChangesLost, 0);
  EXPECT_EQ(figures.signUpsBroken, 0);
  EXPECT_EQ(figures.runsRefused, 0);
  EXPECT_TRUE(figures.nextRunCompletes);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BoardTrial,
    ::testing::Values(BoardKind{"RegionLocks", NodeKind::kDosemu,
                                testing::DosemuLocking::kRegionLocks, true, true},
                      BoardKind{"FlockAcrossWholeRecord", NodeKind::kDosemu,
                                testing::DosemuLocking::kFlockAcross, true, true},
                      BoardKind{"FlockAcrossFieldWrites", NodeKind::kDosemu,
                                testing::DosemuLocking::kFlockAcross, false, true},
                      BoardKind{"FlockEachFieldWrites", NodeKind::kDosemu,
                                testing::DosemuLocking::kFlockEach, false, true},
                      BoardKind{"FlockEachWholeRecord", NodeKind::kDosemu,
                                testing::DosemuLocking::kFlockEach, true, false},
                      BoardKind{"NoLockEleBbs", NodeKind::kEleBbs,
                                testing::DosemuLocking::kRegionLocks, true, false}),
    [](const ::testing::TestParamInfo<BoardKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace merlan
