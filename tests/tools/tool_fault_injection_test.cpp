// Whole merlandb and merlanls --repair runs with one file operation made to fail, or one
// write cut short, for every operation in turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/name_crc.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/temp_dir.h"
#include "tools/database_tool.h"
#include "tools/index_repair.h"

namespace merlan {
namespace {

using testing::injector;
using testing::Mode;
using testing::NamesIn;
using testing::ReadBytes;
using testing::Sweep;
using testing::SystemCallsGuard;
using testing::TempDir;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

struct Outcome {
  int code = 0;
  std::string errors;
};

// A failed run says what failed in one line of its own.
void ExpectOneLineNamingTheProgram(const std::string& program, const Outcome& outcome,
                                   const std::string& what) {
  EXPECT_EQ(outcome.errors.rfind(program + ": ", 0), 0u) << what << ": " << outcome.errors;
  EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1)
      << what << ": " << outcome.errors;
}

// Sweeps a run of `program` with every operation failing and every write cut short, with
// ENOSPC and with EIO.
template <typename Fixture>
void SweepEveryWay(const std::string& program, const Fixture& fixture) {
  for (const Mode mode : {Mode::kFail, Mode::kShortWrite}) {
    for (const int error : {ENOSPC, EIO}) {
      const int faults = Sweep(
          mode, error,
          [&] {
            fixture.Arrange();
            return fixture.Run();
          },
          [&](const Outcome& outcome, const std::optional<std::string>& fault) {
            fixture.ExpectSurvived(outcome, fault);
          });
      EXPECT_GT(faults, 0);
      std::cout << "[ faults   ] " << program << ": " << faults
                << (mode == Mode::kFail ? " operations failed" : " writes cut short") << " with "
                << std::strerror(error) << ", every run survived\n";
    }
  }
}

// A failure in making the directory's entries durable comes after the rename: the run
// fails, as the new file might not outlast a power cut, but the file is the new one whole.
bool FailedAfterTheRename(const TempDir& dir) {
  return injector.injected && injector.hitFile.path == dir.path().string();
}

class DatabaseToolFaults : public ::testing::Test {
 public:
  void Arrange() const {
    const std::string list =
        "# header keys: 3 7\n"
        "name,number,security,expiry,action,key\n"
        "Ann Lee,1001,30,12-31-2027,1,4\n"
        "Bo Ek,1002,20,06-30-2027,3,9\n";
    WriteBytes(dir / "members.csv", {list.begin(), list.end()});
    WriteBytes(dir / "USERS.KRA", kOld);
  }
  Outcome Run() const {
    const std::vector<std::string> arguments = {dir / "members.csv", dir / "USERS.KRA"};
    std::ostringstream out, errors;
    const SystemCallsGuard injected;
    const int code = DatabaseToolMain(arguments, out, errors);
    return {code, errors.str()};
  }
  // The database replaced whole or not at all, and no temporary file left.
  void ExpectSurvived(const Outcome& outcome, const std::optional<std::string>& fault) const {
    const std::string what = fault.value_or("the clean run");
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"USERS.KRA", "members.csv"})) << what;
    if (outcome.code == 0) {
      EXPECT_EQ(ReadBytes(dir / "USERS.KRA"), made) << what;
      return;
    }
    EXPECT_TRUE(fault) << outcome.errors;
    EXPECT_EQ(outcome.code, 1) << what;
    EXPECT_EQ(ReadBytes(dir / "USERS.KRA"), FailedAfterTheRename(dir) ? made : kOld) << what;
    ExpectOneLineNamingTheProgram("merlandb", outcome, what);
  }

  const Bytes kOld = {1, 2, 3};
  TempDir dir;
  Bytes made;
};

TEST_F(DatabaseToolFaults, EveryFailureLeavesTheOldDatabaseOrTheWholeNewOne) {
  Arrange();
  ASSERT_EQ(Run().code, 0);
  made = ReadBytes(dir / "USERS.KRA");
  ASSERT_GT(made.size(), kOld.size());
  SweepEveryWay("merlandb", *this);
}

// A user record: the name's text at offset 0, the handle's at 266, filler elsewhere.
Bytes UserRecord(const std::string& name) {
  Bytes record(1016, 0x5A);
  record[0] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), record.begin() + 1);
  record[266] = 0;
  return record;
}

// An index record: the name's checksum at offset 0, the handle's at 4.
void AppendEntry(Bytes& index, std::uint32_t name, std::uint32_t handle) {
  for (const std::uint32_t value : {name, handle}) {
    for (int shift = 0; shift < 32; shift += 8)
      index.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

class RepairFaults : public ::testing::Test {
 public:
  RepairFaults() {
    const std::vector<std::string> names = {"Ann Lee", "Bo Ek", "Cy Twombly"};
    for (const std::string& name : names) {
      const Bytes record = UserRecord(name);
      users.insert(users.end(), record.begin(), record.end());
      AppendEntry(rebuilt, NameCrc(name), NameCrc(""));
    }
    // The middle entry is stale, the last one missing.
    AppendEntry(stale, NameCrc(names[0]), NameCrc(""));
    AppendEntry(stale, 0x12345678, NameCrc(""));
    userXi.assign(3 * 200, 0x11);
    lastRead.assign(3 * 400, 0x22);
  }
  void Arrange() const {
    WriteBytes(dir / "USERS.BBS", users);
    WriteBytes(dir / "USERSIDX.BBS", stale);
    WriteBytes(dir / "USERSXI.BBS", userXi);
    WriteBytes(dir / "LASTREAD.BBS", lastRead);
  }
  Outcome Run() const {
    std::ostringstream out, errors;
    const SystemCallsGuard injected;
    const int code = RepairUserBase(UserBaseIn(dir.path().string()), {}, out, errors);
    return {code, errors.str()};
  }
  // The index replaced whole or not at all, the other files untouched, and no temporary
  // file left.
  void ExpectSurvived(const Outcome& outcome, const std::optional<std::string>& fault) const {
    const std::string what = fault.value_or("the clean run");
    // The run's lock file may be left or not, as far as the repair came.
    std::vector<std::string> names = NamesIn(dir.path());
    std::erase(names, "MERLAN.LCK");
    EXPECT_EQ(names, (std::vector<std::string>{"LASTREAD.BBS", "USERS.BBS", "USERSIDX.BBS",
                                               "USERSXI.BBS"}))
        << what;
    EXPECT_EQ(ReadBytes(dir / "USERS.BBS"), users) << what;
    EXPECT_EQ(ReadBytes(dir / "USERSXI.BBS"), userXi) << what;
    EXPECT_EQ(ReadBytes(dir / "LASTREAD.BBS"), lastRead) << what;
    if (outcome.code == 0) {
      EXPECT_EQ(ReadBytes(dir / "USERSIDX.BBS"), rebuilt) << what;
      return;
    }
    EXPECT_TRUE(fault) << outcome.errors;
    EXPECT_EQ(outcome.code, 2) << what;
    EXPECT_EQ(ReadBytes(dir / "USERSIDX.BBS"), FailedAfterTheRename(dir) ? rebuilt : stale) << what;
    ExpectOneLineNamingTheProgram("merlanls", outcome, what);
  }

  TempDir dir;
  Bytes users, stale, rebuilt, userXi, lastRead;
};

TEST_F(RepairFaults, EveryFailureLeavesTheOldIndexOrTheWholeNewOne) {
  SweepEveryWay("merlanls --repair", *this);
}

}  // namespace
}  // namespace merlan
