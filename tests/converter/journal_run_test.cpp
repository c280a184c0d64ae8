// Whole converter runs with their journal: runs that die part way and the runs that take
// them back, users that another program appends meanwhile, and merlan --undo.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "common/little_endian.h"
#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "converter/converter_run.h"
#include "converter/run_journal.h"
#include "platform/console.h"
#include "platform/system_calls.h"
#include "tests/support/screen_text.h"
#include "tests/support/site_fixture.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

using testing::AttrAt;
using testing::FakeHost;
using testing::ReadBytes;
using testing::RowText;
using testing::SiteFixture;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;

// A file's bytes as text, to compare with a literal.
std::string TextOf(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

constexpr int kKilled = 137;
constexpr std::uint8_t kYellow = 14;
constexpr std::uint8_t kLightRed = 12;

const char* const kUserFiles[] = {kUsersFileName, kIndexFileName, kUserXiFileName,
                                  kLastReadFileName};
const std::size_t kRecordSizes[] = {kUserRecordSize, kIndexRecordSize, kUserXiRecordSize,
                                    kLastReadRecordSize};

RunOptions UndoOptions() {
  RunOptions options;
  options.undo = true;
  return options;
}

RunOptions DryRunOptions() {
  RunOptions options;
  options.dryRun = true;
  return options;
}

// Where a run in a child process dies: before the write or cut numbered so, from 1; a
// torn write takes half its bytes first, as a kill inside a write that crosses a page
// leaves it.
struct Death {
  int write = 0;
  bool tear = false;
  int cut = 0;
};
Death death;
int writes = 0;
int cuts = 0;

std::int64_t DyingPwrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  if (++writes == death.write) {
    if (death.tear) (void)HostSystemCalls().pwrite(fd, buffer, count / 2, offset);
    _exit(kKilled);
  }
  return HostSystemCalls().pwrite(fd, buffer, count, offset);
}

int DyingFtruncate(int fd, std::int64_t length) {
  if (++cuts == death.cut) _exit(kKilled);
  return HostSystemCalls().ftruncate(fd, length);
}

// The writes of a run, in order: the file's name and where they went.
struct Write {
  std::string file;
  std::int64_t offset = 0;
};
std::vector<Write> written;

std::string NameOfDescriptor(int fd) {
  const std::filesystem::path link = "/proc/self/fd/" + std::to_string(fd);
  std::error_code error;
  return std::filesystem::read_symlink(link, error).filename().string();
}

std::int64_t RecordingPwrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  written.push_back({NameOfDescriptor(fd), offset});
  return HostSystemCalls().pwrite(fd, buffer, count, offset);
}

// The cuts of a run, in order, and the length each left.
std::vector<Write> cutMade;

int RecordingFtruncate(int fd, std::int64_t length) {
  cutMade.push_back({NameOfDescriptor(fd), length});
  return HostSystemCalls().ftruncate(fd, length);
}

// Another program's writes, made when the run appends for the `at`-th time to
// USERS.BBS, the file it appends to last (1: after the run's new users are whole).
std::function<void()> boardWrites;
int boardAt = 0;
int usersAppends = 0;
std::int64_t usersSize = 0;
int usersFd = -1;

std::int64_t PwriteWithTheBoard(int fd, const void* buffer, std::size_t count,
                                std::int64_t offset) {
  const std::int64_t written = HostSystemCalls().pwrite(fd, buffer, count, offset);
  if (fd == usersFd && offset >= usersSize && ++usersAppends == boardAt && boardWrites) {
    boardWrites();
  }
  return written;
}

int OpenNotingTheUsers(const char* path, OpenIntent intent, std::uint32_t mode) {
  const int fd = HostSystemCalls().open(path, intent, mode);
  if (std::string_view(path).ends_with(kUsersFileName)) usersFd = fd;
  return fd;
}

class JournalRunTest : public ::testing::Test {
 protected:
  JournalRunTest() {
    host.programPath = site.programPath();
    host.environment["RA"] = site.remoteAccessDirectory();
    site.settings.BasicSecurity = 10;
  }
  ~JournalRunTest() override { Sys() = HostSystemCalls(); }

