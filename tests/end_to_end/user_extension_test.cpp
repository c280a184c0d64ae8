// EleBBS's USERSELE.BBS beside the four user files, with the real converter: every user
// MERLAN adds gets a record at its own position, as EleBBS's new-user path makes it, so
// that EleBBS's next sign-up (which appends at the file's end) lands at its caller's.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "common/little_endian.h"
#include "common/xxhash64.h"
#include "tests/support/elebbs_user_base.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::EleBbsBase;
using testing::Lines;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::SiteFixture;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kShipped = 251;

// What a caller's usrsup script put in the node's buffer at sign-up: bytes that are this
// caller's alone.
Bytes ExtensionOf(const std::string& name, std::size_t size) {
  Bytes record(size);
  for (std::size_t i = 0; i < size; ++i)
    record[i] = static_cast<std::uint8_t>(name[i % name.size()] + i / name.size());
  return record;
}

std::vector<KoraMember> NewMembers(const std::string& prefix, int count, int firstNumber) {
  const std::int32_t future = DateTextToNumber("12-31-2027");
  std::vector<KoraMember> members;
  for (int i = 0; i < count; ++i)
    members.push_back({prefix + " " + std::to_string(i), firstNumber + i, 20, future, 1, {}});
  return members;
}

bool Contains(const ProgramResult& result, const std::string& line) {
  const std::vector<std::string> lines = Lines(result.output);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class UserExtension : public ::testing::Test {
 protected:
  UserExtension() {
    std::filesystem::copy_file(MERLAN_BINARY, site.programPath());
    environment["RA"] = site.remoteAccessDirectory();
    site.WriteSettings();
    site.WriteConfigRa(site.userFileDirectory());
    site.WriteUserFiles(0);
    site.WriteMembers(std::vector<KoraMember>{});
    // EleBBS writes no USERSXI.BBS record.
    WriteBytes(extensionPath(), {});
  }

  std::string extensionPath() const { return site.userFile("USERSELE.BBS"); }

  ProgramResult Run(const std::vector<std::string>& arguments = {}) {
    return testing::RunProgram(site.programPath(), site.root(), environment, "2026-12-22 10:30:00",
                               arguments);
  }

  // Callers signed up by EleBBS, each with its own extension record; their names.
  std::vector<std::string> SignUp(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      names.push_back(prefix + " " + std::to_string(i));
      testing::EleBbsSignUp(board, names.back(), ExtensionOf(names.back(), board.extensionSize));
    }
    return names;
  }

  ProgramResult List(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> all = arguments;
    all.push_back(site.userFileDirectory());
    return testing::RunProgram(MERLANLS_BINARY, site.root(), environment, "2026-12-22 10:30:00",
                               all);
  }

  // Users an earlier build added, to every file but USERSELE.BBS; USERSXI.BBS is then
  // given a record for every user, as a Remote Access node keeps it, so that only
  // USERSELE.BBS is out of step.
  void AddWithoutExtension(int count) {
    EleBbsBase withoutExtension = board;
    withoutExtension.extensionSize = 0;
    for (int i = 0; i < count; ++i)
      testing::EleBbsSignUp(withoutExtension, "Old Member " + std::to_string(i), {});
    const std::size_t users = ReadBytes(site.userFile("USERS.BBS")).size() / 1016;
    WriteBytes(site.userFile("USERSXI.BBS"), Bytes(users * 200, 0));
  }

  SiteFixture site;
  std::map<std::string, std::string> environment;
  EleBbsBase board{site.userFileDirectory(), kShipped};
};

// The base EleBBS wrote, merged twice, then signed up to once more by EleBBS: each user
// reads its own record at log-on, the board's callers theirs, MERLAN's users the new
// user's blank record.
TEST_F(UserExtension, EveryUserReadsItsOwnRecordAfterTwoRunsAndASignUp) {
  const std::vector<std::string> callers = SignUp("Early Caller", 6);
  site.WriteMembers(NewMembers("First Member", 10, 1000));
  ASSERT_EQ(Run().exitCode, 0);
  site.WriteMembers(NewMembers("Second Member", 16, 2000));
  ASSERT_EQ(Run().exitCode, 0);
  const std::vector<std::string> late = SignUp("Late Caller", 1);

  const auto records = testing::EleBbsExtensionsByUser(board);
  ASSERT_EQ(records.size(), 33u);
  EXPECT_EQ(ReadBytes(extensionPath()).size(), 33 * kShipped);
  for (std::size_t position = 0; position < records.size(); ++position) {
    SCOPED_TRACE(position);
    if (position < callers.size()) {
      EXPECT_EQ(records[position], ExtensionOf(callers[position], kShipped));
    } else if (position == 32) {
      EXPECT_EQ(records[position], ExtensionOf(late.front(), kShipped));
    } else {
      EXPECT_EQ(records[position], Bytes(kShipped, 0));
    }
  }
}

