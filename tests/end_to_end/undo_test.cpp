// merlan --undo on the real binary after the board signed a caller up: refused, with the
// way out, only where the run's own new users would go with the board's; and the log
// entry of every run taken back, undone or rolled back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_text.h"
#include "tests/support/site_fixture.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::SiteFixture;
using testing::WriteBytes;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

const char* const kUserFiles[] = {"USERS.BBS", "USERSIDX.BBS", "USERSXI.BBS", "LASTREAD.BBS"};
const std::int32_t kFuture = DateTextToNumber("12-31-2027");

class Undo : public ::testing::Test {
 protected:
  Undo() {
    fs::copy_file(MERLAN_BINARY, site.programPath());
    site.WriteAll(0);
    testing::WriteUserBase(site, {{"Ann Lee", 20}, {"Bob Stone", 20}});
  }

  ProgramResult Run(const std::vector<std::string>& arguments = {}) {
    return testing::RunProgram(site.programPath(), site.root(),
                               {{"RA", site.remoteAccessDirectory()}}, "2026-12-22 10:30:00",
                               arguments);
  }

  Files UserFiles() const {
    Files files;
    for (const char* name : kUserFiles)
      files[name] = ReadBytes(site.userFile(name));
    return files;
  }

  // A caller signs up at the board: a record appended to each of the four files.
  void SignUp(const std::string& name) const {
    RaUserRecord user;
    user.SetName(name);
    user.SetHandle(name);
    const auto key = RaIndexRecord{NameCrc(name), NameCrc(name)}.Encode();
    const std::pair<const char*, std::vector<std::uint8_t>> records[] = {
        {"USERS.BBS", {user.bytes.begin(), user.bytes.end()}},
        {"USERSIDX.BBS", {key.begin(), key.end()}},
        {"USERSXI.BBS", std::vector<std::uint8_t>(kUserXiRecordSize)},
        {"LASTREAD.BBS", std::vector<std::uint8_t>(kLastReadRecordSize)}};
    for (const auto& [file, bytes] : records) {
      std::vector<std::uint8_t> all = ReadBytes(site.userFile(file));
      all.insert(all.end(), bytes.begin(), bytes.end());
      WriteBytes(site.userFile(file), all);
    }
  }

  std::string Log() const {
    const std::vector<std::uint8_t> bytes = ReadBytes(site.logPath());
    return {bytes.begin(), bytes.end()};
  }

  SiteFixture site;
};

// Where the run added no user, taking it back cuts nothing: the board's new user stays
// and the run's rewrites are undone. Where it added some, they would go with the board's.
TEST_F(Undo, AfterASignUpIsRefusedOnlyWhereTheRunsNewUsersWouldGoWithTheBoards) {
  const struct {
    const char* what;
    std::vector<KoraMember> members;
    bool refused;
  } cases[] = {
      {"a run that added no user", {{"Ann Lee", 1001, 30, kFuture, 2, {}}}, false},
      {"a run that added a user",
       {{"Ann Lee", 1001, 30, kFuture, 2, {}}, {"Eve North", 1004, 20, kFuture, 1, {}}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteUserBase(site, {{"Ann Lee", 20}, {"Bob Stone", 20}});
    fs::remove(site.userFile("MERLAN.JNL"));
    fs::remove(site.logPath());
    const Files original = UserFiles();
    site.WriteMembers(c.members);
    ASSERT_EQ(Run().exitCode, 0);
    const std::size_t usersAfterRun = ReadBytes(site.userFile("USERS.BBS")).size() / 1016;
    SignUp("Zoe Board");
    const Files signedUp = UserFiles();
    const ProgramResult undo = Run({"--undo"});
    const auto lines = Lines(undo.output);
    if (c.refused) {
      EXPECT_EQ(undo.exitCode, 1) << undo.output;
      EXPECT_EQ(UserFiles(), signedUp);
      std::vector<std::string> expected = {
          "ERROR: users were added after the last run; undo would remove them"};
      for (const std::string& detail :
           {"  USERS.BBS: " + site.userFile("USERS.BBS") + ": " +
                std::to_string(usersAfterRun + 1) + " users",
            "  The run of 22-12-2026 10:30 left " + std::to_string(usersAfterRun) +
                " users; mend what it changed by hand instead (the report of a run with "
                "--report names each change, merlanls lists the users), or put back the user "
                "files from a copy made before it."}) {
        for (const std::string& row : testing::DetailRows(detail))
          expected.push_back(row);
      }
      ASSERT_GE(lines.size(), expected.size()) << undo.output;
      EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                         lines.end()),
                expected);
      continue;
    }
    EXPECT_EQ(undo.exitCode, 0) << undo.output;
    // Ann Lee as she was, Bob Stone untouched, and the board's Zoe Board behind them.
    Files expected = original;
    for (const char* name : kUserFiles) {
      const auto& grown = signedUp.at(name);
      expected[name].insert(expected[name].end(),
                            grown.begin() + static_cast<std::ptrdiff_t>(original.at(name).size()),
                            grown.end());
    }
    EXPECT_EQ(UserFiles(), expected);
    EXPECT_EQ(lines.back(), "0 Users were removed.") << undo.output;
  }
}