  // Known users refreshed, reset, moved down and deleted, one of them twice, one skipped,
  // three new members and a lapsed one that is never created.
  void Arrange() {
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    const std::int32_t future = DateTextToNumber("12-31-2027");
    testing::WriteEveryKindOfChange(
        site, {{"Hal Bright", 1009, 35, future, 1, {}}, {"Ann Lee", 1001, 30, future, 5, {}}});
    std::filesystem::remove(site.logPath());
    std::filesystem::remove(site.userFile(kJournalFileName));
  }

  int Run(RunOptions options = {}) {
    ResetConsole();
    std::ostringstream output;
    std::ostringstream stream;
    const int code = ConverterMain(host, clock, options, output, stream, [] {});
    errors = stream.str();
    return code;
  }

  // A run in a child process with `arm` setting up its system calls; its exit status.
  int RunInChild(const std::function<void()>& arm, RunOptions options = {}) {
    const pid_t child = fork();
    if (child == 0) {
      writes = 0;
      cuts = 0;
      arm();
      _exit(Run(options));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Dies where `where` says, in a child process.
  int RunDying(Death where, RunOptions options = {}) {
    return RunInChild(
        [where] {
          death = where;
          Sys().pwrite = DyingPwrite;
          Sys().ftruncate = DyingFtruncate;
        },
        options);
  }

  Files UserFiles() const {
    Files files;
    for (const char* name : kUserFiles)
      files[name] = ReadBytes(site.userFile(name));
    return files;
  }

  std::uint8_t JournalState() const { return ReadBytes(site.userFile(kJournalFileName)).at(168); }

  // The base as it was and as an uninterrupted run leaves it, with that run's writes.
  void RunReference() {
    Arrange();
    before = UserFiles();
    written.clear();
    cutMade.clear();
    Sys().pwrite = RecordingPwrite;
    Sys().ftruncate = RecordingFtruncate;
    ASSERT_EQ(Run(), kExitCompleted) << errors;
    Sys() = HostSystemCalls();
    after = UserFiles();
    ASSERT_EQ(after.at(kUsersFileName).size(), 8 * kUserRecordSize);
    referenceWrites = static_cast<int>(written.size());
    referenceCuts = static_cast<int>(cutMade.size());
    ASSERT_GT(referenceWrites + referenceCuts, 8);
  }

  // The number (from 1) of the reference run's first cut of `file`: USERSXI.BBS and
  // LASTREAD.BBS are grown by one to hold the new users' zeroed records.
  int CutNumber(const char* file) const {
    for (std::size_t i = 0; i < cutMade.size(); ++i) {
      if (cutMade[i].file == file) return static_cast<int>(i) + 1;
    }
    ADD_FAILURE() << "no cut of " << file;
    return 0;
  }

  // The number (from 1) of the reference run's `nth` write to `file` from `from` and
  // before `to`.
  int WriteNumber(const char* file, int nth, std::int64_t from = 0,
                  std::int64_t to = std::numeric_limits<std::int64_t>::max()) const {
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (written[i].file == file && written[i].offset >= from && written[i].offset < to &&
          --nth == 0) {
        return static_cast<int>(i) + 1;
      }
    }
    ADD_FAILURE() << "no such write to " << file;
    return 0;
  }
  // The reference run's append to `file`: its last write there, as the new users' records
  // go to each file in one write after the rewrites.
  int AppendNumber(const char* file) const {
    for (std::size_t i = written.size(); i-- > 0;) {
      if (written[i].file == file) return static_cast<int>(i) + 1;
    }
    ADD_FAILURE() << "no write to " << file;
    return 0;
  }

  // A user record as another program would append it.
  static Bytes BoardUser(const std::string& name) {
    RaUserRecord user;
    user.bytes.fill(0x5A);
    user.SetName(name);
    user.SetHandle(name);
    return {user.bytes.begin(), user.bytes.end()};
  }

  // Appends a whole user of its own to the four files, as the bulletin board does when a
  // caller signs up.
  void AppendBoardUser(const std::string& name) const {
    const Bytes user = BoardUser(name);
    const std::uint32_t crc = NameCrc(name);
    const auto key = RaIndexRecord{crc, crc}.Encode();
    const Bytes records[] = {user, Bytes(key.begin(), key.end()), Bytes(kUserXiRecordSize, 0x61),
                             Bytes(kLastReadRecordSize, 0x62)};
    for (std::size_t i = 0; i < 4; ++i) {
      std::ofstream out(site.userFile(kUserFiles[i]), std::ios::binary | std::ios::app);
      out.write(reinterpret_cast<const char*>(records[i].data()),
                static_cast<std::streamsize>(records[i].size()));
    }
  }

  // The four files hold the same number of records, each index entry its user's name
  // checksum, and the board's user is whole at `position` (from 0).
  void ExpectInStepWithBoardUser(const std::string& name, std::size_t position) const {
    const Files files = UserFiles();
    const std::size_t count = files.at(kUsersFileName).size() / kUserRecordSize;
    for (std::size_t i = 0; i < 4; ++i) {
      ASSERT_EQ(files.at(kUserFiles[i]).size(), count * kRecordSizes[i]) << kUserFiles[i];
    }
    const Bytes& users = files.at(kUsersFileName);
    for (std::size_t at = 0; at < count; ++at) {
      RaUserRecord user;
      std::copy_n(users.begin() + static_cast<std::ptrdiff_t>(at * kUserRecordSize),
                  kUserRecordSize, user.bytes.begin());
      EXPECT_EQ(LoadU32(&files.at(kIndexFileName)[at * kIndexRecordSize]),
                NameCrc(user.Name().view()))
          << "index record " << at;
    }
    ASSERT_LT(position, count);
    EXPECT_EQ(Bytes(users.begin() + static_cast<std::ptrdiff_t>(position * kUserRecordSize),
                    users.begin() + static_cast<std::ptrdiff_t>((position + 1) * kUserRecordSize)),
              BoardUser(name));
    const auto record = [&](std::size_t file) {
      const Bytes& bytes = files.at(kUserFiles[file]);
      const std::size_t size = kRecordSizes[file];
      return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(position * size),
                   bytes.begin() + static_cast<std::ptrdiff_t>((position + 1) * size));
    };
    EXPECT_EQ(record(2), Bytes(kUserXiRecordSize, 0x61));
    EXPECT_EQ(record(3), Bytes(kLastReadRecordSize, 0x62));
  }

