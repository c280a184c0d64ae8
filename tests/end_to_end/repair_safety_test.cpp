// merlanls on the real binaries where a repair could do harm: a side file that another
// board left short, a repair stopped part way, a run of merlan that was interrupted. No
// user is ever removed, a dry run changes nothing, and the journal is the converter's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/date_text.h"
#include "common/little_endian.h"
#include "common/name_crc.h"
#include "common/user_base_records.h"
#include "tests/support/run_program.h"
#include "tests/support/site_fixture.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/user_base_files.h"

namespace merlan {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::ProgramResult;
using testing::ReadBytes;
using testing::SiteFixture;
using testing::WriteBytes;
using Environment = std::map<std::string, std::string>;

// GoogleTest builds a new fixture for each test, so each one starts with its own site and
// environment. Lister runs merlanls and Converter runs merlan over that one site, one process
// after another, and the tests judge them by exit code, output and the bytes left in the files.
class RepairSafety : public ::testing::Test {
 protected:
  RepairSafety() {
    // The converter runs as the site's own copy, while Lister starts merlanls from where it was
    // built.
    fs::copy_file(MERLAN_BINARY, site.programPath());
    site.WriteAll(0);
    // Both programs are given this same map, so a variable that a test sets here reaches the later
    // runs of either.
    environment["RA"] = site.remoteAccessDirectory();
  }

  ProgramResult Lister(const std::vector<std::string>& arguments) {
    // A fixed date and time goes with each listing; Converter passes none.
    return testing::RunProgram(MERLANLS_BINARY, site.root(), environment, "2026-12-22 10:30:00",
                               arguments);
  }
  ProgramResult Converter() {
    return testing::RunProgram(site.programPath(), site.root(), environment);
  }
  // fs::file_size throws when the file is missing, so a vanished file fails the test instead of
  // passing for an empty one.
  std::size_t Bytes(const char* name) const { return fs::file_size(site.userFile(name)); }

  // A base as EleBBS writes it: the accented rule in the index, handles of their own, its
  // USERSELE.BBS beside the files, and no USERSXI.BBS records at all.
  void WriteEleBbsBase(std::size_t users) {
    // User k gets record k in USERS.BBS (1016 bytes) and entry k in USERSIDX.BBS (8 bytes), and
    // the position is what ties the two together. Both vectors therefore have to grow in the same
    // pass.
    std::vector<std::uint8_t> records, index;
    for (std::size_t k = 0; k < users; ++k) {
      RaUserRecord user;
      // Byte 0x94 is the o-umlaut of code page 437. An accented letter is needed here, as it is
      // what lets the a-z and the accented rule give different CRCs. The running number keeps the
      // names apart.
      const std::string name = "S\x94ren Nr " + std::to_string(k + 1);
      user.SetName(name);
      user.SetHandle("s\x94ren" + std::to_string(k + 1));
      user.SetSecurity(20);
      records.insert(records.end(), user.bytes.begin(), user.bytes.end());
      // The name's CRC comes first and the handle's second, four bytes each.
      const auto entry = RaIndexRecord{NameCrc(name, UpcaseRule::kAccented),
                                       NameCrc(user.Handle().view(), UpcaseRule::kAccented)}
                             .Encode();
      index.insert(index.end(), entry.begin(), entry.end());
    }
    WriteBytes(site.userFile("USERS.BBS"), records);
    WriteBytes(site.userFile("USERSIDX.BBS"), index);
    WriteBytes(site.userFile("USERSXI.BBS"), {});
    WriteBytes(site.userFile("LASTREAD.BBS"), std::vector<std::uint8_t>(users * 400, 0x4C));
    // The length has to be a whole multiple of the user count for the lister to work out a record
    // size: with 142 users, 2272 / 142 = 16.
    WriteBytes(site.userFile("USERSELE.BBS"), std::vector<std::uint8_t>(users * 16, 0x45));
  }

