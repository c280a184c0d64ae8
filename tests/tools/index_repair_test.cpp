/*
 * Calls RepairUserBase on small user bases built in memory and written to a temporary directory,
 * then compares the four files, the two message streams and the returned code. USERS.BBS is the
 * measure for the others: its names and handles give the checksums of the index, and its number of
 * records is the one the other files are brought to. BaseOf builds a sound base, a test spoils it,
 * and Write, Repair and Read take it through the repair. The code is 0 when the index is sound or
 * mended, 1 when the files are out of step, and 2 when the base is locked or a file is missing.
 */
#include "tools/index_repair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/name_crc.h"
#include "tests/support/held_run_lock.h"
#include "tests/support/temp_dir.h"

namespace merlan {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// Both texts go into the user's record and both are checksummed for the index.
struct User {
  std::string name;  // code page 437
  std::string handle;
};

// Three users; the second name upper-cases differently under the two rules.
const std::vector<User> kUsers = {
    {"Ann Lee", "Annie"}, {"J\x81rgen \x99lmann", "J\x81rgen"}, {"Cy Twombly", "Cy Twombly"}};

// The second user's name as the messages print it. It has to be changed together with that user's
// entry in kUsers.
const std::string kJurgenShown = "J\xC3\xBCrgen \xC3\x96lmann";

// Eight upper-case digits with leading zeros, as the messages have them: 7 gives 00000007.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// A user record: the name's text at offset 0, the handle's at 266, filler elsewhere.
Bytes UserRecord(const User& user) {
  // Each text has its length in the byte before it. For Ann Lee, byte 0 is 7 and the name fills
  // bytes 1 to 7; byte 266 is 5 and Annie fills bytes 267 to 271. The filler right behind is not
  // zero, so a reader that ignores the length would take in wrong characters.
  Bytes record(1016, 0x5A);
  record[0] = static_cast<std::uint8_t>(user.name.size());
  std::copy(user.name.begin(), user.name.end(), record.begin() + 1);
  record[266] = static_cast<std::uint8_t>(user.handle.size());
  std::copy(user.handle.begin(), user.handle.end(), record.begin() + 267);
  return record;
}

// An index record: the name's checksum at offset 0, the handle's at 4.
void AppendEntry(Bytes& index, std::uint32_t name, std::uint32_t handle) {
  // The low byte goes first, whatever the machine's own order: 0x12345678 is stored as 78 56 34
  // 12. An entry is 8 bytes.
  for (const std::uint32_t value : {name, handle}) {
    for (int shift = 0; shift < 32; shift += 8)
      index.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// Gives the index a sound base must have, with entries in the order of the users and the same rule
// for name and handle.
Bytes IndexOf(const std::vector<User>& users, UpcaseRule rule) {
  Bytes index;
  for (const User& user : users)
    AppendEntry(index, NameCrc(user.name, rule), NameCrc(user.handle, rule));
  return index;
}

struct Files {
  Bytes users, index, userXi, lastRead;
};

// Each user adds 1016, 8, 200 and 400 bytes to the four files. The fillers differ from file to
// file and are not zero, so that kept bytes can be told from records that the repair adds. No
// users give four empty files.
Files BaseOf(const std::vector<User>& users, UpcaseRule rule = UpcaseRule::kAToZ) {
  Files files;
  for (const User& user : users) {
    const Bytes record = UserRecord(user);
    files.users.insert(files.users.end(), record.begin(), record.end());
    files.userXi.resize(files.userXi.size() + 200, 0x11);
    files.lastRead.resize(files.lastRead.size() + 400, 0x22);
  }
  files.index = IndexOf(users, rule);
  return files;
}

// Positions count from 1, as in the messages: position 3 covers bytes 16 to 23. The entry has to
// exist already, since it is overwritten in place.
void SetEntry(Files& files, std::size_t position, std::uint32_t name, std::uint32_t handle) {
  Bytes entry;
  AppendEntry(entry, name, handle);
  std::copy(entry.begin(), entry.end(), files.index.begin() + (position - 1) * 8);
}

// Each test has its own base directory, and the results of the last Repair call are kept in out
// and errors.
class IndexRepairTest : public ::testing::Test {
 protected:
  void Write(const Files& files) const {
    // The index has a lower-case name while the other files have upper-case ones, so the repair
    // has to find it whatever its case. Messages call it USERSIDX.BBS all the same.
    WriteBytes(dir / "USERS.BBS", files.users);
    WriteBytes(dir / "usersidx.bbs", files.index);
    WriteBytes(dir / "USERSXI.BBS", files.userXi);
    WriteBytes(dir / "LASTREAD.BBS", files.lastRead);
  }
  Files Read() const {
    return {ReadBytes(dir / "USERS.BBS"), ReadBytes(dir / "usersidx.bbs"),
            ReadBytes(dir / "USERSXI.BBS"), ReadBytes(dir / "LASTREAD.BBS")};
  }
  // Each call replaces out and errors, so a test has to check them before it repairs again.
  int Repair(RepairOptions options = {}) {
    std::ostringstream outStream, errorStream;
    const int code =
        RepairUserBase(UserBaseIn(dir.path().string()), options, outStream, errorStream);
    out = outStream.str();
    errors = errorStream.str();
    return code;
  }

  TempDir dir;
  std::string out;
  std::string errors;
};

// The line of a position that got a new entry; the name shows in UTF-8.
std::string Changed(std::size_t position, const User& user, UpcaseRule rule, std::string was) {
  // The other names are plain ASCII and look the same in both encodings, so this is the only one
  // to translate.
  const std::string shown = user.name == kUsers[1].name ? kJurgenShown : user.name;
  return "position " + std::to_string(position) + " (" + shown + "): new entry: name checksum " +
         Hex(NameCrc(user.name, rule)) + ", handle checksum " + Hex(NameCrc(user.handle, rule)) +
         " " + was + "\n";
}

// The old checksums come last on a line; an entry that did not exist has "(there was none)" in
// their place.
std::string Was(std::uint32_t name, std::uint32_t handle) {
  return "(was " + Hex(name) + ", " + Hex(handle) + ")";
}

TEST_F(IndexRepairTest, RebuildsStaleEntriesUnderTheBasesRule) {
  // Names in code page 437 print as UTF-8.
  const User& jurgen = kUsers[1];
  const auto atoz = UpcaseRule::kAToZ;
  const auto accented = UpcaseRule::kAccented;
  // Each base is built by a function, so that a case can spoil it in its own way. The expected
  // index is made afresh from the users, never from the spoiled files.
  const struct {
    const char* about;
    std::function<Files()> base;
    std::optional<UpcaseRule> rule;  // the rule asked for; none: the base's own
    Bytes index;                     // as it is to be afterwards
    std::string out;
  } cases[] = {
      {"a stale entry",
       [] {
         Files files = BaseOf(kUsers);
         SetEntry(files, 3, 0x12345678, 0x9ABCDEF0);
         return files;
       },
       {},
       IndexOf(kUsers, atoz),
       Changed(3, kUsers[2], atoz, Was(0x12345678, 0x9ABCDEF0)) +
           "USERSIDX.BBS rebuilt under the a-z rule: 1 position changed, 3 users\n"},
      {"a stale handle checksum",
       [] {
         // The name's checksum is still right and just the handle's is wrong, which is enough for
         // the entry to be replaced.
         Files files = BaseOf(kUsers);
         SetEntry(files, 1, NameCrc("Ann Lee"), 7);
         return files;
       },
       {},
       IndexOf(kUsers, atoz),
       Changed(1, kUsers[0], atoz, Was(NameCrc("Ann Lee"), 7)) +
           "USERSIDX.BBS rebuilt under the a-z rule: 1 position changed, 3 users\n"},
      // The accented entry tells the rule; the stale one tells nothing.
      {"a stale entry in a base of the accented rule",
       [] {
         // The expected line for Ann Lee is made without naming a rule, as names of plain letters
         // have the same checksum under both.
         Files files = BaseOf(kUsers, UpcaseRule::kAccented);
         SetEntry(files, 1, 0, 0);
         return files;
       },
       {},
       IndexOf(kUsers, accented),
       "position 1 (Ann Lee): new entry: name checksum " + Hex(NameCrc("Ann Lee")) +
           ", handle checksum " + Hex(NameCrc("Annie")) + " " + Was(0, 0) + "\n" +
           "USERSIDX.BBS rebuilt under the accented rule: 1 position changed, 3 users\n"},
      {"the rule asked for", [] { return BaseOf(kUsers); }, accented, IndexOf(kUsers, accented),
       Changed(2, jurgen, accented,
               Was(NameCrc(kUsers[1].name, atoz), NameCrc(kUsers[1].handle, atoz))) +
           "USERSIDX.BBS rebuilt under the accented rule: 1 position changed, 3 users\n"},
      {"an entry short: an append that stopped before the index",
       [] {
         Files files = BaseOf(kUsers);
         // Sixteen bytes are two whole entries, so the third user has none.
         files.index.resize(16);
         return files;
       },
       {},
       IndexOf(kUsers, atoz),
       Changed(3, kUsers[2], atoz, "(there was none)") +
           "USERSIDX.BBS rebuilt under the a-z rule: 1 position changed, 3 users\n"},
      {"an entry too many and a part one",
       [] {
         Files files = BaseOf(kUsers);
         // A fourth entry and one stray byte make 33 bytes. The byte goes away without a line of
         // its own, so one position is reported.
         AppendEntry(files.index, 1, 2);
         files.index.push_back(9);
         return files;
       },
       {},
       IndexOf(kUsers, atoz),
       "position 4: entry removed (USERS.BBS holds 3 users)\n"
       "USERSIDX.BBS rebuilt under the a-z rule: 1 position changed, 3 users\n"},
      // The converter extends these at its next new user; they are not the index's affair.
      {"USERSXI.BBS and LASTREAD.BBS a user short",
       [] {
         Files files = BaseOf(kUsers);
         // The sizes leave two records of 200 bytes, and two of 400 with 100 bytes of a third.
         // Files that are too short do not stop the repair, and it leaves them as they are.
         files.userXi.resize(400);
         files.lastRead.resize(900);
         // This takes away the one entry that tells the rules apart; the two left fit both, and
         // the a-z rule is used.
         SetEntry(files, 2, 0, 0);
         return files;
       },
       {},
       IndexOf(kUsers, atoz),
       Changed(2, jurgen, atoz, Was(0, 0)) +
           "USERSIDX.BBS rebuilt under the a-z rule: 1 position changed, 3 users\n"},
  };
  for (const auto& c : cases) {
    // Kept so that the three files that the repair must not touch can be compared afterwards.
    const Files before = c.base();
    Write(before);
    EXPECT_EQ(Repair({.rule = c.rule}), 0) << c.about << ": " << errors;
    EXPECT_EQ(errors, "") << c.about;
    EXPECT_EQ(out, c.out) << c.about;
    const Files after = Read();
    EXPECT_EQ(after.index, c.index) << c.about;
    EXPECT_EQ(after.users, before.users) << c.about;
    EXPECT_EQ(after.userXi, before.userXi) << c.about;
    EXPECT_EQ(after.lastRead, before.lastRead) << c.about;
    // Once mended, there is nothing left to do.
    EXPECT_EQ(Repair({.rule = c.rule}), 0) << c.about;
    // The second run names the rule it found. It is the accented one if that was asked for, or if
    // the mended index is the accented one, as in the case that gives no rule but starts from such
    // a base.
    EXPECT_EQ(
        out, std::string("USERSIDX.BBS holds every user's entry under the ") +
                 (c.rule == accented || c.index == IndexOf(kUsers, accented) ? "accented" : "a-z") +
                 " rule; nothing was written\n")
        << c.about;
  }
}

TEST_F(IndexRepairTest, ASoundIndexIsNotWritten) {
  Write(BaseOf(kUsers));
  struct stat before {};
  // The inode number is noted before the repair: an index replaced by a newly written file would
  // have another one afterwards.
  ASSERT_EQ(stat((dir / "usersidx.bbs").c_str(), &before), 0);
  EXPECT_EQ(Repair(), 0);
  EXPECT_EQ(out, "USERSIDX.BBS holds every user's entry under the a-z rule; nothing was written\n");
  struct stat after {};
  ASSERT_EQ(stat((dir / "usersidx.bbs").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // An empty base is sound too.
  Write(BaseOf({}));
  // With no users there is no entry to compare and none missing, so the run succeeds and the index
  // stays empty.
  EXPECT_EQ(Repair(), 0);
  EXPECT_EQ(Read().index, Bytes{});
}

TEST_F(IndexRepairTest, TheNewIndexKeepsTheOldOnesNameAndPermissions) {
  Files files = BaseOf(kUsers);
  SetEntry(files, 1, 0, 0);
  Write(files);
  // Sets mode 0640 before the repair, since the new index has to take it over from the old one.
  std::filesystem::permissions(dir / "usersidx.bbs", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write |
                                                         std::filesystem::perms::group_read);
  ASSERT_EQ(Repair(), 0) << errors;
  EXPECT_EQ(std::filesystem::status(dir / "usersidx.bbs").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  // Nothing is left beside it but the run's lock file: neither another spelling nor the
  // temporary file.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LASTREAD.BBS", "MERLAN.LCK", "USERS.BBS",
                                             "USERSXI.BBS", "usersidx.bbs"}));
}

// Nothing is invented: a base whose files would give new users the records of others, or
// overwrite a part user, is left as it is unless it is to be trimmed; trimming brings the
// side files to USERS.BBS's number of users and never removes a user.
TEST_F(IndexRepairTest, FilesOutOfStepAreLeftAloneOrTrimmedWithoutRemovingAUser) {
  // Each case gives the number of records found in the four files, what --trim offers to do, and
  // what it then reports.
  const struct {
    const char* about;
    std::function<void(Files&)> spoil;
    std::string counts;   // on standard error when left alone
    std::string advice;   // what --trim would do, in the refusal
    std::string trimmed;  // on standard output before the index's lines, with --trim
  } cases[] = {
      {"USERSXI.BBS a user longer", [](Files& files) { files.userXi.resize(800, 0x11); },
       "merlanls: USERS.BBS holds 3 records\n"
       "merlanls: USERSIDX.BBS holds 3 records\n"
       "merlanls: USERSXI.BBS holds 4 records\n"
       "merlanls: LASTREAD.BBS holds 3 records\n",
       "cuts USERSXI.BBS to 3 records",
       "USERSXI.BBS cut from 4 records to 3 records, as many as USERS.BBS holds users\n"},
      {"USERS.BBS with part of a user at its end",
       [](Files& files) { files.users.resize(3 * 1016 + 500, 0x33); },
       "merlanls: USERS.BBS holds 3 records and 500 bytes\n"
       "merlanls: USERSIDX.BBS holds 3 records\n"
       "merlanls: USERSXI.BBS holds 3 records\n"
       "merlanls: LASTREAD.BBS holds 3 records\n",
       "cuts the part record at the end of USERS.BBS",
       "USERS.BBS cut from 3 records and 500 bytes to 3 records: the part record at its end is "
       "no user\n"},
      {"LASTREAD.BBS two users longer, USERSXI.BBS one shorter",
       [](Files& files) {
         // Five records of 400 bytes, while the next line leaves two of 200: one side file has to
         // be cut and the other extended in the same run.
         files.lastRead.resize(2000, 0x22);
         files.userXi.resize(400);
       },
       "merlanls: USERS.BBS holds 3 records\n"
       "merlanls: USERSIDX.BBS holds 3 records\n"
       "merlanls: USERSXI.BBS holds 2 records\n"
       "merlanls: LASTREAD.BBS holds 5 records\n",
       "extends USERSXI.BBS with zeroed records and cuts LASTREAD.BBS to 3 records",
       "USERSXI.BBS extended from 2 records to 3 records with zeroed records\n"
       "LASTREAD.BBS cut from 5 records to 3 records, as many as USERS.BBS holds users\n"},
  };
  for (const auto& c : cases) {
    Files before = BaseOf(kUsers);
    // The index is spoiled in each case too, so a refusal has to leave a stale entry alone and a
    // trim has to mend it after the other files.
    SetEntry(before, 2, 0, 0);
    c.spoil(before);
    Write(before);
    EXPECT_EQ(Repair(), 1) << c.about;
    EXPECT_EQ(out, "") << c.about;
    EXPECT_EQ(errors, c.counts +
                          "merlanls: the files do not hold the same number of records; nothing "
                          "was changed (merlanls --repair --trim " +
                          c.advice + "; it removes no user)\n")
        << c.about;
    // All four files are compared, the index included, as a refused repair must not do a part of
    // its work.
    const Files unchanged = Read();
    EXPECT_EQ(unchanged.users, before.users) << c.about;
    EXPECT_EQ(unchanged.index, before.index) << c.about;
    EXPECT_EQ(unchanged.userXi, before.userXi) << c.about;
    EXPECT_EQ(unchanged.lastRead, before.lastRead) << c.about;

    // Works on the same files that the refusal just left, so its advice is tested on the very base
    // it was given for.
    EXPECT_EQ(Repair({.trim = true, .rule = std::nullopt}), 0) << c.about << ": " << errors;
    EXPECT_EQ(errors, "") << c.about;
    const User& jurgen = kUsers[1];
    EXPECT_EQ(out, c.trimmed + Changed(2, jurgen, UpcaseRule::kAToZ, Was(0, 0)) +
                       "USERSIDX.BBS rebuilt under the a-z rule: 1 position changed, 3 users\n")
        << c.about;
    const Files trimmed = Read();
    // The first 3048 bytes are the three whole users. In the case with a part record, the 500
    // bytes after them are what is cut.
    EXPECT_EQ(trimmed.users, Bytes(before.users.begin(), before.users.begin() + 3 * 1016))
        << c.about;
    EXPECT_EQ(trimmed.index, IndexOf(kUsers, UpcaseRule::kAToZ)) << c.about;
    // The sizes are asserted because the comparisons below run over them.
    ASSERT_EQ(trimmed.userXi.size(), 3 * 200u) << c.about;
    ASSERT_EQ(trimmed.lastRead.size(), 3 * 400u) << c.about;
    // What each side file held for the three users stays; what it lacked is zero.
    for (std::size_t i = 0; i < trimmed.userXi.size(); ++i) {
      // In the last case USERSXI.BBS had 400 bytes, so bytes 0 to 399 are the old ones and 400 to
      // 599, the third user's, are zero.
      EXPECT_EQ(trimmed.userXi[i], i < before.userXi.size() ? before.userXi[i] : 0) << c.about;
    }
    // This reads as many bytes from the old file as the trimmed one has, which holds while no case
    // makes LASTREAD.BBS shorter than three users. Such a case would need a loop like the one
    // above.
    EXPECT_TRUE(
        std::equal(trimmed.lastRead.begin(), trimmed.lastRead.end(), before.lastRead.begin()))
        << c.about;
  }
}

TEST_F(IndexRepairTest, ABaseThatAMerlanRunHoldsIsLeftAlone) {
  Files files = BaseOf(kUsers);
  // A stale entry gives the repair something to write, so an ignored lock would show in the index.
  SetEntry(files, 1, 0, 0);
  Write(files);
  // This process stands for the run: it holds the run's lock file.
  testing::HeldRunLock holder(dir / "MERLAN.LCK");
  // If the lock could not be taken, the repair would go ahead and the checks below would mean
  // nothing.
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(Repair(), 2);
  holder.Release();
  EXPECT_EQ(out, "");
  EXPECT_EQ(errors, "merlanls: " + (dir / "MERLAN.LCK") +
                        " is locked by a merlan run; try again when it has ended\n");
  // The index still has its stale entry.
  EXPECT_EQ(Read().index, files.index);
}

TEST_F(IndexRepairTest, AMissingFileIsNamed) {
  Write(BaseOf(kUsers));
  std::filesystem::remove(dir / "LASTREAD.BBS");
  // The index does not depend on LASTREAD.BBS and is sound here, but the repair wants all four
  // files and stops without one.
  EXPECT_EQ(Repair(), 2);
  // The message gives the path in the directory, so the user sees which base was meant.
  EXPECT_EQ(errors, "merlanls: " + (dir / "LASTREAD.BBS") + ": No such file or directory\n");
}

}  // namespace
}  // namespace merlan