  SiteFixture site;
  FakeHost host;
  FixedClock clock{{2026, 12, 22, 2, 10, 30, 0}};
  std::string errors;
  Files before, after;
  int referenceWrites = 0;
  int referenceCuts = 0;
};

TEST_F(JournalRunTest, InterruptedRunIsRolledBackBeforeTheChecks) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  Arrange();
  // Torn inside the append to USERSIDX.BBS, the last: the files are out of step.
  ASSERT_EQ(RunDying({AppendNumber(kIndexFileName), true}), kKilled);
  ASSERT_NE(UserFiles().at(kUsersFileName).size() / kUserRecordSize,
            UserFiles().at(kIndexFileName).size() / kIndexRecordSize);
  EXPECT_EQ(JournalState(), 0);
  EXPECT_EQ(Run(), kExitCompleted) << errors;
  const std::string notice = "The interrupted run of 22-12-2026 10:30 was rolled back.";
  EXPECT_EQ(RowText(8), notice);
  for (int column = 1; column <= static_cast<int>(notice.size()); ++column) {
    ASSERT_EQ(AttrAt(column, 8), kYellow) << column;
  }
  EXPECT_EQ(RowText(9).rfind("Memory space required: ", 0), 0u);
  EXPECT_EQ(RowText(17), "3 New users were added to database.");
  EXPECT_EQ(UserFiles(), after);
  EXPECT_EQ(JournalState(), 1);
}