  SiteFixture site;
  Environment environment;
};

TEST_F(RepairSafety, AnEleBbsBaseWithAnEmptyUsersXiKeepsAllItsUsersThroughTrim) {
  WriteEleBbsBase(142);
  // Taken before the first run of merlanls, so the comparisons after the trim cover the listings
  // as well.
  const auto users = ReadBytes(site.userFile("USERS.BBS"));
  const auto index = ReadBytes(site.userFile("USERSIDX.BBS"));
  // A USERSXI.BBS shorter than USERS.BBS is how EleBBS keeps its base: in step, and said.
  const ProgramResult faults = Lister({"--faults"});
  EXPECT_EQ(faults.exitCode, 0);
  EXPECT_EQ(faults.errors, "");
  const ProgramResult listed = Lister({});
  EXPECT_EQ(listed.exitCode, 0);
  const auto rows = Lines(listed.output);
  // The size is unsigned: with fewer than three rows, size() - 3 would wrap round to a huge index.
  // The assertion stops the test before that.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[rows.size() - 3], "142 users, index matches (accented rule), files in step");
  EXPECT_EQ(rows[rows.size() - 2],
            "note: USERSXI.BBS holds 0 records, USERS.BBS 142; a board may keep it shorter, as "
            "EleBBS does, and merlan extends it with zeroed records before it adds a user");
  // Its USERSELE.BBS, of 16-byte records here, holds one for every user.
  EXPECT_EQ(rows.back(), "USERSELE.BBS: 142 records of 16 bytes (the size from the file's length)");

  // Here --trim has to lengthen the short file, not cut USERS.BBS down to it; cutting to the 0
  // records of USERSXI.BBS would remove all 142 users.
  const ProgramResult trimmed = Lister({"--repair", "--trim"});
  EXPECT_EQ(trimmed.exitCode, 0) << trimmed.errors;
  EXPECT_EQ(Lines(trimmed.output),
            (std::vector<std::string>{
                "USERSXI.BBS extended from 0 records to 142 records with zeroed records",
                "USERSIDX.BBS holds every user's entry under the accented rule; nothing was "
                "written"}));
  EXPECT_EQ(ReadBytes(site.userFile("USERS.BBS")), users);
  EXPECT_EQ(ReadBytes(site.userFile("USERSIDX.BBS")), index);
  // Comparing the contents, 28400 zero bytes, shows that the added records are really blank; the
  // length alone would not.
  EXPECT_EQ(ReadBytes(site.userFile("USERSXI.BBS")), std::vector<std::uint8_t>(142 * 200, 0));
  EXPECT_EQ(Bytes("LASTREAD.BBS"), 142 * 400u);
  EXPECT_EQ(Lister({"--faults"}).exitCode, 0);

  // The converter finds the users it knows and adds only the new one.
  const std::int32_t future = DateTextToNumber("12-31-2027");
  // The first member is already in the base, as the user written at k = 6, and the second is not.
  // A converter that failed to find the accented name would add two users and update none.
  site.WriteMembers(std::vector<KoraMember>{{"S\x94ren Nr 7", 1007, 30, future, 2, {}},
                                            {"Nea Newman", 2001, 20, future, 2, {}}});
  const ProgramResult run = Converter();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("1 New users were added to database.\n1 Users were updated."),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Bytes("USERS.BBS"), 143 * 1016u);
}