// A base that earlier runs left with a short USERSELE.BBS: the run gives the users without
// a record blank ones at their positions before its own, and says so; the records there
// stay as they were.
TEST_F(UserExtension, ARunBringsAShortFileInStepWithBlankRecords) {
  const std::vector<std::string> callers = SignUp("Early Caller", 10);
  const Bytes kept = ReadBytes(extensionPath());
  // Users an earlier build added, to every file but USERSELE.BBS.
  EleBbsBase withoutExtension = board;
  withoutExtension.extensionSize = 0;
  for (int i = 0; i < 22; ++i)
    testing::EleBbsSignUp(withoutExtension, "Old Member " + std::to_string(i), {});
  site.WriteMembers(NewMembers("New Member", 2, 3000));

  const ProgramResult dry = Run({"--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.output;
  EXPECT_TRUE(Contains(dry,
                       "USERSELE.BBS held 10 of 32 users' records: 22 blank ones would be "
                       "added"))
      << dry.output;
  EXPECT_EQ(ReadBytes(extensionPath()), kept);

  const ProgramResult run = Run();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Contains(run, "USERSELE.BBS held 10 of 32 users' records: 22 blank ones are added"))
      << run.output;
  EXPECT_TRUE(Contains(run,
                       "USERSELE.BBS records taken as 251 bytes; set MERLAN_USERSELE_SIZE "
                       "if not so"))
      << run.output;
  Bytes expected = kept;
  expected.resize(34 * kShipped, 0);
  EXPECT_EQ(ReadBytes(extensionPath()), expected);

  // In step now, the next run says nothing of the file and adds nothing to it.
  site.WriteMembers(std::vector<KoraMember>{});
  const ProgramResult again = Run();
  EXPECT_EQ(again.output.find("USERSELE.BBS"), std::string::npos) << again.output;
  EXPECT_EQ(ReadBytes(extensionPath()), expected);
}

// The file is brought in step by a run that adds no user too: else EleBBS's next sign-up
// would still land on another user's record.
TEST_F(UserExtension, ARunThatAddsNobodyStillBringsTheFileInStep) {
  SignUp("Early Caller", 3);
  EleBbsBase withoutExtension = board;
  withoutExtension.extensionSize = 0;
  testing::EleBbsSignUp(withoutExtension, "Old Member", {});
  const Bytes kept = ReadBytes(extensionPath());
  const ProgramResult run = Run();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  Bytes expected = kept;
  expected.resize(4 * kShipped, 0);
  EXPECT_EQ(ReadBytes(extensionPath()), expected);
}

// Where the record size comes from, each on a base EleBBS made.
TEST_F(UserExtension, TheRecordSizeComesFromTheFileTheVariableOrTheShippedScript) {
  const struct {
    const char* what;
    std::size_t boardSize;  // the board's records; 0: the file stays empty
    int callers;
    const char* variable;  // nullptr: not set
    std::size_t size;      // of the records the run appends
    bool shippedLine;
  } cases[] = {
      {"whole records for every user", 60, 3, nullptr, 60, false},
      {"the variable agrees with the file", 60, 3, "60", 60, false},
      {"an empty file on an empty base", 0, 0, nullptr, kShipped, true},
      {"an empty base, the variable", 0, 0, "100", 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    site.WriteUserFiles(0);
    WriteBytes(extensionPath(), {});
    board.extensionSize = c.boardSize;
    const std::vector<std::string> callers = SignUp("Caller", c.callers);
    environment.erase("MERLAN_USERSELE_SIZE");
    if (c.variable != nullptr) environment["MERLAN_USERSELE_SIZE"] = c.variable;
    std::filesystem::remove(site.userFile("MERLAN.JNL"));
    site.WriteMembers(NewMembers("Member", 2, 4000));
    const Bytes before = ReadBytes(extensionPath());
    const ProgramResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Contains(run,
                       "USERSELE.BBS records taken as 251 bytes; set MERLAN_USERSELE_SIZE "
                       "if not so"),
              c.shippedLine)
        << run.output;
    Bytes expected = before;
    expected.resize(before.size() + 2 * c.size, 0);
    EXPECT_EQ(ReadBytes(extensionPath()), expected);
  }
}

// A file that cannot be kept in step is refused before anything changes, with the way out.
TEST_F(UserExtension, AFileThatCannotBeKeptInStepIsRefused) {
  const struct {
    const char* what;
    std::size_t extraBytes;  // after the callers' records
    const char* variable;
    std::vector<std::string> lines;
    std::vector<std::string> details;  // in the detail lines, which the screen may fold
  } cases[] = {
      {"ends inside a record",
       7,
       nullptr,
       {"ERROR: USERSELE.BBS holds 760 bytes, no whole number of 251-byte records",
        "  Set MERLAN_USERSELE_SIZE to the record size of EleBBS's usrsup script."},
       {"USERSELE.BBS: ", ": 3 users and 7 bytes of a part record (760 bytes)"}},
      {"more records than users",
       kShipped,
       nullptr,
       {"ERROR: USERSELE.BBS holds 4 users but USERS.BBS holds 3",
        "  merlanls --repair --trim cuts USERSELE.BBS to 3 records; it removes no user"},
       {"USERS.BBS: ", ": 3 users", "USERSELE.BBS: ", ": 4 users"}},
      {"a variable that is no size",
       0,
       "big",
       {"ERROR: MERLAN_USERSELE_SIZE is not a record size from 1 to 1024"},
       {}},
  };
  SignUp("Caller", 3);
  const Bytes callers = ReadBytes(extensionPath());
  site.WriteMembers(NewMembers("Member", 2, 5000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = callers;
    file.resize(callers.size() + c.extraBytes, 0x33);
    WriteBytes(extensionPath(), file);
    environment.erase("MERLAN_USERSELE_SIZE");
    if (c.variable != nullptr) environment["MERLAN_USERSELE_SIZE"] = c.variable;
    const auto before = site.Snapshot();
    const ProgramResult run = Run();
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const std::string& line : c.lines)
      EXPECT_TRUE(Contains(run, line)) << line << "\n" << run.output;
    // A detail line too long for the screen goes on, indented, on the next.
    std::string unfolded;
    for (std::size_t at = 0; at < run.output.size();) {
      const std::size_t fold = run.output.find("\n    ", at);
      unfolded.append(run.output, at, fold == std::string::npos ? std::string::npos : fold - at);
      if (fold == std::string::npos) break;
      unfolded += ' ';
      at = fold + 5;
    }
    for (const std::string& detail : c.details)
      EXPECT_NE(unfolded.find(detail), std::string::npos) << detail << "\n" << run.output;
    EXPECT_EQ(site.Snapshot(), before);
  }
}

// merlan --undo takes the blank records back with the run's users.
TEST_F(UserExtension, UndoTakesTheRecordsBack) {
  SignUp("Early Caller", 4);
  EleBbsBase withoutExtension = board;
  withoutExtension.extensionSize = 0;
  testing::EleBbsSignUp(withoutExtension, "Old Member", {});
  const Bytes kept = ReadBytes(extensionPath());
  site.WriteMembers(NewMembers("New Member", 3, 6000));
  ASSERT_EQ(Run().exitCode, 0);
  ASSERT_EQ(ReadBytes(extensionPath()).size(), 8 * kShipped);
  const ProgramResult undo = Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.output;
  EXPECT_EQ(ReadBytes(extensionPath()), kept);
}

// What EleBBS wrote into the run's records since stays where its user stays: a caller of
// the base before the run who logged off keeps its record, with the zeros before it; the
// record of a user the run made goes with that user.
TEST_F(UserExtension, UndoKeepsWhatTheBoardWroteForUsersThatStay) {
  SignUp("Early Caller", 2);
  const Bytes kept = ReadBytes(extensionPath());
  AddWithoutExtension(4);
  site.WriteMembers(NewMembers("New Member", 2, 6500));
  ASSERT_EQ(Run().exitCode, 0);
  ASSERT_EQ(ReadBytes(extensionPath()).size(), 8 * kShipped);
  const Bytes oldMember = ExtensionOf("Old Member 2", kShipped);
  const Bytes newMember = ExtensionOf("New Member 0", kShipped);
  testing::EleBbsWriteExtension(board, 4, oldMember);
  testing::EleBbsWriteExtension(board, 6, newMember);
  const ProgramResult undo = Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.output;
  Bytes expected = kept;
  expected.resize(4 * kShipped, 0);
  expected.insert(expected.end(), oldMember.begin(), oldMember.end());
  EXPECT_EQ(ReadBytes(extensionPath()), expected);
}

// The file is found by its name in any letter case, as EleBBS on Unix names it.
TEST_F(UserExtension, TheFileIsFoundInAnyLetterCase) {
  SignUp("Caller", 2);
  std::filesystem::rename(extensionPath(), site.userFile("usersele.bbs"));
  site.WriteMembers(NewMembers("Member", 1, 7000));
  ASSERT_EQ(Run().exitCode, 0);
  EXPECT_EQ(ReadBytes(site.userFile("usersele.bbs")).size(), 3 * kShipped);
  EXPECT_FALSE(std::filesystem::exists(extensionPath()));
}

// The journal holds USERSELE.BBS's record size and lengths in bytes 176-207 of its header,
// with their own checksum; a base without the file leaves them zero, as older builds did.
TEST_F(UserExtension, TheJournalHoldsTheFileAtItsOwnOffsets) {
  SignUp("Early Caller", 3);
  EleBbsBase withoutExtension = board;
  withoutExtension.extensionSize = 0;
  testing::EleBbsSignUp(withoutExtension, "Old Member", {});
  site.WriteMembers(NewMembers("New Member", 2, 8000));
  ASSERT_EQ(Run().exitCode, 0);
  const Bytes journal = ReadBytes(site.userFile("MERLAN.JNL"));
  ASSERT_GE(journal.size(), 512u);
  EXPECT_EQ(LoadI64(&journal[176]), 251);
  EXPECT_EQ(LoadI64(&journal[184]), 3 * 251);
  EXPECT_EQ(LoadI64(&journal[192]), 3 * 251);
  EXPECT_EQ(LoadU64(&journal[200]), XxHash64(std::span(journal).subspan(176, 24)));
  EXPECT_TRUE(std::all_of(journal.begin() + 208, journal.begin() + 512,
                          [](std::uint8_t byte) { return byte == 0; }));

  // The same base without the file: the bytes stay zero.
  std::filesystem::remove(extensionPath());
  std::filesystem::remove(site.userFile("MERLAN.JNL"));
  site.WriteMembers(NewMembers("Later Member", 1, 8100));
  ASSERT_EQ(Run().exitCode, 0);
  const Bytes plain = ReadBytes(site.userFile("MERLAN.JNL"));
  ASSERT_GE(plain.size(), 512u);
  EXPECT_TRUE(std::all_of(plain.begin() + 169, plain.begin() + 512,
                          [](std::uint8_t byte) { return byte == 0; }));
}

// A journal made where the base had no USERSELE.BBS is undone as before, the file that has
// come since left as it is.
TEST_F(UserExtension, AJournalWithoutTheFileIsUndoneAndLeavesItAlone) {
  SignUp("Early Caller", 2);
  const Bytes kept = ReadBytes(extensionPath());
  std::filesystem::remove(extensionPath());
  const Bytes users = ReadBytes(site.userFile("USERS.BBS"));
  site.WriteMembers(NewMembers("New Member", 2, 9000));
  ASSERT_EQ(Run().exitCode, 0);
  WriteBytes(extensionPath(), kept);
  const ProgramResult undo = Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.output;
  EXPECT_EQ(ReadBytes(site.userFile("USERS.BBS")), users);
  EXPECT_EQ(ReadBytes(extensionPath()), kept);
}

// merlanls lists the file the converter keeps, with its record size and where it came from.
TEST_F(UserExtension, MerlanlsListsTheFileTheConverterKept) {
  SignUp("Early Caller", 3);
  site.WriteMembers(NewMembers("New Member", 2, 10000));
  ASSERT_EQ(Run().exitCode, 0);
  const ProgramResult listed = List();
  EXPECT_EQ(listed.exitCode, 0) << listed.output << listed.errors;
  EXPECT_TRUE(Contains(listed,
                       "USERSELE.BBS: 5 records of 251 bytes (the size from the file's "
                       "length)"))
      << listed.output;
  EXPECT_EQ(listed.errors, "");
}

// A short file is a fault, with what mends it; --repair --trim gives the users without a
// record blank ones, and the base is sound again.
TEST_F(UserExtension, MerlanlsFindsAShortFileAndTrimExtendsIt) {
  SignUp("Early Caller", 4);
  const Bytes kept = ReadBytes(extensionPath());
  AddWithoutExtension(3);
  const ProgramResult listed = List({"--faults"});
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(Lines(listed.errors),
            (std::vector<std::string>{
                "merlanls: fault: USERSELE.BBS holds 4 records, USERS.BBS 7: EleBBS's next "
                "sign-up would take the record of user 5",
                "merlanls: merlanls --repair --trim, or the next merlan run, gives the 3 users "
                "without a record in USERSELE.BBS blank ones"}))
      << listed.errors;

  // Without --trim the index is mended and the file left as it is, said as a fault.
  const ProgramResult plain = List({"--repair"});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(Lines(plain.errors),
            (std::vector<std::string>{
                "merlanls: USERSELE.BBS holds 4 records, USERS.BBS 7: EleBBS's next sign-up "
                "would take the record of user 5",
                "merlanls: merlanls --repair --trim, or the next merlan run, gives the 3 users "
                "without a record in USERSELE.BBS blank ones"}))
      << plain.errors;
  EXPECT_EQ(ReadBytes(extensionPath()), kept);

  const ProgramResult dry = List({"--repair", "--trim", "-n"});
  EXPECT_EQ(dry.exitCode, 0) << dry.errors;
  EXPECT_TRUE(Contains(dry,
                       "USERSELE.BBS would be extended from 4 records to 7 records of 251 "
                       "bytes with blank records"))
      << dry.output;
  EXPECT_EQ(ReadBytes(extensionPath()), kept);

  const ProgramResult repaired = List({"--repair", "--trim"});
  EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
  EXPECT_TRUE(Contains(repaired,
                       "USERSELE.BBS extended from 4 records to 7 records of 251 bytes "
                       "with blank records"))
      << repaired.output;
  Bytes expected = kept;
  expected.resize(7 * kShipped, 0);
  EXPECT_EQ(ReadBytes(extensionPath()), expected);
  EXPECT_EQ(List().exitCode, 0);
}

// A file with more records than users is cut by --trim alone; one whose record size cannot
// be told is left alone with the way out.
TEST_F(UserExtension, MerlanlsRepairCutsALongerFileAndLeavesAnUntoldOne) {
  SignUp("Caller", 3);
  AddWithoutExtension(0);
  const Bytes callers = ReadBytes(extensionPath());
  Bytes longer = callers;
  longer.resize(callers.size() + 2 * kShipped, 0x5A);
  WriteBytes(extensionPath(), longer);
  const ProgramResult refused = List({"--repair"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("merlanls: USERSELE.BBS holds 5 records, USERS.BBS 3\n"),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(ReadBytes(extensionPath()), longer);
  const ProgramResult cut = List({"--repair", "--trim"});
  EXPECT_EQ(cut.exitCode, 0) << cut.errors;
  EXPECT_TRUE(Contains(cut,
                       "USERSELE.BBS cut from 5 records to 3 records of 251 bytes, as many "
                       "as USERS.BBS holds users"))
      << cut.output;
  EXPECT_EQ(ReadBytes(extensionPath()), callers);

  Bytes part = callers;
  part.resize(callers.size() + 10, 0x5A);
  WriteBytes(extensionPath(), part);
  const ProgramResult untold = List({"--repair", "--trim"});
  EXPECT_EQ(untold.exitCode, 1);
  EXPECT_EQ(Lines(untold.errors),
            (std::vector<std::string>{
                "merlanls: USERSELE.BBS is 763 bytes, not a whole number of 251-byte records "
                "(EleBBS's shipped usrsup script)",
                "merlanls: nothing was changed (set MERLAN_USERSELE_SIZE to the record size of "
                "EleBBS's usrsup script)"}))
      << untold.errors;
  EXPECT_EQ(ReadBytes(extensionPath()), part);
}

// merlanls takes the record size where merlan does: MERLAN_USERSELE_SIZE for a file that
// does not tell it, and a variable that is no size is a fault.
TEST_F(UserExtension, MerlanlsTakesTheSizeFromTheVariable) {
  board.extensionSize = 60;
  SignUp("Caller", 2);
  AddWithoutExtension(3);
  environment["MERLAN_USERSELE_SIZE"] = "60";
  const ProgramResult listed = List();
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_TRUE(Contains(listed,
                       "USERSELE.BBS: 2 records of 60 bytes (the size from "
                       "MERLAN_USERSELE_SIZE)"))
      << listed.output;
  EXPECT_NE(listed.errors.find("merlanls: fault: USERSELE.BBS holds 2 records, USERS.BBS 5: "),
            std::string::npos)
      << listed.errors;
  const ProgramResult trimmed = List({"--repair", "--trim"});
  EXPECT_EQ(trimmed.exitCode, 0) << trimmed.errors;
  EXPECT_EQ(ReadBytes(extensionPath()).size(), 5 * 60u);

  environment["MERLAN_USERSELE_SIZE"] = "sixty";
  const ProgramResult refused = List({"--faults"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(Lines(refused.errors),
            (std::vector<std::string>{
                "merlanls: fault: MERLAN_USERSELE_SIZE is not a record size from 1 to 1024",
                "merlanls: set MERLAN_USERSELE_SIZE to the record size of EleBBS's usrsup "
                "script"}))
      << refused.errors;
}

}  // namespace
}  // namespace merlan