TEST_F(JournalRunTest, EveryDeathWhileWritingIsTakenBackByTheNextRun) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  int deaths = 0;
  for (int k = 1; k <= referenceWrites; ++k) {
    for (const bool tear : {false, true}) {
      Arrange();
      const std::string what =
          (tear ? "torn at write " : "killed before write ") + std::to_string(k);
      ASSERT_EQ(RunDying({k, tear}), kKilled) << what;
      ++deaths;
      ASSERT_EQ(RunInChild([] {}), kExitCompleted) << what;
      ASSERT_EQ(UserFiles(), after) << what;
    }
  }
  for (int k = 1; k <= referenceCuts; ++k) {
    Arrange();
    ASSERT_EQ(RunDying({0, false, k}), kKilled) << "cut " << k;
    ++deaths;
    ASSERT_EQ(RunInChild([] {}), kExitCompleted) << "cut " << k;
    ASSERT_EQ(UserFiles(), after) << "cut " << k;
  }
  std::cout << "[ deaths   ] " << deaths
            << " runs killed at every write, whole or torn, and at every cut\n";
}

TEST_F(JournalRunTest, DeathWhileRollingBackIsTakenBackAgain) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  int deaths = 0;
  // Killed as LASTREAD.BBS grows among the appends, torn in the journal's entries, and
  // killed among the rewrites that follow them.
  for (const Death first : {Death{0, false, CutNumber(kLastReadFileName)},
                            Death{WriteNumber(kJournalTemporaryName, 1), true},
                            Death{WriteNumber(kUsersFileName, 1, 0, 5 * kUserRecordSize), false}}) {
    for (int j = 1;; ++j) {
      Arrange();
      ASSERT_EQ(RunDying(first), kKilled);
      const std::string what = "first killed at write " + std::to_string(first.write) + " or cut " +
                               std::to_string(first.cut) + ", the next at write " +
                               std::to_string(j);
      const int second = RunDying({j, j % 2 == 0});
      deaths += second == kKilled;
      ASSERT_EQ(RunInChild([] {}), kExitCompleted) << what;
      ASSERT_EQ(UserFiles(), after) << what;
      if (second != kKilled) break;
    }
    // And killed at each cut of the files that the rollback makes.
    for (int j = 1;; ++j) {
      Arrange();
      ASSERT_EQ(RunDying(first), kKilled);
      const int second = RunDying({0, false, j});
      deaths += second == kKilled;
      ASSERT_EQ(RunInChild([] {}), kExitCompleted) << "cut " << j;
      ASSERT_EQ(UserFiles(), after) << "cut " << j;
      if (second != kKilled) break;
    }
  }
  std::cout << "[ deaths   ] " << deaths << " runs after a killed one killed in turn\n";
}

TEST_F(JournalRunTest, UserAppendedByTheBoardAfterTheRunsAppendsStays) {
  Arrange();
  boardAt = 1;
  usersAppends = 0;
  usersSize = static_cast<std::int64_t>(5 * kUserRecordSize);
  boardWrites = [this] { AppendBoardUser("Zoe Board"); };
  Sys().open = OpenNotingTheUsers;
  Sys().pwrite = PwriteWithTheBoard;
  EXPECT_EQ(Run(), kExitCompleted) << errors;
  Sys() = HostSystemCalls();
  boardWrites = nullptr;
  // Five users, the run's three new ones, then the board's.
  ASSERT_NO_FATAL_FAILURE(ExpectInStepWithBoardUser("Zoe Board", 8));
  EXPECT_EQ(UserFiles().at(kUsersFileName).size(), 9 * kUserRecordSize);

  // Taking the run back would take the board's user too.
  const Files merged = UserFiles();
  EXPECT_EQ(Run(UndoOptions()), kExitRefused);
  EXPECT_EQ(RowText(8), "ERROR: users were added after the last run; undo would remove them");
  EXPECT_EQ(AttrAt(1, 8), kLightRed);
  EXPECT_EQ(UserFiles(), merged);
}

TEST_F(JournalRunTest, RollbackKeepsAUserTheBoardAppendedAfterTheRunsAppends) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  // The run dies before its journal is marked complete, its appends made; the board
  // appends a user before the next run.
  Arrange();
  ASSERT_EQ(RunDying({WriteNumber(kJournalFileName, 1), false}), kKilled);
  AppendBoardUser("Zoe Board");
  ASSERT_EQ(RunInChild([] {}), kExitCompleted);
  // The run's new users stay before the board's, whole; the next run finds them.
  ASSERT_NO_FATAL_FAILURE(ExpectInStepWithBoardUser("Zoe Board", 8));
  EXPECT_EQ(UserFiles().at(kUsersFileName).size(), 9 * kUserRecordSize);
}