TEST_F(RepairSafety, TrimBringsTheSideFilesToUsersBbsAndNeverRemovesAUser) {
  // The sizes are in bytes, so that a case can end inside a record: 2 * 400 + 17 is two whole
  // LASTREAD.BBS records and 17 bytes of a third. A null advice means that the listing must exit
  // with 0 and print no error.
  const struct {
    const char* about;
    std::size_t usersBytes, userXiBytes, lastReadBytes;  // as spoilt
    // After "--trim ", before "; it ...", for a fault; none for a base in step.
    const char* advice;
  } cases[] = {
      {"USERSXI.BBS short", 3 * 1016, 1 * 200, 3 * 400, nullptr},
      {"LASTREAD.BBS long", 3 * 1016, 3 * 200, 5 * 400, "cuts LASTREAD.BBS to 3 records"},
      {"both side files short", 3 * 1016, 0, 2 * 400 + 17, nullptr},
      {"USERSXI.BBS short and LASTREAD.BBS long", 3 * 1016, 0, 4 * 400,
       "extends USERSXI.BBS with zeroed records and cuts LASTREAD.BBS to 3 records"},
      {"a part user at the end", 3 * 1016 + 300, 3 * 200, 3 * 400,
       "cuts the part record at the end of USERS.BBS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    // Written anew for each case, since the case before has ended with a repaired base.
    testing::WriteUserBase(site, {{"Ann Lee", 20}, {"Bob Stone", 20}, {"Cy Twombly", 20}});
    for (const auto& [name, size] :
         {std::pair{"USERS.BBS", c.usersBytes}, std::pair{"USERSXI.BBS", c.userXiBytes},
          std::pair{"LASTREAD.BBS", c.lastReadBytes}}) {
      auto bytes = ReadBytes(site.userFile(name));
      // resize cuts a file that is too long and fills one that is too short with 0x77. "A part
      // user at the end" gives 3348 bytes: three records of 1016 and 300 bytes of filler.
      bytes.resize(size, 0x77);
      WriteBytes(site.userFile(name), bytes);
    }
    const ProgramResult listed = Lister({"--faults"});
    // A short side file alone is no fault; a surplus is. In the fourth case the long LASTREAD.BBS
    // makes the fault, and the advice then names the short USERSXI.BBS too.
    EXPECT_EQ(listed.exitCode, c.advice != nullptr ? 1 : 0);
    if (c.advice != nullptr) {
      // back() on an empty vector is undefined, so the test has to stop here if nothing was
      // printed.
      ASSERT_FALSE(listed.errors.empty());
      EXPECT_EQ(Lines(listed.errors).back(),
                "merlanls: the files do not hold the same number of records; merlanls --repair "
                "--trim " +
                    std::string(c.advice) + "; it removes no user");
    } else {
      EXPECT_EQ(listed.errors, "");
    }
    // Without --trim nothing is cut; with it the three users stay.
    const auto before = testing::TreeSnapshot(site.root());
    // The dry run has to come before the real one, while the damage is still there to be reported.
    const ProgramResult dry = Lister({"--repair", "--trim", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.errors;
    EXPECT_EQ(Lines(dry.output).front(),
              "Dry run: nothing is written. merlanls --repair would do this:");
    EXPECT_TRUE(testing::TreeSnapshot(site.root()) == before);
    const ProgramResult trimmed = Lister({"--repair", "--trim"});
    EXPECT_EQ(trimmed.exitCode, 0) << trimmed.errors;
    // The same four sizes must come out of each case, whatever was spoilt: 3048, 24, 600 and 1200
    // bytes, three records in each file.
    EXPECT_EQ(Bytes("USERS.BBS"), 3 * 1016u);
    EXPECT_EQ(Bytes("USERSIDX.BBS"), 3 * 8u);
    EXPECT_EQ(Bytes("USERSXI.BBS"), 3 * 200u);
    EXPECT_EQ(Bytes("LASTREAD.BBS"), 3 * 400u);
    EXPECT_EQ(Lister({"--faults"}).exitCode, 0);
  }
}

// The dry run says, line for line, what the repair then does, and writes nothing.
TEST_F(RepairSafety, ADryRunListsWhatTheRepairDoesAndChangesNothing) {
  testing::WriteUserBase(site, {{"Ann Lee", 20}, {"Bob Stone", 20}});
  auto index = ReadBytes(site.userFile("USERSIDX.BBS"));
  // Entries are 8 bytes, so offset 8 is the first byte of the second one, in the CRC of Bob
  // Stone's name. XOR with a nonzero value is sure to change it, and Ann Lee's entry stays right:
  // hence one changed position out of two users.
  index[8] ^= 0x11;
  WriteBytes(site.userFile("USERSIDX.BBS"), index);
  // Without write permission no file can be created, renamed or removed in the directory, so a dry
  // run that tried a temporary file would be refused. Existing files could still be written in
  // place, and root is not held back at all, so the snapshot is needed too.
  fs::permissions(site.userFileDirectory(), fs::perms::owner_read | fs::perms::owner_exec);
  const auto before = testing::TreeSnapshot(site.root());
  const ProgramResult dry = Lister({"--repair", "-n"});
  EXPECT_EQ(dry.exitCode, 0) << dry.errors;
  EXPECT_TRUE(testing::TreeSnapshot(site.root()) == before);
  // The real repair below needs to write here. The checks since the change are EXPECTs, which do
  // not leave the test, so a failed one cannot skip this line.
  fs::permissions(site.userFileDirectory(), fs::perms::owner_all);
  const auto dryLines = Lines(dry.output);
  // One heading, one line for the changed position and one summary; the assertion also guards the
  // indexing below.
  ASSERT_EQ(dryLines.size(), 3u) << dry.output;
  EXPECT_TRUE(dryLines[1].starts_with("position 2 (Bob Stone): new entry: ")) << dryLines[1];
  EXPECT_EQ(dryLines[2],
            "USERSIDX.BBS would be rebuilt under the a-z rule: 1 position would change, 2 users");
  const ProgramResult real = Lister({"--repair"});
  EXPECT_EQ(real.exitCode, 0) << real.errors;
  EXPECT_EQ(Lines(real.output)[0], dryLines[1]);
}

TEST_F(RepairSafety, LeftoversOfAStoppedRepairAreNamedAndRemovedByTheNextRepair) {
  testing::WriteUserBase(site, {{"Ann Lee", 20}});
  // Two numbers follow the prefix here, while the other name has the same prefix and a plain word.
  // A repair that went by the prefix alone would delete both and fail the check on the second
  // file.
  const std::string leftover = site.userFile(".USERSIDX.BBS.4242-0");
  const std::string other = site.userFile(".USERSIDX.BBS.notours");
  WriteBytes(leftover, {1, 2, 3});
  WriteBytes(other, {4});
  const ProgramResult listed = Lister({"--faults"});
  // A leftover is mentioned on the error stream but does not count as a fault, so the exit code
  // stays 0.
  EXPECT_EQ(listed.exitCode, 0);
  // The whole text is compared, which also shows that the second file is not mentioned.
  EXPECT_EQ(listed.errors, "merlanls: " + leftover +
                               " was left by a repair that was stopped; merlanls --repair "
                               "removes it\n");
  const ProgramResult dry = Lister({"--repair", "--dry-run"});
  EXPECT_EQ(Lines(dry.output)[1],
            "would remove " + leftover + ", left by a repair that was stopped");
  EXPECT_TRUE(fs::exists(leftover));
  const ProgramResult repaired = Lister({"--repair"});
  EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
  EXPECT_EQ(Lines(repaired.output)[0],
            "removed " + leftover + ", left by a repair that was stopped");
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(Lister({"--faults"}).errors, "");
}

// A journal of the earlier layout, which earlier builds wrote and this one writes no more:
// its signature, the run's start and its state at their literal offsets.
std::vector<std::uint8_t> EarlierJournal(std::uint8_t state) {
  std::vector<std::uint8_t> bytes(8192, 0);
  // Sixteen characters, filling offsets 0 to 15 with no terminator; the year starts right behind
  // them.
  const std::string signature = "MERLAN JOURNAL 1";
  std::copy(signature.begin(), signature.end(), bytes.begin());
  // The year is stored low byte first: 2026 is 7 * 256 + 234, so 234 goes here and 7 into the next
  // byte. Month, day, hour and minute follow, one byte each, which the lister prints as 24-12-2026
  // 04:15.
  bytes[16] = 2026 & 0xFF;
  bytes[17] = 2026 >> 8;
  bytes[18] = 12;
  bytes[19] = 24;
  bytes[20] = 4;
  bytes[21] = 15;
  bytes[100] = state;
  return bytes;
}

TEST_F(RepairSafety, AJournalOfTheEarlierLayoutIsToldAndTheRepairWaitsForItsRollback) {
  // States 0 and 3 must be reported and must hold the repair back. With 1 and 2 the lister must
  // treat the base as if no journal were there, and give its usual advice on the files.
  const struct {
    std::uint8_t state;
    const char* said;  // none: the journal is no concern of the lister's
  } cases[] = {
      {0,
       "merlanls: the run of 24-12-2026 04:15 was interrupted, and MERLAN.JNL is of an earlier "
       "layout, which this merlan does not take back; the merlan that wrote it rolls it back"},
      {3,
       "merlanls: the undo of the run of 24-12-2026 04:15 was interrupted, and MERLAN.JNL is of "
       "an earlier layout, which this merlan does not take back; the merlan that wrote it "
       "finishes it"},
      {1, nullptr},
      {2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    testing::WriteUserBase(site, {{"Ann Lee", 20}, {"Bob Stone", 20}});
    // Part way through the run: USERSXI.BBS has the new user's record, USERS.BBS not yet.
    auto userXi = ReadBytes(site.userFile("USERSXI.BBS"));
    // Three records against two users is a surplus, a fault in its own right. So the exit code is
    // 1 for all four states, and the last line printed tells them apart.
    userXi.resize(3 * 200, 0);
    WriteBytes(site.userFile("USERSXI.BBS"), userXi);
    WriteBytes(site.userFile("MERLAN.JNL"), EarlierJournal(c.state));
    const ProgramResult listed = Lister({"--faults"});
    EXPECT_EQ(listed.exitCode, 1);
    const auto lines = Lines(listed.errors);
    ASSERT_FALSE(lines.empty());
    if (c.said == nullptr) {
      EXPECT_TRUE(lines.back().find("--repair --trim") != std::string::npos) << listed.errors;
      continue;
    }
    EXPECT_EQ(lines.back(), c.said);
    // While the journal waits for its rollback, the lister must not also suggest a repair that
    // would change the same files.
    EXPECT_EQ(listed.errors.find("--repair"), std::string::npos) << listed.errors;
    {
      // While a run holds the converter's lock, the run is going on, not interrupted.
      const int holder =
          ::open(site.userFile("MERLAN.LCK").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(holder, 0);
      // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test. The lock
      // belongs to this open file, so it lasts until the close, and the listing has to run before
      // that.
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
      const ProgramResult during = Lister({"--faults"});
      ::close(holder);
      EXPECT_EQ(during.exitCode, 1);
      EXPECT_EQ(Lines(during.errors).back(),
                "merlanls: a merlan run that started 24-12-2026 04:15 is going on; list the base "
                "again when it has ended");
    }
    // MERLAN.LCK still exists from here on, but unlocked. The repair must go by the lock and not
    // by the file's presence, and so still call the run interrupted.
    const auto before = testing::TreeSnapshot(site.root());
    const ProgramResult repaired = Lister({"--repair", "--trim"});
    EXPECT_EQ(repaired.exitCode, 1);
    EXPECT_EQ(repaired.errors, std::string(c.said) + "; nothing was changed\n");
    EXPECT_TRUE(testing::TreeSnapshot(site.root()) == before);
  }
}

// An empty index tells no rule: the repair takes the sysop's, as the converter does.
TEST_F(RepairSafety, AnEmptyIndexIsRebuiltUnderTheRuleTheSysopChose) {
  // The accented letter is what makes the check work: for a plain name both rules would give the
  // same CRC and the cases could not be told apart.
  const std::string name = "Tove Lindstr\x94m";
  // The cases set the precedence: MERLAN_RULE decides if it is set, then the presence of
  // USERSELE.BBS, and a-z is left when there is neither.
  const struct {
    const char* about;
    std::optional<std::string> variable;
    bool eleBbsFile;
    UpcaseRule rule;
  } cases[] = {
      {"nothing chosen", std::nullopt, false, UpcaseRule::kAToZ},
      {"MERLAN_RULE", "accented", false, UpcaseRule::kAccented},
      {"EleBBS's user file", std::nullopt, true, UpcaseRule::kAccented},
      {"MERLAN_RULE over the file", "a-z", true, UpcaseRule::kAToZ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    testing::WriteUserBase(site, {{name, 20}});
    WriteBytes(site.userFile("USERSIDX.BBS"), {});
    // Clears what an earlier case may have left; fs::remove reports no error if the file is
    // absent.
    fs::remove(site.userFile("USERSELE.BBS"));
    // EleBBS's file, with the one user's record in it.
    if (c.eleBbsFile) WriteBytes(site.userFile("USERSELE.BBS"), std::vector<std::uint8_t>(251));
    // The environment outlives a case. Without this, "accented" from the second case would still
    // be set in the third, which would then pass without USERSELE.BBS being looked at.
    environment.erase("MERLAN_RULE");
    if (c.variable) environment["MERLAN_RULE"] = *c.variable;
    const ProgramResult repaired = Lister({"--repair"});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.errors;
    const auto index = ReadBytes(site.userFile("USERSIDX.BBS"));
    // Eight bytes are one entry for the one user; the assertion also guards the four-byte read
    // below.
    ASSERT_EQ(index.size(), 8u);
    EXPECT_EQ(LoadU32(&index[0]), NameCrc(name, c.rule));
  }
}

TEST_F(RepairSafety, TheFaultsNameEachUserWhoseNameIsAnEarlierUsersHandle) {
  testing::WriteUserBase(site, {{"Blue Fox", 20}, {"Ann Lee", 20}, {"Tove Lindstr\x94m", 20}});
  auto users = ReadBytes(site.userFile("USERS.BBS"));
  RaUserRecord fox;
  // The first user's record is taken out, given a handle and put back at the same place, so the
  // other two records keep their bytes.
  std::copy_n(users.begin(), 1016, fox.bytes.begin());
  // 0x99 is the capital of 0x94 in code page 437. The handle differs from the third user's name in
  // case alone, accented letter included, and must still be found equal to it.
  fox.SetHandle("TOVE LINDSTR\x99M");
  std::copy(fox.bytes.begin(), fox.bytes.end(), users.begin());
  WriteBytes(site.userFile("USERS.BBS"), users);
  const ProgramResult listed = Lister({"--faults"});
  EXPECT_EQ(listed.exitCode, 1);
  // Comparing the whole text rules out further faults. The name stored with byte 0x94 is expected
  // as UTF-8 here, so the lister has to convert it for printing.
  EXPECT_EQ(listed.errors,
            "merlanls: fault: position 3: the name of user 3 (Tove Lindstr\u00f6m) is the handle "
            "of user 1 (Blue Fox), whom the board finds for both\n");
}

}  // namespace
}  // namespace merlan