// An undo, and the rollback of an interrupted run, each leave an entry in MERLAN.LOG in
// the style of a run's, so that the log does not go on saying what was taken back.
TEST_F(Undo, IsEnteredInTheLogAfterTheRunsEntry) {
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 30, kFuture, 2, {}},
                                            {"Eve North", 1004, 20, kFuture, 1, {}}});
  ASSERT_EQ(Run().exitCode, 0);
  const std::string runEntry = Log();
  ASSERT_EQ(Run({"--undo"}).exitCode, 0);
  EXPECT_EQ(Log(), runEntry +
                       "\xC0\xC4\xC4> MERLAN undid the run of 22-12-2026 10:30 at Tuesday, "
                       "December 22th 2026, 10:30\r\n"
                       "      \xC3\xC4\xC4> 1 Users were restored.\r\n"
                       "      \xC3\xC4\xC4> 0 Users were kept because they changed since the "
                       "run.\r\n"
                       "      \xC0\xC4\xC4> 1 Users were removed.\r\n\r\n");
}

// An undo whose entry cannot be written is done all the same, and says so.
TEST_F(Undo, WhoseLogCannotBeWrittenSaysTheUndoWasDone) {
  site.WriteMembers(std::vector<KoraMember>{{"Eve North", 1004, 20, kFuture, 1, {}}});
  ASSERT_EQ(Run().exitCode, 0);
  const Files merged = UserFiles();
  fs::remove(site.logPath());
  fs::remove(site.logDirectory());
  const ProgramResult undo = Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 1) << undo.output;
  EXPECT_NE(UserFiles(), merged);
  const auto lines = Lines(undo.output);
  EXPECT_EQ(lines.back(), "  The undo was done; only its entry in MERLAN.LOG is missing.")
      << undo.output;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: LOG path does not exist"), lines.end());
}

// A completed run's journal whose entries are damaged is only an undo point lost: the next
// run says so in a line and goes on, and its own journal replaces the damaged one.
TEST_F(Undo, ADamagedJournalOfACompletedRunIsToldAndReplacedByTheNextRun) {
  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 30, kFuture, 2, {}}});
  ASSERT_EQ(Run().exitCode, 0);
  // The last byte of the journal is the last entry's checksum.
  std::vector<std::uint8_t> journal = ReadBytes(site.userFile("MERLAN.JNL"));
  ASSERT_GT(journal.size(), 512u);
  journal.back() ^= 0x01;
  WriteBytes(site.userFile("MERLAN.JNL"), journal);
  const ProgramResult refused = Run({"--undo"});
  EXPECT_EQ(refused.exitCode, 1);
  const auto undoLines = Lines(refused.output);
  ASSERT_GE(undoLines.size(), 3u) << refused.output;
  EXPECT_TRUE(undoLines[undoLines.size() - 3].starts_with("ERROR: MERLAN.JNL is damaged: "))
      << refused.output;

  site.WriteMembers(std::vector<KoraMember>{{"Ann Lee", 1001, 40, kFuture, 2, {}}});
  const ProgramResult next = Run();
  EXPECT_EQ(next.exitCode, 0) << next.output;
  const auto lines = Lines(next.output);
  const auto told = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("MERLAN.JNL is damaged: ");
  });
  ASSERT_NE(told, lines.end()) << next.output;
  // One line, which the screen goes on with in the row below.
  ASSERT_NE(told + 1, lines.end());
  EXPECT_EQ(*told + *(told + 1),
            "MERLAN.JNL is damaged: its entry at byte 512 fails its checksum; the run of "
            "22-12-2026 10:30 can no longer be undone.");
  // The run's own journal took its place: that run can be undone.
  EXPECT_EQ(Run({"--undo"}).exitCode, 0);
}

}  // namespace
}  // namespace merlan