TEST_F(JournalRunTest, UndoPutsTheBaseBackAsItWasBeforeTheLastRun) {
  Arrange();
  const Files original = UserFiles();
  ASSERT_EQ(Run(), kExitCompleted) << errors;
  const Bytes log = ReadBytes(site.logPath());
  EXPECT_EQ(Run(UndoOptions()), kExitCompleted) << errors;
  EXPECT_EQ(errors, "");
  // Ann Lee is rewritten twice, Bob Stone, Carl Moss and Dora Vale once each.
  EXPECT_EQ(RowText(8), "4 Users were restored.");
  EXPECT_EQ(RowText(9), "0 Users were kept because they changed since the run.");
  EXPECT_EQ(RowText(10), "3 Users were removed.");
  EXPECT_EQ(UserFiles(), original);
  // The run's entry stays, and the undo's follows it.
  EXPECT_EQ(TextOf(ReadBytes(site.logPath())),
            TextOf(log) +
                "\xC0\xC4\xC4> MERLAN undid the run of 22-12-2026 10:30 at Tuesday, December "
                "22th 2026, 10:30\r\n"
                "      \xC3\xC4\xC4> 4 Users were restored.\r\n"
                "      \xC3\xC4\xC4> 0 Users were kept because they changed since the run.\r\n"
                "      \xC0\xC4\xC4> 3 Users were removed.\r\n\r\n");
  EXPECT_EQ(JournalState(), 4);

  // Undone once, there is nothing left to take back; nor is there without a journal.
  EXPECT_EQ(Run(UndoOptions()), kExitRefused);
  EXPECT_EQ(RowText(8), "Nothing to undo");
  std::filesystem::remove(site.userFile(kJournalFileName));
  EXPECT_EQ(Run(UndoOptions()), kExitRefused);
  EXPECT_EQ(RowText(8), "Nothing to undo");
  EXPECT_EQ(UserFiles(), original);
}

TEST_F(JournalRunTest, UndoKeepsAUserTheBoardChangedSinceAndRefusesAGrownBase) {
  Arrange();
  const Files original = UserFiles();
  ASSERT_EQ(Run(), kExitCompleted) << errors;
  // The board changes Bob Stone's record after the run: a byte the converter never sets,
  // and one that the run changed.
  Bytes users = ReadBytes(site.userFile(kUsersFileName));
  users[kUserRecordSize + 600] ^= 0xFF;
  const Bytes& old = original.at(kUsersFileName);
  std::size_t touched = kUserRecordSize;
  while (users[touched] == old[touched])
    ++touched;
  ASSERT_LT(touched, 2 * kUserRecordSize);
  // The bytes that the run changed there, which a rollback keeps together.
  std::size_t rangeEnd = touched;
  while (users[rangeEnd] != old[rangeEnd])
    ++rangeEnd;
  users[touched] = static_cast<std::uint8_t>(users[touched] ^ old[touched] ^ 0xFF);
  WriteBytes(site.userFile(kUsersFileName), users);

  // A user that the board added since the run is refused first, changing nothing.
  const Files changed = UserFiles();
  AppendBoardUser("Zoe Board");
  const Files grown = UserFiles();
  EXPECT_EQ(Run(UndoOptions()), kExitRefused);
  EXPECT_EQ(RowText(8), "ERROR: users were added after the last run; undo would remove them");
  EXPECT_EQ(UserFiles(), grown);
  for (std::size_t i = 0; i < 4; ++i)
    WriteBytes(site.userFile(kUserFiles[i]), changed.at(kUserFiles[i]));

  EXPECT_EQ(Run(UndoOptions()), kExitCompleted) << errors;
  EXPECT_EQ(RowText(8), "Kept, changed since the run: user 2, Bob Stone");
  EXPECT_EQ(RowText(9), "3 Users were restored.");
  EXPECT_EQ(RowText(10), "1 Users were kept because they changed since the run.");
  EXPECT_EQ(RowText(11), "3 Users were removed.");
  // Bob Stone's other changes are taken back; the board's two bytes stay.
  Files expected = original;
  expected[kUsersFileName][kUserRecordSize + 600] = users[kUserRecordSize + 600];
  for (std::size_t at = touched; at < rangeEnd; ++at)
    expected[kUsersFileName][at] = users[at];
  EXPECT_EQ(UserFiles(), expected);
}

TEST_F(JournalRunTest, UndoAfterAnInterruptedRunRollsItBackWithoutARun) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  Arrange();
  // Torn in the append to USERS.BBS, the last.
  ASSERT_EQ(RunDying({AppendNumber(kUsersFileName), true}), kKilled);
  EXPECT_EQ(Run(UndoOptions()), kExitCompleted) << errors;
  EXPECT_EQ(RowText(8), "The interrupted run of 22-12-2026 10:30 was rolled back.");
  EXPECT_EQ(AttrAt(1, 8), kYellow);
  // The rewrites came before the appends.
  EXPECT_EQ(RowText(9), "4 Users were restored.");
  // The torn append had reached into the second of the three new users.
  EXPECT_EQ(RowText(11), "2 Users were removed.");
  EXPECT_EQ(UserFiles(), before);
  // The log holds the rollback alone, in the style of a run's entry.
  EXPECT_EQ(TextOf(ReadBytes(site.logPath())),
            "\xC0\xC4\xC4> MERLAN rolled back the interrupted run of 22-12-2026 10:30 at "
            "Tuesday, December 22th 2026, 10:30\r\n"
            "      \xC3\xC4\xC4> 4 Users were restored.\r\n"
            "      \xC3\xC4\xC4> 0 Users were kept because they changed since the run.\r\n"
            "      \xC0\xC4\xC4> 2 Users were removed.\r\n\r\n");
  EXPECT_EQ(Run(UndoOptions()), kExitRefused);
  EXPECT_EQ(RowText(8), "Nothing to undo");
}

TEST_F(JournalRunTest, InterruptedUndoIsFinishedByTheNextUndoOrRun) {
  Arrange();
  const Files original = UserFiles();
  ASSERT_EQ(RunInChild([] {}), kExitCompleted);
  const Files merged = UserFiles();
  const Bytes journal = ReadBytes(site.userFile(kJournalFileName));
  const auto putBack = [&] {
    for (const char* name : kUserFiles)
      WriteBytes(site.userFile(name), merged.at(name));
    WriteBytes(site.userFile(kJournalFileName), journal);
  };
  int killed = 0;
  for (int k = 1;; ++k) {
    putBack();
    const int code = RunDying({k, k % 2 == 1}, UndoOptions());
    const std::string what = "undo killed at write " + std::to_string(k);
    if (code != kKilled) {
      ASSERT_EQ(code, kExitCompleted) << what;
      ASSERT_EQ(UserFiles(), original) << what;
      break;
    }
    ++killed;
    // Killed at its log entry, the undo is done: nothing is left to undo.
    const bool done = JournalState() == 4;
    ASSERT_EQ(RunInChild([] {}, UndoOptions()), done ? kExitRefused : kExitCompleted) << what;
    ASSERT_EQ(UserFiles(), original) << what;
  }
  EXPECT_GE(killed, 5);

  // Killed after its first restore: the next run finishes it, then merges again.
  putBack();
  ASSERT_EQ(RunDying({2, false}, UndoOptions()), kKilled);
  ASSERT_EQ(Run(), kExitCompleted) << errors;
  EXPECT_EQ(RowText(8), "The interrupted undo of the run of 22-12-2026 10:30 was finished.");
  EXPECT_EQ(AttrAt(1, 8), kYellow);
  EXPECT_EQ(UserFiles(), merged);
}

TEST_F(JournalRunTest, JournalThatCannotBeTrustedStopsRunsAndUndo) {
  const struct {
    const char* what;
    std::function<void(const SiteFixture&)> spoil;
    std::string message;
  } cases[] = {
      {"cut inside its header",
       [](const SiteFixture& s) {
         Bytes bytes = ReadBytes(s.userFile(kJournalFileName));
         bytes.resize(60);
         WriteBytes(s.userFile(kJournalFileName), bytes);
       },
       "ERROR: MERLAN.JNL is damaged: it is cut short at byte 60"},
      {"of another signature",
       [](const SiteFixture& s) {
         Bytes bytes = ReadBytes(s.userFile(kJournalFileName));
         bytes[0] = 'X';
         WriteBytes(s.userFile(kJournalFileName), bytes);
       },
       "ERROR: MERLAN.JNL is damaged: it has a wrong signature"},
      {"a symbolic link",
       [](const SiteFixture& s) {
         std::filesystem::rename(s.userFile(kJournalFileName), s.userFile("elsewhere"));
         std::filesystem::create_symlink(s.userFile("elsewhere"), s.userFile(kJournalFileName));
       },
       "ERROR: MERLAN.JNL is a symbolic link, which MERLAN does not follow"},
  };
  for (const auto& c : cases) {
    for (const bool undo : {false, true}) {
      Arrange();
      ASSERT_EQ(Run(), kExitCompleted) << errors;
      c.spoil(site);
      const auto snapshot = site.Snapshot();
      EXPECT_EQ(Run(undo ? UndoOptions() : RunOptions{}), kExitRefused) << c.what;
      EXPECT_EQ(RowText(8), c.message) << c.what << (undo ? ", undo" : ", run");
      EXPECT_EQ(AttrAt(1, 8), kLightRed) << c.what;
      EXPECT_EQ(site.Snapshot(), snapshot) << c.what;
    }
  }
}

TEST_F(JournalRunTest, DryRunDoesNotTakeBackAnInterruptedRun) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  Arrange();
  ASSERT_EQ(RunDying({AppendNumber(kUsersFileName), true}), kKilled);
  const auto snapshot = site.Snapshot();
  EXPECT_EQ(Run(DryRunOptions()), kExitRefused);
  EXPECT_EQ(RowText(8),
            "ERROR: The run of 22-12-2026 10:30 was interrupted; merlan --undo rolls it back");
  EXPECT_EQ(site.Snapshot(), snapshot);
}

}  // namespace
}  // namespace merlan

namespace merlan {
namespace {

TEST_F(JournalRunTest, InterruptedJournalThatCannotBeTrustedIsNeverApplied) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  const int rewrite = WriteNumber(kUsersFileName, 1, 0, 5 * kUserRecordSize);
  const auto retag = [](const SiteFixture& s) {
    RecordFile file;
    ASSERT_EQ(file.OpenExisting(s.userFile(kJournalFileName), 1), 0);
    JournalHeader header;
    ASSERT_FALSE(ReadJournalHeader(file, header));
    header.base ^= 1;
    file.SeekToByte(0);
    file.Write(EncodeJournalHeader(header));
  };
  const auto spoilByte = [](std::size_t at) {
    return [at](const SiteFixture& s) {
      Bytes bytes = ReadBytes(s.userFile(kJournalFileName));
      bytes.at(at) ^= 0x04;
      WriteBytes(s.userFile(kJournalFileName), bytes);
    };
  };
  const struct {
    const char* what;
    std::function<void(const SiteFixture&)> spoil;
    std::string message;
  } cases[] = {
      {"a flipped bit in an entry's old bytes", spoilByte(512 + 20),
       "ERROR: MERLAN.JNL is damaged: its entry at byte 512 fails its checksum"},
      {"cut short inside its entries",
       [](const SiteFixture& s) {
         Bytes bytes = ReadBytes(s.userFile(kJournalFileName));
         bytes.resize(600);
         WriteBytes(s.userFile(kJournalFileName), bytes);
       },
       "ERROR: MERLAN.JNL is damaged: it is cut short at byte 600"},
      {"of another base", retag, "ERROR: MERLAN.JNL belongs to another user base"},
  };
  for (const auto& c : cases) {
    for (const bool undo : {false, true}) {
      Arrange();
      ASSERT_EQ(RunDying({rewrite, false}), kKilled);
      c.spoil(site);
      const auto snapshot = site.Snapshot();
      EXPECT_EQ(Run(undo ? UndoOptions() : RunOptions{}), kExitRefused) << c.what;
      EXPECT_EQ(RowText(8), c.message) << c.what << (undo ? ", undo" : ", run");
      EXPECT_EQ(AttrAt(1, 8), kLightRed) << c.what;
      EXPECT_EQ(RowText(10), "  Check the user files with merlanls, then move MERLAN.JNL aside.")
          << c.what;
      EXPECT_EQ(site.Snapshot(), snapshot) << c.what;
    }
  }
}

TEST_F(JournalRunTest, LogThatCannotBeWrittenLeavesTheRunCompleteAndUndoable) {
  Arrange();
  std::filesystem::create_directories(site.logPath());
  EXPECT_EQ(Run(), kExitRefused);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(JournalState(), 1) << "complete";
  const Files merged = UserFiles();
  // The next run is an ordinary one on the merged base: nothing is rolled back.
  std::filesystem::remove(site.logPath());
  EXPECT_EQ(Run(), kExitCompleted) << errors;
  EXPECT_NE(RowText(8), "The interrupted run of 22-12-2026 10:30 was rolled back.");
  EXPECT_EQ(UserFiles(), merged);
}

}  // namespace
}  // namespace merlan

namespace merlan {
namespace {

TEST_F(JournalRunTest, RunThatChangesNothingKeepsTheRunBeforeAsTheUndoPoint) {
  Arrange();
  const Files original = UserFiles();
  ASSERT_EQ(Run(), kExitCompleted) << errors;
  const Bytes journal = ReadBytes(site.userFile(kJournalFileName));
  // The same members again change nothing: no journal is made over the last one.
  ASSERT_EQ(Run(), kExitCompleted) << errors;
  EXPECT_EQ(ReadBytes(site.userFile(kJournalFileName)), journal);
  EXPECT_EQ(Run(UndoOptions()), kExitCompleted) << errors;
  EXPECT_EQ(UserFiles(), original);
}

}  // namespace
}  // namespace merlan

namespace merlan {
namespace {

TEST_F(JournalRunTest, JournalOfTheEarlierLayoutIsReplacedOnceItsRunIsSettled) {
  // The first 128 bytes of an earlier journal: its signature, and its state at offset 100.
  const auto earlier = [](std::uint8_t state) {
    Bytes bytes(8192 + 24, 0);
    const std::string signature = "MERLAN JOURNAL 1";
    std::copy(signature.begin(), signature.end(), bytes.begin());
    bytes[100] = state;
    return bytes;
  };
  for (const std::uint8_t state : {1, 2, 4}) {
    Arrange();
    WriteBytes(site.userFile(kJournalFileName), earlier(state));
    EXPECT_EQ(Run(UndoOptions()), kExitRefused) << int{state};
    EXPECT_EQ(RowText(8), "Nothing to undo");
    EXPECT_EQ(Run(), kExitCompleted) << int{state} << errors;
    EXPECT_EQ(JournalState(), 1) << "the run's own journal";
  }
  // One whose run was interrupted cannot be taken back by this layout: refused, unchanged.
  Arrange();
  WriteBytes(site.userFile(kJournalFileName), earlier(0));
  const auto snapshot = site.Snapshot();
  EXPECT_EQ(Run(), kExitRefused);
  EXPECT_EQ(RowText(8), "ERROR: MERLAN.JNL is damaged: it has a wrong signature");
  EXPECT_EQ(site.Snapshot(), snapshot);
}

}  // namespace
}  // namespace merlan

namespace merlan {
namespace {

TEST_F(JournalRunTest, UserTheBoardAppendedWhereTheKilledRunsWouldGoStays) {
  ASSERT_NO_FATAL_FAILURE(RunReference());
  // Killed before its appends, of which the growth of USERSXI.BBS is the first; the board
  // signs a user up before the next run, at the end it finds.
  Arrange();
  ASSERT_EQ(RunDying({0, false, CutNumber(kUserXiFileName)}), kKilled);
  AppendBoardUser("Zoe Board");
  ASSERT_EQ(RunInChild([] {}), kExitCompleted);
  // The board's user stays where it went; the run's three new users follow it.
  ASSERT_NO_FATAL_FAILURE(ExpectInStepWithBoardUser("Zoe Board", 5));
  EXPECT_EQ(UserFiles().at(kUsersFileName).size(), 9 * kUserRecordSize);
}

}  // namespace
}  // namespace merlan
